#pragma once
// The three emulated dongles of a demo or test run, each plugged into or unplugged from an
// emulated host by kind. Re-plugging a dongle powers it up afresh (what it programmed is kept).

#include "burner_emulator.h"
#include "emulated_host.h"
#include "encryption_emulator.h"

#include <array>
#include <memory>
#include <string>

namespace vz::emulator {

enum class DongleKind { FlashBurnerLite, KeyBurner, Encryption };
inline constexpr std::array kAllDongleKinds{DongleKind::FlashBurnerLite, DongleKind::KeyBurner, DongleKind::Encryption};

class EmulatedDongles {
public:
    explicit EmulatedDongles(EmulatedHost& host);

    void plug(DongleKind kind);
    void unplug(DongleKind kind);
    bool isPlugged(DongleKind kind) const;
    /// Path of the dongle while plugged in, else empty.
    std::string path(DongleKind kind) const;

    EmulatedHost& host() { return m_host; }
    BurnerEmulator& flashBurnerLite() { return *m_flashBurnerLite; }
    BurnerEmulator& keyBurner() { return *m_keyBurner; }
    EncryptionEmulator& encryptionDongle() { return *m_encryption; }
    DongleEmulator& dongle(DongleKind kind);
    /// The burners write what they receive into `directory` (see BurnerEmulator).
    void setRecordDirectory(const std::string& directory);
    static std::string displayName(DongleKind kind);

private:
    EmulatedHost& m_host;
    std::shared_ptr<BurnerEmulator> m_flashBurnerLite;
    std::shared_ptr<BurnerEmulator> m_keyBurner;
    std::shared_ptr<EncryptionEmulator> m_encryption;
    std::array<std::string, 3> m_paths;
};

} // namespace vz::emulator
