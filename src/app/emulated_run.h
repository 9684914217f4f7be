#pragma once
// The documented switch for a run without dongle hardware:
//
//   vizovevuz --emulated-dongles [--plug=lite,key,encryption]
//
// starts the program on the emulated host with the three emulated dongles (Ridod Evozid Lite
// "lite", Ruz Iroziz "key", encryption dongle "encryption"). None is plugged in unless --plug
// names it; the menu "Emulated dongles", shown only in such a run, plugs and unplugs each one,
// and the log says at start that the dongles are emulated. Without the switch the real USB HID
// host is used and no emulated dongle can ever appear.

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

/// The emulated run the arguments ask for, or null for a real run.
std::unique_ptr<EmulatedRun> emulatedRunFromArguments(const QStringList& arguments);

/// The window's services for `run` (null: the real host).
MainWindowServices servicesFor(EmulatedRun* run);

} // namespace vz::app
