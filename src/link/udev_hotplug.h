#pragma once
// Hot-plug of hidraw nodes from a libudev monitor ("udev" or "kernel" netlink source).

#include "hid_device.h"

struct udev;
struct udev_monitor;

namespace vz::link {

class UdevHotplugSource final : public HotplugSource {
public:
    /// Null when the monitor cannot be set up (no netlink, no libudev context).
    static std::unique_ptr<UdevHotplugSource> create(const std::string& sourceName);
    ~UdevHotplugSource() override;

    std::string name() const override { return m_name; }
    int fd() const override { return m_fd; }
    std::vector<HotplugEvent> takeEvents() override;

private:
    UdevHotplugSource(udev* context, udev_monitor* monitor, std::string name);

    udev* m_udev;
    udev_monitor* m_monitor;
    std::string m_name;
    int m_fd;
};

} // namespace vz::link
