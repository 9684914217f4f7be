#pragma once
// The real host: hidapi over Linux hidraw, hot-plug from a libudev monitor.
//
// hidraw facts this adapter hides from the rest of the program:
// - writes carry the leading report-id byte 0; reads of a device without numbered reports return
//   the bare payload;
// - a hidraw write cannot be cancelled: the kernel bounds it (usbhid gives up after 5 s). A write
//   that took longer than its limit is reported as timed out, so callers act as on a timeout;
// - hidraw cannot fetch an arbitrary string descriptor: for index 3 (the version text of the
//   dongles, which is their serial-number string) the serial number is used;
// - a report longer than 64 payload bytes (a device declaring longer reports) is refused with
//   IoStatus::Error; such devices are not supported.
//
// Hot-plug: the "udev" monitor source where udevd runs (/run/udev/control exists; its events come
// after the permission rules ran), the "kernel" source otherwise (a bare system without udevd),
// and enumeration polling when no monitor can be had.

#include "hid_device.h"

namespace vz::link {

class HidapiHost final : public HidHost {
public:
    HidapiHost();
    ~HidapiHost() override;
    HidapiHost(const HidapiHost&) = delete;
    HidapiHost& operator=(const HidapiHost&) = delete;

    std::string name() const override { return "hidapi"; }
    std::vector<DeviceInfo> enumerate() override;
    OpenResult open(const std::string& path, Millis settle = Millis(0)) override;
    std::unique_ptr<HotplugSource> hotplugSource() override;

    /// Whether hid_init succeeded; without it nothing is found.
    bool usable() const { return m_initialised; }

private:
    bool m_initialised = false;
};

} // namespace vz::link
