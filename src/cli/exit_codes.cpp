/*
 * Maps exchange outcomes to exit codes and gives each code its verdict word and help line from one
 * table of rows. verdictOf and exitCodeTable both read that table, so a row added there appears in
 * the record, the JSON result and --help together.
 */
#include "exit_codes.h"

#include <array>
#include <utility>

namespace vz::cli {

namespace {

// One exit code with its verdict word and help meaning. An empty meaning keeps the row out of the
// help table.
struct Row {
    int code;
    const char* verdict;
    const char* meaning;
};

// The 143 row has a verdict but no help line of its own, since the 130 line mentions it.
constexpr std::array kRows{
    Row{0, "success", "success: the dongle confirmed the work, or the file was written"},
    Row{1, "record-failed", "the --record line could not be written (the job itself may have succeeded)"},
    Row{2, "usage", "usage error: unknown option, missing or malformed value"},
    Row{3, "refused", "input refused: a file, a layout rule, the key, the mode's requirements, the output file"},
    Row{4, "no-dongle", "no dongle of the needed kind, several and no --device, or no permission (udev rules)"},
    Row{5, "dongle-failed", "the dongle answered a failure: handshake, verdict, encryption interrupt"},
    Row{6, "timed-out", "a time limit passed without the dongle's answer, or the dongle went away"},
    Row{130, "stopped", "stopped by the user with SIGINT (Ctrl+C); 143 for SIGTERM"},
    Row{143, "stopped", ""},
};

} // namespace

ExitCode exitCodeOf(program::Outcome outcome) {
    using program::Outcome;
    switch (outcome) {
    case Outcome::Success:
        return ExitCode::Success;
    case Outcome::Refused:
        return ExitCode::Refused;
    case Outcome::DongleFailed:
        return ExitCode::DongleFailed;
    case Outcome::TimedOut:
    // A dongle that went away is reported like a timeout.
    case Outcome::Gone:
        return ExitCode::TimedOut;
    case Outcome::Cancelled:
        break;
    }
    return ExitCode::Stopped;
}

std::string verdictOf(int exitCode) {
    for (const Row& row : kRows)
        if (row.code == exitCode)
            return row.verdict;
    // Codes not in the table, such as 7, give "unknown".
    return "unknown";
}

std::string exitCodeTable() {
    std::string table = "Exit codes:\n";
    for (const Row& row : kRows) {
        if (*row.meaning == '\0')
            continue;
        std::string code = std::to_string(row.code);
        // Pads the code to five columns, so "0" gets four spaces and "130" gets two.
        table += "  " + code + std::string(5 - code.size(), ' ') + row.meaning + "\n";
    }
    return table;
}

} // namespace vz::cli
