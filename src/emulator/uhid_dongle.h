#pragma once
// An emulated dongle on Linux's /dev/uhid: the kernel sees a real USB HID device (bus USB, the
// dongle's vendor and product id, its version text as serial number, one 64-byte input and one
// 64-byte output report without report ids), so the program reaches it through hidraw and hidapi
// exactly as a real dongle. A thread answers the output reports with the state machine.

#include "dongle_emulator.h"
#include "image/result.h"

#include <atomic>
#include <memory>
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

private:
    void run();
    bool sendInput(const Payload& payload);

    std::shared_ptr<DongleEmulator> m_dongle;
    std::size_t m_reportBytes;
    int m_fd = -1;
    int m_wakeFd = -1; ///< eventfd that ends the thread
    std::atomic<bool> m_destroyed{false};
    std::thread m_thread;
};

} // namespace vz::emulator
