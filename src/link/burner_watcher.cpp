/*
 * Turns the host's interface list and hot-plug events into burner presence flags, opens the
 * recognised burner on the shared channel and reports each change through the line sink. A full
 * scan, and any removal while not held, enumerates every interface. An arrival while not held
 * opens only the new device and clears the other kind's flag. While held, arrivals are described
 * without touching the channel and removals only recount presence; release then runs one opening
 * scan if anything changed. Problem lines from opening attempts are kept so a caller without a
 * listener can read them later.
 */
#include "burner_watcher.h"

#include <utility>

namespace vz::link {

std::string permissionLine(const std::string& dongleName, const std::string& path) {
    return "【Warning】" + dongleName + " is plugged in, but " + path +
           " cannot be opened: permission denied. Install the udev rules of this program (cmake --install "
           "puts 70-vizovevuz-dongles.rules into /etc/udev/rules.d), run \"udevadm control --reload\" as root, "
           "then unplug the dongle and plug it in again.";
}

BurnerWatcher::BurnerWatcher(HidHost& host, DongleChannel& channel, LineSink lines, TraceSink trace)
    : m_host(host), m_channel(channel), m_lines(std::move(lines)), m_trace(std::move(trace)) {}

void BurnerWatcher::say(const std::string& line) {
    if (m_lines)
        m_lines(line);
}

// The identity is selected before opening, so even a failed open leaves the channel guarding for
// this burner's ids. An empty result covers both success and every failure other than a denied
// permission.
std::string BurnerWatcher::open(const DeviceInfo& device, DeviceIds ids, const char* name, Millis settle) {
    m_channel.selectIdentity(ids);
    if (m_channel.OpenDongle(device.path, settle))
        return {};
    const auto failure = m_channel.lastOpenFailure();
    if (failure && failure->kind == OpenFailure::Kind::PermissionDenied)
        return permissionLine(name, device.path);
    return {}; // vanished again or refused for another reason: the handshake will tell
}

void BurnerWatcher::fullScan() {
    // While held, the scan only recounts presence and leaves the channel, the open flag and the
    // stored problem lines alone.
    scan(!m_held, true);
}

void BurnerWatcher::scan(bool openBurners, bool summary) {
    const auto devices = m_host.enumerate();
    // Presence is rebuilt from scratch, so a burner missing from the list loses its flag even
    // without a removal event.
    m_keyBurnerPresent = false;
    m_flashBurnerLitePresent = false;
    // Problem lines are replaced only by opening scans, so a presence-only scan with a summary
    // says those of the last opening scan again.
    if (openBurners)
        m_scanProblems.clear();
    for (const DeviceInfo& device : devices) {
        switch (burnerKindOf(device)) {
        case BurnerKind::KeyBurner:
            m_keyBurnerPresent = true;
            if (!openBurners)
                break;
            if (auto problem = open(device, kKeyBurnerIds, kKeyBurnerName, Millis(0)); !problem.empty())
                m_scanProblems.push_back(std::move(problem));
            break;
        case BurnerKind::FlashBurnerLite:
            m_flashBurnerLitePresent = true;
            if (!openBurners)
                break;
            if (auto problem = open(device, kFlashBurnerLiteIds, kFlashBurnerLiteName, Millis(0)); !problem.empty())
                m_scanProblems.push_back(std::move(problem));
            break;
        case BurnerKind::None:
            break;
        }
    }
    // The open flag follows opening scans only; a presence-only scan while held leaves it as the
    // last opening scan set it.
    if (openBurners)
        m_openFlag = m_keyBurnerPresent || m_flashBurnerLitePresent;
    if (!summary) {
        for (const std::string& problem : m_scanProblems)
            say(problem);
        return;
    }
    // Exactly one summary line is said, chosen by the two flags; for example, only the flash
    // burner flag set gives the key burner's disconnected line.
    if (m_keyBurnerPresent && m_flashBurnerLitePresent)
        say(lines::kTwoAttached);
    else if (m_keyBurnerPresent)
        say(lines::kOnlyKeyBurner);
    else if (m_flashBurnerLitePresent)
        say(lines::kOnlyFlashBurner);
    else
        say(lines::kNoneAttached);
    for (const std::string& problem : m_scanProblems)
        say(problem);
}

void BurnerWatcher::hold() {
    m_held = true;
    m_changedWhileHeld = false;
}

void BurnerWatcher::release() {
    if (!m_held)
        return;
    m_held = false;
    // std::exchange reads and resets the flag in one step; with no change seen while held, the
    // channel keeps the download's device untouched.
    if (std::exchange(m_changedWhileHeld, false))
        scan(true, false);
}

void BurnerWatcher::reportHeldArrival(const HotplugEvent& event) {
    const BurnerKind kind = burnerKindOf(event.device);
    if (kind == BurnerKind::None)
        return;
    m_changedWhileHeld = true;
    // Read before this kind's flag is set. Unlike an arrival while not held, the other kind's flag
    // is kept, so both may stay set until the next scan.
    const bool otherPresent = kind == BurnerKind::KeyBurner ? m_flashBurnerLitePresent : m_keyBurnerPresent;
    if (kind == BurnerKind::KeyBurner) {
        m_keyBurnerPresent = true;
        say(lines::kKeyBurnerConnected);
    } else {
        m_flashBurnerLitePresent = true;
        // The channel stays on the running download's dongle: the newcomer's version is read
        // through a handle of its own, closed again at once.
        std::string version;
        // When this open fails the version stays empty and the line ends right after its prefix.
        if (OpenResult opened = m_host.open(event.device.path, kArrivalSettle); opened.device) {
            version = versionText(opened.device->indexedString(kVersionStringIndex));
            opened.device->close();
        }
        say(std::string(lines::kFlashBurnerConnected) + version);
    }
    if (otherPresent)
        say(lines::kTwoPlugged);
}

void BurnerWatcher::handle(const HotplugEvent& event) {
    if (m_held) {
        if (event.kind == HotplugEvent::Kind::Arrival) {
            reportHeldArrival(event);
        } else {
            m_changedWhileHeld = true;
            scan(false, true);
        }
        return;
    }
    if (event.kind == HotplugEvent::Kind::Removal) {
        fullScan();
        return;
    }
    switch (burnerKindOf(event.device)) {
    // The last arrival wins: the other kind's flag is dropped with the two-plug warning, and any
    // permission line comes after the connected line.
    case BurnerKind::KeyBurner: {
        const std::string problem = open(event.device, kKeyBurnerIds, kKeyBurnerName, kArrivalSettle);
        say(lines::kKeyBurnerConnected);
        m_keyBurnerPresent = true;
        if (m_flashBurnerLitePresent) {
            m_flashBurnerLitePresent = false;
            say(lines::kTwoPlugged);
        }
        if (!problem.empty())
            say(problem);
        break;
    }
    case BurnerKind::FlashBurnerLite: {
        // The open runs first, so the version said is the new dongle's; after a failed open
        // OpenDongle has cleared it, and the line ends at the prefix.
        const std::string problem = open(event.device, kFlashBurnerLiteIds, kFlashBurnerLiteName, kArrivalSettle);
        say(std::string(lines::kFlashBurnerConnected) + m_channel.version());
        m_flashBurnerLitePresent = true;
        if (m_keyBurnerPresent) {
            m_keyBurnerPresent = false;
            say(lines::kTwoPlugged);
        }
        if (!problem.empty())
            say(problem);
        break;
    }
    case BurnerKind::None:
        break;
    }
}

void BurnerWatcher::shutdown() {
    if (m_openFlag)
        m_channel.close();
}

} // namespace vz::link
