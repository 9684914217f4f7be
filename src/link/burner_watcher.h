#pragma once
// Finds the burner dongles (Ruz Iroziz, Ridod Evozid Lite), opens the one to use on the
// `DongleChannel`, follows arrivals and removals and tells the user about each in one line.
// One burner at a time: the one plugged in last wins and the other kind's presence is cleared.
//
// While a download runs, the channel is held: the running transfer keeps its dongle whatever is
// plugged or unplugged meanwhile. Re-opening the channel would drop the answers already queued
// on the old handle (an unrelated removal rescans and re-opens the same burner) or switch the
// transfer to another burner. Arrivals and removals are still reported (a second burner is the
// "two USB" warning); the scan they would have caused runs quietly on release.
//
// Plain logic without Qt: `OtpHid` feeds it from the host's hot-plug source and forwards its
// lines as `LinkInfoSignal`.

#include "dongle_channel.h"
#include "dongle_ids.h"
#include "hid_device.h"

#include <functional>
#include <string>
#include <vector>

namespace vz::link {

namespace lines {
constexpr const char* kTwoAttached = "Not Allow two usb connect to PC!";
constexpr const char* kOnlyKeyBurner = "Ridod Evozid USB has disconnected!";
constexpr const char* kOnlyFlashBurner = "Ruz Iroziz USB has disconnected!";
constexpr const char* kNoneAttached = "No usb connenct to PC!";
constexpr const char* kKeyBurnerConnected = "Ruz Iroziz USB has connected!";
constexpr const char* kFlashBurnerConnected = "Ridod Evozid Lite USB has connected! Ver:";
constexpr const char* kTwoPlugged = "【Warning】Not allow two USB plug in PC at the same time!\n";
} // namespace lines

/// The line for a dongle that is plugged in but whose node cannot be opened, naming the remedy.
std::string permissionLine(const std::string& dongleName, const std::string& path);

class BurnerWatcher {
public:
    using LineSink = std::function<void(const std::string&)>;
    /// How long an arrival waits for a just-created node to become openable.
    static constexpr Millis kArrivalSettle{500};

    BurnerWatcher(HidHost& host, DongleChannel& channel, LineSink lines, TraceSink trace = {});

    /// Lists the present interfaces, opens the burners found (the one listed last stays open and
    /// selected) and reports what is attached.
    void fullScan();
    /// An arrival opens a recognised burner; any removal runs the full scan.
    void handle(const HotplugEvent& event);
    /// Closes the channel's device if the last scan found a burner.
    void shutdown();
    /// A download starts: from now on events are reported but the channel is left alone.
    void hold();
    /// The download has ended: what changed meanwhile is applied to the channel by a full scan
    /// that says only its problem lines (the user saw the events as they came).
    void release();
    bool held() const { return m_held; }

    bool keyBurnerPresent() const { return m_keyBurnerPresent; }
    bool flashBurnerLitePresent() const { return m_flashBurnerLitePresent; }
    bool openFlag() const { return m_openFlag; }
    /// Lines about burners found but not openable during the last full scan (the start-up scan
    /// has no listener; the window reports them itself).
    const std::vector<std::string>& scanProblems() const { return m_scanProblems; }

private:
    /// Selects `ids` and opens the device; the permission line when the node cannot be opened.
    std::string open(const DeviceInfo& device, DeviceIds ids, const char* name, Millis settle);
    /// Presence from the present interfaces; opens the burners found when `openBurners`.
    void scan(bool openBurners, bool summary);
    /// An arrival while held: its line, read through a handle of its own.
    void reportHeldArrival(const HotplugEvent& event);
    void say(const std::string& line);

    HidHost& m_host;
    DongleChannel& m_channel;
    LineSink m_lines;
    TraceSink m_trace;
    bool m_keyBurnerPresent = false;
    bool m_flashBurnerLitePresent = false;
    bool m_openFlag = false;
    bool m_held = false;
    bool m_changedWhileHeld = false;
    std::vector<std::string> m_scanProblems;
};

} // namespace vz::link
