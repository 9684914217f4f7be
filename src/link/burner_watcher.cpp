#include "burner_watcher.h"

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
    const auto devices = m_host.enumerate();
    m_keyBurnerPresent = false;
    m_flashBurnerLitePresent = false;
    m_scanProblems.clear();
    for (const DeviceInfo& device : devices) {
        switch (burnerKindOf(device)) {
        case BurnerKind::KeyBurner:
            m_keyBurnerPresent = true;
            if (auto problem = open(device, kKeyBurnerIds, kKeyBurnerName, Millis(0)); !problem.empty())
                m_scanProblems.push_back(std::move(problem));
            break;
        case BurnerKind::FlashBurnerLite:
            m_flashBurnerLitePresent = true;
            if (auto problem = open(device, kFlashBurnerLiteIds, kFlashBurnerLiteName, Millis(0)); !problem.empty())
                m_scanProblems.push_back(std::move(problem));
            break;
        case BurnerKind::None:
            break;
        }
    }
    m_openFlag = m_keyBurnerPresent || m_flashBurnerLitePresent;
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

void BurnerWatcher::handle(const HotplugEvent& event) {
    if (event.kind == HotplugEvent::Kind::Removal) {
        fullScan();
        return;
    }
    switch (burnerKindOf(event.device)) {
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
