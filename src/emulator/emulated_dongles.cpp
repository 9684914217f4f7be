/*
 * Owns one emulator per dongle kind for the whole life of this object and plugs them into the host
 * by kind. Each kind's host path is kept in m_paths, indexed by the enum value. plug power-cycles
 * the emulator first, so transfer state restarts while programmed results stay. isPlugged asks the
 * host's enumeration because a fault can unplug a dongle without going through unplug.
 */
#include "emulated_dongles.h"

namespace vz::emulator {

EmulatedDongles::EmulatedDongles(EmulatedHost& host)
    : m_host(host), m_flashBurnerLite(std::make_shared<BurnerEmulator>(BurnerModel::FlashBurnerLite, "VZ-LITE 2.04")),
      m_keyBurner(std::make_shared<BurnerEmulator>(BurnerModel::KeyBurner, "VZ-KEY 1.10")),
      m_encryption(std::make_shared<EncryptionEmulator>()) {}

// Encryption, and any kind not listed, falls through to the encryption emulator.
DongleEmulator& EmulatedDongles::dongle(DongleKind kind) {
    switch (kind) {
    case DongleKind::FlashBurnerLite:
        return *m_flashBurnerLite;
    case DongleKind::KeyBurner:
        return *m_keyBurner;
    case DongleKind::Encryption:
        break;
    }
    return *m_encryption;
}

// Only the two burners record; the encryption emulator gets no directory.
void EmulatedDongles::setRecordDirectory(const std::string& directory) {
    m_flashBurnerLite->setRecordDirectory(directory);
    m_keyBurner->setRecordDirectory(directory);
}

std::string EmulatedDongles::displayName(DongleKind kind) {
    switch (kind) {
    case DongleKind::FlashBurnerLite:
        return "Ridod Evozid Lite";
    case DongleKind::KeyBurner:
        return "Ruz Iroziz";
    case DongleKind::Encryption:
        break;
    }
    return "USB Dongle (encryption)";
}

void EmulatedDongles::plug(DongleKind kind) {
    // Re-plugging a dongle that is still present does nothing, so it never gets a second path. A
    // dongle that unplugged itself gets a new path.
    if (isPlugged(kind))
        return;
    std::shared_ptr<DongleEmulator> device;
    switch (kind) {
    case DongleKind::FlashBurnerLite:
        device = m_flashBurnerLite;
        break;
    case DongleKind::KeyBurner:
        device = m_keyBurner;
        break;
    case DongleKind::Encryption:
        device = m_encryption;
        break;
    }
    device->powerCycle();
    m_paths[std::size_t(kind)] = m_host.plug(device);
}

void EmulatedDongles::unplug(DongleKind kind) {
    std::string& path = m_paths[std::size_t(kind)];
    // The path is cleared even if the host had already dropped the device.
    if (!path.empty())
        m_host.unplug(path);
    path.clear();
}

bool EmulatedDongles::isPlugged(DongleKind kind) const {
    const std::string& path = m_paths[std::size_t(kind)];
    if (path.empty())
        return false;
    // The dongle may have unplugged itself (fault injection).
    for (const auto& device : m_host.enumerate())
        if (device.path == path)
            return true;
    return false;
}

std::string EmulatedDongles::path(DongleKind kind) const {
    return isPlugged(kind) ? m_paths[std::size_t(kind)] : "";
}

} // namespace vz::emulator
