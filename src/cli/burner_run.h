#pragma once
// The dongle half of a burner download: pick and open the burner, then the exchange's three
// phases with the run's limits and cancel flag.

#include "dongles.h"
#include "run_context.h"

#include "program/burner_exchange.h"
#include "program/package_set.h"

namespace vz::cli {

/// Sends `set` through the burner of kind `kind` with `profile`; the exit code.
int runBurnerExchange(RunContext& context, DongleKind kind, const program::BurnerProfile& profile,
                      program::PkgSet& set);

} // namespace vz::cli
