#pragma once
// An encryption run against the emulated encryption dongle on the emulated host, with short
// limits, a listener that records what the user would see, and a dongle that records every
// command it receives.

#include "emulated_host.h"
#include "encryption_emulator.h"
#include "image/areas.h"
#include "image/crc16.h"
#include "link/chid.h"
#include "link/dongle_protocol.h"
#include "program/encryption_run.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vz::testing {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

/// What the listener was told, in order.
struct Event {
    enum class Kind { Line, Warning, Clear, Progress } kind;
    std::string text;
    int value = 0;
};

class RecordingListener final : public program::ExchangeListener {
public:
    std::vector<Event> events;
    std::function<void(const Event&)> onEvent; ///< lets a test act at a given point of the run

    void line(std::string_view text) override { add({Event::Kind::Line, std::string(text)}); }
    void warning(std::string_view text) override { add({Event::Kind::Warning, std::string(text)}); }
    void clearLog() override { add({Event::Kind::Clear, {}}); }
    void progress(int value) override { add({Event::Kind::Progress, {}, value}); }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const Event& e : events)
            if (e.kind == Event::Kind::Line || e.kind == Event::Kind::Warning)
                out.push_back(e.text);
        return out;
    }
    std::vector<int> progressValues() const {
        std::vector<int> out;
        for (const Event& e : events)
            if (e.kind == Event::Kind::Progress)
                out.push_back(e.value);
        return out;
    }

private:
    void add(Event e) {
        events.push_back(e);
        if (onEvent)
            onEvent(events.back());
    }
};

/// The encryption dongle with a log of the commands it received (letters and argument).
class CommandLog final : public emulator::DongleEmulator {
public:
    struct Command {
        std::string letters;
        std::uint32_t argument;
    };
    explicit CommandLog(std::shared_ptr<emulator::EncryptionEmulator> inner) : m_inner(std::move(inner)) {}
    link::DeviceIds ids() const override { return m_inner->ids(); }
    std::string name() const override { return m_inner->name(); }
    std::vector<Command> commands() const {
        std::lock_guard lock(m_mutex);
        return m_commands;
    }
    /// Arguments of the commands with these letters, in order.
    std::vector<std::uint32_t> arguments(std::string_view letters) const {
        std::vector<std::uint32_t> out;
        for (const Command& c : commands())
            if (c.letters == letters)
                out.push_back(c.argument);
        return out;
    }

protected:
    std::vector<emulator::Reply> answer(const link::Payload& report) override {
        m_commands.push_back({std::string(report.begin(), report.begin() + 2), link::protocol::le32(report, 2)});
        return m_inner->receive(report);
    }

private:
    std::shared_ptr<emulator::EncryptionEmulator> m_inner;
    std::vector<Command> m_commands;
};

/// A Code image of `length` bytes that differs from position to position and from size to size.
inline Bytes makeCode(std::size_t length) {
    Bytes code(length);
    std::uint32_t x = 0x2545F491u ^ std::uint32_t(length);
    for (auto& b : code) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = std::uint8_t(x);
    }
    return code;
}

/// The image a successful run must produce, built from the dongle's cipher and the header rules.
inline Bytes expectedEncryptedImage(const Bytes& plain, std::uint32_t key, std::uint8_t family, std::uint32_t window) {
    Bytes image = plain;
    emulator::cipher(key, family, 0, image);
    std::copy(plain.begin() + 164, plain.begin() + 256, image.begin() + 164);
    image::writeLe32(image.data() + image::header::SizeWord, image::makeSizeWord(window));
    image[image::header::EncryptMark] = image::header::EncryptedValue;
    image::writeLe32(image.data() + image::header::CrcWord, image::codeImageCrc(image, window));
    return image;
}

inline program::EncryptionInput inputFor(const Bytes& code, std::uint32_t key = 0x12345678, std::uint8_t family = 1,
                                         std::uint32_t window = 0) {
    program::EncryptionInput input;
    input.code = code;
    input.length = std::uint32_t(code.size());
    input.key = key;
    input.family = family;
    input.fastCrcWindow = window ? window : std::uint32_t(code.size());
    input.savedCodeHeader = program::savedCodeHeaderOf(code);
    return input;
}

class EncryptionBench {
public:
    /// `busyPolls`: "NAK" answers after each block before "ACK".
    explicit EncryptionBench(unsigned busyPolls = 2)
        : dongle(std::make_shared<emulator::EncryptionEmulator>(busyPolls)), log(std::make_shared<CommandLog>(dongle)) {
        plug();
    }

    void plug() {
        log->powerCycle();
        dongle->powerCycle();
        path = host.plug(log);
        hid.Connect();
    }

    program::EncryptionResult run(program::EncryptionInput input) {
        program::EncryptionRun run(hid, std::move(input), limits, listener, cancel,
                                   [this](const std::string& line) { traces.push_back(line); });
        return run.run();
    }

    emulator::EmulatedHost host;
    std::shared_ptr<emulator::EncryptionEmulator> dongle;
    std::shared_ptr<CommandLog> log; ///< what is plugged in: the dongle behind its command log
    std::string path;
    link::CHid hid{host, link::CHidLimits{50ms, 100ms}};
    program::EncryptionLimits limits{0ms, 0ms, 500ms};
    RecordingListener listener;
    program::CancelFlag cancel{false};
    std::vector<std::string> traces;
};

} // namespace vz::testing
