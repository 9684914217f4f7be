#pragma once
// What every run gets: its options, where its words go, the cancel flag the signals set, and the
// record and result it fills.

#include "options.h"
#include "record.h"
#include "reporter.h"

#include "program/exchange_listener.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>

namespace vz::cli {

struct RunContext {
    const Options& options;
    Reporter& reporter;
    const program::CancelFlag& cancel;
    RunRecord record;
    nlohmann::json result = nlohmann::json::object(); ///< the run's own fields of the JSON result
};

/// Writes an output file as the window's save does (a failure keeps the previous file); the
/// exit code.
int save(const std::string& path, std::span<const std::uint8_t> bytes, Reporter& reporter);

/// Each run returns its exit code (see exit_codes.h).
int runList(RunContext& context);
int runFlash(RunContext& context);
int runCheckBoard(RunContext& context);
int runOtp(RunContext& context);
int runEncrypt(RunContext& context);
int runExport(RunContext& context);
int runImport(RunContext& context);

} // namespace vz::cli
