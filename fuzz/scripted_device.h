#pragma once
// A host with one device whose every read returns the next 64 bytes of a script (the fuzzer's
// input; the last piece shorter, padded with zeros) and which is gone once the script has run
// out. Writes are taken at once. Nothing ever waits, so an exchange runs as fast as it reads.

#include "link/hid_device.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vz::fuzzing {

class ScriptedHost final : public link::HidHost {
public:
    ScriptedHost(link::DeviceIds ids, std::span<const std::uint8_t> script) : m_ids(ids), m_script(script) {}

    std::string name() const override { return "scripted"; }
    std::vector<link::DeviceInfo> enumerate() override { return {{"scripted", m_ids}}; }
    link::OpenResult open(const std::string&, link::Millis) override {
        link::OpenResult result;
        result.device = std::make_unique<Device>(*this);
        return result;
    }
    std::unique_ptr<link::HotplugSource> hotplugSource() override { return std::make_unique<NoEvents>(); }

private:
    struct NoEvents final : link::HotplugSource {
        std::string name() const override { return "none"; }
        std::vector<link::HotplugEvent> takeEvents() override { return {}; }
    };
    class Device final : public link::HidDevice {
    public:
        explicit Device(ScriptedHost& host) : m_host(host) {}
        link::IoStatus write(const link::Payload&, link::Millis) override {
            return m_host.m_script.empty() ? link::IoStatus::Gone : link::IoStatus::Ok;
        }
        link::IoStatus read(link::Payload& payload, link::Millis) override {
            auto& script = m_host.m_script;
            if (script.empty())
                return link::IoStatus::Gone;
            const std::size_t take = std::min(script.size(), link::kPayloadSize);
            payload.fill(0);
            std::copy_n(script.begin(), take, payload.begin());
            script = script.subspan(take);
            return link::IoStatus::Ok;
        }
        std::optional<link::DeviceIds> ids() override {
            return m_host.m_script.empty() ? std::nullopt : std::optional(m_host.m_ids);
        }
        std::string indexedString(int) override { return "scripted"; }
        void close() override {}

    private:
        ScriptedHost& m_host;
    };

    link::DeviceIds m_ids;
    std::span<const std::uint8_t> m_script;
};

} // namespace vz::fuzzing
