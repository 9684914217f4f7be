#pragma once
// Hostile devices for the exchanges: a host that passes every call to an inner host (the
// emulated one) but whose devices, from a given report on, answer with reports of random content
// and random length instead of the dongle's answers, or slip random unsolicited reports in
// between the dongle's. The random stream is seeded, so a failure can be replayed.

#include "link/hid_device.h"

#include <algorithm>
#include <mutex>
#include <random>
#include <string_view>

namespace vz::testing {

enum class Hostility {
    RandomAnswers, ///< from the answer to report `from` on, every read is random content of random length
    Unsolicited,   ///< from the answer to report `from` on, a random report comes before about every other answer
    EarlyVerdict,  ///< once report `from` is written, a good verdict ("READOK") comes before the dongle's next answer
};

class HostileHost final : public link::HidHost {
public:
    HostileHost(link::HidHost& inner, Hostility hostility, std::uint64_t from, std::uint64_t seed)
        : m_inner(inner), m_hostility(hostility), m_from(from), m_rng(seed) {}

    std::string name() const override { return m_inner.name(); }
    std::vector<link::DeviceInfo> enumerate() override { return m_inner.enumerate(); }
    std::unique_ptr<link::HotplugSource> hotplugSource() override { return m_inner.hotplugSource(); }
    link::OpenResult open(const std::string& path, link::Millis settle) override {
        link::OpenResult result = m_inner.open(path, settle);
        if (result.device)
            result.device = std::make_unique<Device>(*this, std::move(result.device));
        return result;
    }
    /// Reports written through every device of this host.
    std::uint64_t written() const {
        std::lock_guard lock(m_mutex);
        return m_written;
    }

private:
    class Device final : public link::HidDevice {
    public:
        Device(HostileHost& host, std::unique_ptr<link::HidDevice> inner) : m_host(host), m_inner(std::move(inner)) {}
        link::IoStatus write(const link::Payload& payload, link::Millis limit) override {
            const link::IoStatus status = m_inner->write(payload, limit);
            if (status == link::IoStatus::Ok) {
                std::lock_guard lock(m_host.m_mutex);
                ++m_host.m_written;
            }
            return status;
        }
        link::IoStatus read(link::Payload& payload, link::Millis limit) override {
            if (!m_host.hostileNow())
                return m_inner->read(payload, limit);
            if (m_host.m_hostility == Hostility::EarlyVerdict) {
                if (m_host.takeForgedVerdict(payload))
                    return link::IoStatus::Ok;
                return m_inner->read(payload, limit);
            }
            if (m_host.m_hostility == Hostility::RandomAnswers) {
                link::Payload discarded;
                (void)m_inner->read(discarded, link::Millis(0)); // the dongle's own answer is lost
                return m_host.randomReport(payload);
            }
            if (m_host.coin())
                return m_host.randomReport(payload);
            return m_inner->read(payload, limit);
        }
        std::optional<link::DeviceIds> ids() override { return m_inner->ids(); }
        std::string indexedString(int index) override { return m_inner->indexedString(index); }
        void close() override { m_inner->close(); }

    private:
        HostileHost& m_host;
        std::unique_ptr<link::HidDevice> m_inner;
    };

    bool hostileNow() {
        std::lock_guard lock(m_mutex);
        return m_written >= m_from;
    }
    /// The forged verdict, once.
    bool takeForgedVerdict(link::Payload& payload) {
        std::lock_guard lock(m_mutex);
        if (m_forgedSent)
            return false;
        m_forgedSent = true;
        payload.fill(0);
        const std::string_view verdict = "READOK";
        std::copy(verdict.begin(), verdict.end(), payload.begin());
        return true;
    }
    bool coin() {
        std::lock_guard lock(m_mutex);
        return m_rng() % 2 == 0;
    }
    /// Random bytes, 0 to 80 of them: a report longer than the 64 payload bytes is an error of
    /// the backend, a shorter one is padded with zeros (see hid_device.h).
    link::IoStatus randomReport(link::Payload& payload) {
        std::lock_guard lock(m_mutex);
        const std::size_t length = m_rng() % 81;
        if (length > link::kPayloadSize)
            return link::IoStatus::Error;
        payload.fill(0);
        std::generate_n(payload.begin(), length, [&] { return std::uint8_t(m_rng()); });
        return link::IoStatus::Ok;
    }

    link::HidHost& m_inner;
    Hostility m_hostility;
    std::uint64_t m_from;
    mutable std::mutex m_mutex;
    std::mt19937_64 m_rng;
    std::uint64_t m_written = 0;
    bool m_forgedSent = false;
};

/// `size` random bytes as a string (a version descriptor of a hostile burner, say).
inline std::string randomText(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::string text(size, '\0');
    for (char& c : text)
        c = char(rng());
    return text;
}

} // namespace vz::testing
