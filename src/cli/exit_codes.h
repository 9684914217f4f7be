#pragma once
// The exit codes of vizovevuz-cli: what a script on a production line branches on. Every run
// ends with exactly one of them; only Success means the work was done (the dongle confirmed it,
// or the file was written).

#include "program/exchange_listener.h"

#include <string>

namespace vz::cli {

enum class ExitCode : int {
    Success = 0,
    NotAvailable = 1, ///< the --record line could not be written
    Usage = 2,        ///< the command line itself is wrong (CLI11's parse errors included)
    Refused = 3,      ///< an input was refused: a file, a layout rule, the key, the mode's requirements
    NoDongle = 4,     ///< no dongle of the needed kind, several and none named, or no permission
    DongleFailed = 5, ///< the dongle answered, with a failure (handshake, verdict, interrupt)
    TimedOut = 6,     ///< a time limit passed without the dongle's answer, or the dongle went away
    Stopped = 130,    ///< SIGINT (128 + 2); SIGTERM ends with 143 (128 + 15)
};

/// The exit code of an exchange's outcome (Cancelled: Stopped; the caller adds the signal).
ExitCode exitCodeOf(program::Outcome outcome);

/// The verdict word of the record and of the JSON result ("success", "refused", ...).
std::string verdictOf(int exitCode);

/// The table for --help and the README.
std::string exitCodeTable();

} // namespace vz::cli
