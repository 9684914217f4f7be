// vizovevuz-cli: the command-line front end on the window's core (see README, "Command line").

#include "command_line.h"
#include "emulation.h"
#include "exit_codes.h"
#include "run_context.h"
#include "stop_signals.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

// Each command has its own run. Import breaks out of the switch and reaches the call after it, so
// every path, including a value outside the enum, ends in a run and returns its exit code.
int dispatch(vz::cli::RunContext& context) {
    using vz::cli::Command;
    switch (context.options.command) {
    case Command::List:
        return vz::cli::runList(context);
    case Command::Flash:
        return vz::cli::runFlash(context);
    case Command::CheckBoard:
        return vz::cli::runCheckBoard(context);
    case Command::Otp:
        return vz::cli::runOtp(context);
    case Command::Encrypt:
        return vz::cli::runEncrypt(context);
    case Command::Export:
        return vz::cli::runExport(context);
    case Command::Import:
        break;
    }
    return vz::cli::runImport(context);
}

} // namespace

int main(int argc, char* argv[]) {
    using namespace vz::cli;
    // Without options the parse has already settled how the run ends, and its exitCode is returned
    // untouched.
    const Parsed parsed = parseCommandLine(argc, argv);
    if (!parsed.options)
        return parsed.exitCode;
    const Options& options = *parsed.options;

    // The emulation switches are checked before any signal handler or Reporter exists, so a bad
    // one is printed straight to standard error and ends the run as a usage error.
    if (const vz::Status emulation = checkEmulationOptions(options.common); !emulation) {
        std::fprintf(stderr, "%s\n", emulation.error().c_str());
        return int(ExitCode::Usage);
    }

    vz::program::CancelFlag cancel{false};
    installStopSignals(cancel);
    // Two clocks serve two needs: system_clock gives the wall time written into the record, and
    // steady_clock gives a duration that clock changes cannot skew.
    const auto startTime = std::chrono::system_clock::now();
    const auto start = std::chrono::steady_clock::now();

    Reporter reporter(options.common.json, isatty(STDERR_FILENO) == 1);
    RunContext context{options, reporter, cancel, {}, nlohmann::json::object()};
    context.record.operation = commandName(options.command);
    int exitCode = dispatch(context);
    // A stop that came while no exchange was listening still ends the run as stopped.
    if (stopSignal() != 0 && exitCode == int(ExitCode::Success))
        exitCode = int(ExitCode::Stopped);
    // A stopped run that a signal ended exits with 128 plus the signal number, so SIGINT (2) gives
    // 130.
    if (exitCode == int(ExitCode::Stopped) && stopSignal() != 0)
        exitCode = 128 + stopSignal();

    const auto duration =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // A record that cannot be appended turns a success into NotAvailable. The line was already
    // built with the earlier code, so only the JSON result shows the changed code.
    if (options.common.record) {
        const auto line = recordLine(context.record, startTime, duration, exitCode);
        if (const vz::Status appended = appendRecord(*options.common.record, line); !appended) {
            reporter.problem(appended.error());
            if (exitCode == int(ExitCode::Success))
                exitCode = int(ExitCode::NotAvailable);
        }
    }
    // The run's own fields come first, so operation, verdict and exitCode overwrite any field of
    // the same name.
    nlohmann::json result = context.result;
    result["operation"] = context.record.operation;
    result["verdict"] = verdictOf(exitCode);
    result["exitCode"] = exitCode;
    reporter.result(result);
    return exitCode;
}
