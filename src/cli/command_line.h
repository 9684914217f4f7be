#pragma once
// The command line of vizovevuz-cli, parsed with CLI11. CLI11 reports through exceptions; they
// are caught here and never leave this file.

#include "options.h"

#include <optional>

namespace vz::cli {

/// What parsing decided: the options of a run, or the exit code when the run ends here (help
/// and version with 0, a usage error with 2; the text is printed already).
struct Parsed {
    std::optional<Options> options;
    int exitCode = 0;
};

Parsed parseCommandLine(int argc, const char* const* argv);

} // namespace vz::cli
