/*
 * Delivers hot-plug events from a libudev netlink monitor filtered to the hidraw subsystem.
 * `create` builds the context and the monitor and releases both if any step fails. The constructor
 * makes the monitor's descriptor non-blocking, so `takeEvents` drains every waiting device and
 * stops when none is left. An "add" becomes an arrival with ids read from the parent HID device, a
 * "remove" a removal carrying only the node path; other actions and devices without a node are
 * dropped.
 */
#include "udev_hotplug.h"

#include <libudev.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace vz::link {

namespace {

/// HID_ID of the parent hid device: "0003:00000633:00005322" (bus, vendor, product).
DeviceIds idsOf(udev_device* hidraw) {
    // Vendor and product live on the parent in the hid subsystem, not on the hidraw node itself.
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
    const char* id = hid ? udev_device_get_property_value(hid, "HID_ID") : nullptr;
    unsigned bus = 0, vendor = 0, product = 0;
    // A missing or malformed HID_ID, or ids above 16 bits, yields zero ids;
    // "0003:00000633:00005322" gives vendor 0x0633 and product 0x5322.
    if (!id || std::sscanf(id, "%x:%x:%x", &bus, &vendor, &product) != 3 || vendor > 0xFFFF || product > 0xFFFF)
        return {};
    return {std::uint16_t(vendor), std::uint16_t(product)};
}

} // namespace

std::unique_ptr<UdevHotplugSource> UdevHotplugSource::create(const std::string& sourceName) {
    udev* context = udev_new();
    if (!context)
        return nullptr;
    // The name picks the netlink source: "udev" for events after udevd's rules, "kernel" for raw
    // kernel events.
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, sourceName.c_str());
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor)
            udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::unique_ptr<UdevHotplugSource>(new UdevHotplugSource(context, monitor, sourceName));
}

UdevHotplugSource::UdevHotplugSource(udev* context, udev_monitor* monitor, std::string name)
    : m_udev(context), m_monitor(monitor), m_name(std::move(name)), m_fd(udev_monitor_get_fd(monitor)) {
    // takeEvents must never block.
    const int flags = fcntl(m_fd, F_GETFL);
    // If F_GETFL fails, the descriptor stays blocking.
    if (flags >= 0)
        fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
}

UdevHotplugSource::~UdevHotplugSource() {
    udev_monitor_unref(m_monitor);
    udev_unref(m_udev);
}

std::vector<HotplugEvent> UdevHotplugSource::takeEvents() {
    std::vector<HotplugEvent> events;
    // With the descriptor non-blocking, this returns null as soon as the queue is empty, which
    // ends the loop.
    while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
        const char* action = udev_device_get_action(device);
        const char* node = udev_device_get_devnode(device);
        if (action && node) {
            HotplugEvent event;
            if (std::strcmp(action, "add") == 0) {
                event.kind = HotplugEvent::Kind::Arrival;
                event.device = {node, idsOf(device)};
                events.push_back(std::move(event));
            } else if (std::strcmp(action, "remove") == 0) {
                event.kind = HotplugEvent::Kind::Removal;
                event.device = {node, {}};
                events.push_back(std::move(event));
            }
        }
        // Every received device is released, including those that were skipped.
        udev_device_unref(device);
    }
    return events;
}

} // namespace vz::link
