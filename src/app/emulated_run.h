#pragma once
// The documented switch for a run without dongle hardware:
//
//   vizovevuz --emulated-dongles [--plug=lite,key,encryption] [--emulated-record=DIR]
//             [--emulated-pace=MS]
//
// starts the program on the emulated host with the three emulated dongles (Ridod Evozid Lite
// "lite", Ruz Iroziz "key", encryption dongle "encryption"). None is plugged in unless --plug
// names it; the menu "Emulated dongles", shown only in such a run, plugs and unplugs each one,
// and the log says at start that the dongles are emulated. Without the switch the real USB HID
// host is used and no emulated dongle can ever appear.
//
// --emulated-record=DIR makes the emulated dongles write what they received into DIR after each
// exchange (see BurnerEmulator), so a user sees exactly what would be sent. --emulated-pace=MS
// is how long each report takes on the emulated wire; by default 1 ms, a full-speed USB
// interrupt endpoint's pace, so a demo shows the times a user will see with hardware (0: as
// fast as possible).

#include "emulated_dongles.h"
#include "emulated_host.h"
#include "mainwindow.h"

#include <QStringList>
#include <memory>

namespace vz::app {

struct EmulatedRun {
    emulator::EmulatedHost host;
    emulator::EmulatedDongles dongles{host};
};

inline constexpr int kDefaultEmulatedPaceMs = 1;

/// The emulated run the arguments ask for, or null for a real run.
std::unique_ptr<EmulatedRun> emulatedRunFromArguments(const QStringList& arguments);

/// The window's services for `run` (null: the real host).
MainWindowServices servicesFor(EmulatedRun* run);

} // namespace vz::app
