#pragma once
// --emulated: the run talks to in-process emulated dongles instead of USB. The dongles named are
// plugged in (all three without a list); --emulated-record, --emulated-pace and --emulated-fault
// set them up as the window's emulated run does, so a user can rehearse a run and its failures.

#include "options.h"

#include "emulator/emulated_dongles.h"
#include "emulator/emulated_host.h"
#include "image/result.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vz::cli {

/// The fault switches as the emulators take them.
struct FaultRequest {
    emulator::Faults faults;
    bool denyAccess = false; ///< opening the dongle fails with "permission denied"
};

/// Reads the --emulated-fault values; the error names the value that is not understood.
Result<FaultRequest> parseFaults(const std::vector<std::string>& values);

/// Reads the --emulated list ("all" or "" for all three); the error names an unknown dongle.
Result<std::vector<emulator::DongleKind>> parseEmulatedList(const std::string& list);

/// The --emulated options alone, before a run does anything: the usage message, if any.
Status checkEmulationOptions(const CommonOptions& common);

struct EmulatedSetup {
    emulator::EmulatedHost host;
    emulator::EmulatedDongles dongles{host};
};

/// The emulated host of `common`, its dongles plugged in and set up; the faults go to the dongle
/// of kind `faulted` (the one the subcommand talks to), when there is one.
Result<std::unique_ptr<EmulatedSetup>> makeEmulation(const CommonOptions& common,
                                                     std::optional<emulator::DongleKind> faulted);

} // namespace vz::cli
