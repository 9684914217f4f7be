/*
 * Detects hot-plug by comparing successive enumerations keyed by path. The snapshot taken at
 * construction means that devices already present produce no arrival.
 */
#include "polling_hotplug.h"

namespace vz::link {

PollingHotplugSource::PollingHotplugSource(HidHost& host, Millis interval) : m_host(host), m_interval(interval) {
    for (const DeviceInfo& device : m_host.enumerate())
        m_known[device.path] = device.ids;
}

std::vector<HotplugEvent> PollingHotplugSource::takeEvents() {
    std::map<std::string, DeviceIds> now;
    for (const DeviceInfo& device : m_host.enumerate())
        now[device.path] = device.ids;
    std::vector<HotplugEvent> events;
    // Removals come before arrivals, each sorted by path; a path whose ids changed produces no
    // event.
    for (const auto& [path, ids] : m_known)
        if (!now.contains(path))
            events.push_back({HotplugEvent::Kind::Removal, {path, ids}});
    for (const auto& [path, ids] : now)
        if (!m_known.contains(path))
            events.push_back({HotplugEvent::Kind::Arrival, {path, ids}});
    m_known = std::move(now);
    return events;
}

} // namespace vz::link
