#pragma once
// An in-process HID host whose devices are emulated dongles. Paths look like Windows interface
// paths ("emulated:\\?\hid#vid_0633&pid_5322#1"), so the watcher's path parsing is exercised too.
//
// Reports answered by a dongle become readable after their own delay; every open handle of a
// device receives every answer produced while it is open (as hidraw does). Unplugging wakes every
// waiting read, which then reports the device gone, and announces a removal to the hot-plug
// sources. Plug and unplug may be called from any thread.

#include "dongle_emulator.h"
#include "link/hid_device.h"

#include <memory>
#include <set>

namespace vz::emulator {

class EmulatedHost final : public link::HidHost {
public:
    EmulatedHost();
    ~EmulatedHost() override;
    EmulatedHost(const EmulatedHost&) = delete;
    EmulatedHost& operator=(const EmulatedHost&) = delete;

    std::string name() const override { return "emulated"; }
    std::vector<link::DeviceInfo> enumerate() override;
    link::OpenResult open(const std::string& path, Millis settle = Millis(0)) override;
    std::unique_ptr<link::HotplugSource> hotplugSource() override;

    /// Attaches `dongle`; returns its path. The hot-plug sources see an arrival.
    std::string plug(std::shared_ptr<DongleEmulator> dongle);
    /// Plugs in a plain HID device (a mouse, say) that is no dongle.
    std::string plugOther(link::DeviceIds ids);
    /// Detaches the device at `path`; false when nothing is plugged there.
    bool unplug(const std::string& path);
    /// Opening `path` fails with "permission denied" while set (for the permission message).
    void denyAccess(const std::string& path, bool deny);
    /// A link that carries one output report per frame of `pace`, the frames on one fixed clock
    /// as USB's start-of-frame: a write waits for the next frame no earlier report has taken.
    /// A program that keeps up thus spends exactly `pace` per report. Zero (the default): no wait.
    void setPace(Millis pace);

    struct Core; // shared with the open devices and the hot-plug sources

private:
    std::shared_ptr<Core> m_core;
};

} // namespace vz::emulator
