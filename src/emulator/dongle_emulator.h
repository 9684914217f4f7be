#pragma once
// The device side of a dongle: fed with output reports, producing input reports (each after a
// delay of its own). The transports (the in-process emulated host, the Linux uhid wrapper) move
// the reports; the state machines live in the subclasses. Thread-safe: a transport may feed it
// on one thread while a test reads what was programmed on another.
//
// Faults on request, counted in output reports received (the first report is number 1):
// no answer from a report on, a wrong answer from a report on (the first two bytes of every
// answer are inverted, so tags, "OK", "READOK" and the letter pairs all fail), one byte of one
// answer inverted (a transmission error in an echo, a CRC or the data), NAK forever
// (encryption dongle), a slow ready report (burners), unplugging after N reports, and (on the
// emulated host) a device that takes no output reports at all, so that writes time out.

#include "link/hid_device.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vz::emulator {

using link::DeviceIds;
using link::Millis;
using link::Payload;

struct Reply {
    Millis delay{0};
    Payload payload{};
};

/// One byte of the answers to one report, inverted on the way back.
struct Garble {
    std::uint64_t report = 0; ///< the report whose answers are hit (the first report is number 1)
    std::size_t byte = 0;     ///< payload byte 0..63
};

struct Faults {
    std::optional<std::uint64_t> silentFrom{};      ///< no answer to this report and every later one
    std::optional<std::uint64_t> wrongAnswerFrom{}; ///< wrong answers from this report on
    std::optional<Garble> garbleAnswer{};           ///< one byte of the answer to one report inverted
    bool nakForever = false;                        ///< encryption dongle: "IS" is always answered "NAK"
    Millis readyDelay{0};                           ///< burners: the ready report comes this late after "FILE"
    std::optional<std::uint64_t> unplugAfter{};     ///< the device is unplugged once this many reports arrived
    bool stallWrites = false;                       ///< emulated host: output reports are not taken (writes time out)
};

class DongleEmulator {
public:
    virtual ~DongleEmulator() = default;

    virtual DeviceIds ids() const = 0;
    /// The name the user knows the dongle by.
    virtual std::string name() const = 0;
    /// String descriptor 3 (the version text of a burner).
    virtual std::string version() const { return {}; }

    /// One output report from the host; the answers to send.
    std::vector<Reply> receive(const Payload& report);

    void setFaults(const Faults& faults);
    Faults faults() const;
    std::uint64_t reportsReceived() const;
    /// Set once `Faults::unplugAfter` reports have arrived; the transport then unplugs.
    bool unplugRequested() const;
    /// Back to the state after power-up (what was programmed is kept).
    void powerCycle();

protected:
    /// The state machine; called with the lock held.
    virtual std::vector<Reply> answer(const Payload& report) = 0;
    virtual void resetState() {}

    mutable std::mutex m_mutex;
    Faults m_faults; ///< guarded by m_mutex

private:
    std::uint64_t m_reports = 0;
    bool m_unplugRequested = false;
};

Payload payloadOf(std::string_view text);

} // namespace vz::emulator
