#pragma once
// An emulated dongle on Linux's /dev/uhid: the kernel sees a real USB HID device (bus USB, the
// dongle's vendor and product id, its version text as serial number, one 64-byte input and one
// 64-byte output report without report ids), so the program reaches it through hidraw and hidapi
// exactly as a real dongle. A thread answers the output reports with the state machine.
//
// Unlike a USB endpoint, uhid cannot make the host wait: the kernel queues at most 32 output
// reports for this side and drops further ones silently (hid_write still succeeds). The answering
// thread asks for real-time priority so that it takes each report at once; a host that must not
// lose a report whatever the scheduler does (a long download) waits with `waitForOutputs` after
// each write, as a USB transfer completes only once the device accepted it.

#include "dongle_emulator.h"
#include "image/result.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace vz::emulator {

class UhidDongle {
public:
    /// `reportBytes` other than 64 makes a device that declares reports of that size (1..255; the
    /// answers fill their first 64 bytes and repeat 0xAB after them): the hosts must refuse it.
    explicit UhidDongle(std::shared_ptr<DongleEmulator> dongle, std::size_t reportBytes = 64);
    ~UhidDongle();
    UhidDongle(const UhidDongle&) = delete;
    UhidDongle& operator=(const UhidDongle&) = delete;

    /// Creates the device (opens /dev/uhid, UHID_CREATE2) and starts answering.
    Status plug();
    /// Destroys the device; the host sees it unplugged. Safe to call twice.
    void unplug();
    bool plugged() const { return m_fd >= 0 && !m_destroyed; }

    /// Output reports taken from the kernel and handed to the state machine since plugging in.
    std::uint64_t outputsTaken() const;
    /// Waits until `count` output reports were taken; false when the limit passed first or the
    /// device was destroyed.
    bool waitForOutputs(std::uint64_t count, std::chrono::milliseconds limit) const;

private:
    void run();
    bool sendInput(const Payload& payload);

    std::shared_ptr<DongleEmulator> m_dongle;
    std::size_t m_reportBytes;
    int m_fd = -1;
    int m_wakeFd = -1; ///< eventfd that ends the thread
    std::atomic<bool> m_destroyed{false};
    std::thread m_thread;
    mutable std::mutex m_takenMutex;
    mutable std::condition_variable m_takenChanged;
    std::uint64_t m_taken = 0; ///< guarded by m_takenMutex
    bool m_ended = false;      ///< the answering thread has stopped; guarded by m_takenMutex
};

} // namespace vz::emulator
