#pragma once
// SIGINT and SIGTERM stop a run: the handler only sets the run's cancel flag, which the exchange
// checks before every report and within every wait's slice, so the run ends at once and cleanly
// (the dongle is closed, the record written) and never reports success.

#include "program/exchange_listener.h"

namespace vz::cli {

/// Routes SIGINT and SIGTERM to `cancel` for the rest of the process.
void installStopSignals(program::CancelFlag& cancel);

/// The signal that stopped the run, or 0.
int stopSignal();

} // namespace vz::cli
