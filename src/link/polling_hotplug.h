#pragma once
// Hot-plug by comparing enumerations, for hosts where no monitor can be had.

#include "hid_device.h"

#include <map>

namespace vz::link {

class PollingHotplugSource final : public HotplugSource {
public:
    explicit PollingHotplugSource(HidHost& host, Millis interval = Millis(1000));

    std::string name() const override { return "polling"; }
    Millis pollInterval() const override { return m_interval; }
    std::vector<HotplugEvent> takeEvents() override;

private:
    HidHost& m_host;
    Millis m_interval;
    std::map<std::string, DeviceIds> m_known;
};

} // namespace vz::link
