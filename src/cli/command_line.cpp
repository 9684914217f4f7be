/*
 * Builds the CLI11 option table for the seven subcommands, parses argv into an Options value and
 * records which subcommand ran. Common options are registered on the top-level app and again on
 * each subcommand, all bound to the same CommonOptions fields. Help, version and parse errors end
 * the run through Parsed's exit code instead of an Options value. Errors raised while building the
 * table are caught in parseCommandLine. commandName maps a Command back to the word that selects
 * it.
 */
#include "command_line.h"

#include "exit_codes.h"

#include "image/fast_crc_window.h"
#include "program/tool_version.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace vz::cli {

namespace {

// The fault names in this help text are the ones parseFaults accepts.
constexpr const char* kFaultHelp =
    "Rehearse a failure of the emulated dongle the subcommand talks to (repeatable): silent-from:N (no answer "
    "from report N on), wrong-answer-from:N, nak-forever (encryption dongle), ready-delay:MS (burners), "
    "unplug-after:N, stall-writes (writes time out), deny-access (opening fails: permission denied)";

// Copies the allowed --fast-crc values into strings for CLI11's IsMember check.
std::vector<std::string> fastCrcEntries() {
    return {image::kFastCrcEntries.begin(), image::kFastCrcEntries.end()};
}

// For example, major 1, minor 4 and patch 0 give "vizovevuz-cli 1.4.0".
std::string versionString() {
    return "vizovevuz-cli " + std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
           std::to_string(kVersionPatch);
}

// Called for the app and for each subcommand, so each option is accepted at either level and lands
// in the same field.
void addCommon(CLI::App& app, CommonOptions& common) {
    app.add_option("--device", common.device,
                   "Path of the dongle to use (see `list`); needed when several are present");
    // The {all} default makes a bare --emulated store "all", which parseEmulatedList reads as all
    // three dongles.
    app.add_flag("--emulated{all}", common.emulated,
                 "Run against emulated dongles instead of USB; =lite,key,encryption names the ones plugged in "
                 "(all three without a list)");
    app.add_option("--emulated-record", common.emulatedRecord,
                   "The emulated burners write what they received into DIR (lite.fbl, lite-flash.bin, key.kbb)");
    app.add_option("--emulated-pace", common.emulatedPaceMs,
                   "Milliseconds each report takes on the emulated wire (default 0: as fast as possible)")
        ->check(CLI::NonNegativeNumber);
    // take_all keeps every value when the option repeats, so faults accumulate across repetitions.
    app.add_option("--emulated-fault", common.emulatedFaults, kFaultHelp)->take_all();
    app.add_flag(
        "--json", common.json,
        "One JSON object per line on standard output: {\"type\":\"line\"|\"warning\"|\"progress\"|\"result\"}");
    app.add_option("--record", common.record, "Append one JSON line per run to this traceability record");
    // PositiveNumber rejects 0, so any limit that is given is at least one millisecond.
    app.add_option("--limit-reply", common.replyLimitMs, "Milliseconds a dongle may take to answer a command")
        ->check(CLI::PositiveNumber);
    app.add_option("--limit-ready", common.readyLimitMs, "Milliseconds the burner may take to prepare the target")
        ->check(CLI::PositiveNumber);
    app.add_option("--limit-ack", common.ackLimitMs, "Milliseconds the burner may take to acknowledge 64 KiB")
        ->check(CLI::PositiveNumber);
    app.add_option("--limit-verdict", common.verdictLimitMs, "Milliseconds the burner may take for its verdict")
        ->check(CLI::PositiveNumber);
}

void addFamily(CLI::App& app, Options& options, bool speed) {
    // CLI11 rejects any other family name before familyOf sees it.
    app.add_option("--family", options.family, "Chip family")->check(CLI::IsMember({"lumen", "quartz", "helix"}));
    // Only subcommands that pass speed=true accept --speed. capture_default_str shows the field's
    // starting value in --help.
    if (speed)
        app.add_option("--speed", options.speed, "Link speed in Mbps (Lumen: 1.2 only; Quartz: 1.2 or 2)")
            ->capture_default_str()
            ->check(CLI::IsMember({"1.2", "2", "4"}));
}

void addKey(CLI::App& app, Options& options) {
    app.add_option("--key", options.key, "Code key XX-XX-XX-XX (hexadecimal)");
}

void addAreas(CLI::App& app, AreaOptions& areas) {
    auto* code = app.add_option("--code", areas.code, "Code image (.bin)");
    app.add_option("--fast-crc", areas.fastCrc, "Fast-CRC window of the Code")->check(CLI::IsMember(fastCrcEntries()));
    auto* constFile = app.add_option("--const", areas.constFile, "Const image (.bin)");
    app.add_option("--const-offset", areas.constOffset, "Const flash offset (hexadecimal, a multiple of 1000)");
    auto* config = app.add_option("--config", areas.config, "Config image (.bin)");
    app.add_option("--config-offset", areas.configOffset, "Config flash offset (hexadecimal, a multiple of 1000)");
    // Combining --kbx with --code, --const or --config is reported by CLI11 as a parse error,
    // which becomes the Usage exit code.
    app.add_option("--kbx", areas.kbx, "Take the areas from an upgrade package file instead")
        ->excludes(code)
        ->excludes(constFile)
        ->excludes(config);
    app.add_option("--capacity", areas.capacity,
                   "Flash capacity: 128KB 256KB 512KB 1MB 2MB 4MB 8MB 16MB (default 2MB)");
}

} // namespace

namespace {

// Help, version and parse errors come out of app.parse as CLI::ParseError and are turned into a
// Parsed result here.
Parsed parse(int argc, const char* const* argv) {
    Options options;
    CLI::App app{"Prepares SPI-flash images and programs target boards through the USB HID dongles.", "vizovevuz-cli"};
    app.set_version_flag("--version", versionString());
    // A positive count requires exactly that many subcommands, so a run names one.
    app.require_subcommand(1);
    app.footer(exitCodeTable());
    addCommon(app, options.common);

    auto* list = app.add_subcommand("list", "The dongles present: kind, path, ids, version");
    addCommon(*list, options.common);

    auto* flash = app.add_subcommand("flash", "Program the SPI flash through the Ridod Evozid Lite");
    addCommon(*flash, options.common);
    addFamily(*flash, options, true);
    flash->add_option("--mode", options.mode, "Operating mode M0..M7 (default M2, flash upgrade only)")
        ->check(CLI::IsMember({"M0", "M1", "M2", "M3", "M4", "M5", "M6", "M7"}));
    addKey(*flash, options);
    addAreas(*flash, options.areas);

    auto* checkBoard = app.add_subcommand("check-board", "Download the check-board loader and key");
    addCommon(*checkBoard, options.common);
    addFamily(*checkBoard, options, true);
    checkBoard->add_option("--check-board-key", options.checkBoardKey,
                           "Check-board code key XX-XX-XX-XX (default: KeelsonCheckBoard.ini here, else 5A-C3-96-E2)");

    auto* otp = app.add_subcommand("otp", "Burn the code key and user data through the Ruz Iroziz");
    addCommon(*otp, options.common);
    addFamily(*otp, options, false);
    // --mode is required for otp, while for flash it is optional.
    otp->add_option("--mode", options.mode, "Operating mode M0..M7")
        ->required()
        ->check(CLI::IsMember({"M0", "M1", "M2", "M3", "M4", "M5", "M6", "M7"}));
    addKey(*otp, options);
    auto* userData = otp->add_option("--user-data", options.userData, "User data XX-XX-XX-XX-XX-XX-XX-XX");
    otp->add_option("--user-file", options.userFile, "User data file")->excludes(userData);

    auto* encrypt = app.add_subcommand("encrypt", "Encrypt the Code through the encryption dongle");
    addCommon(*encrypt, options.common);
    addFamily(*encrypt, options, false);
    encrypt->add_option("--code", options.areas.code, "Code image (.bin)")->required();
    encrypt->add_option("--fast-crc", options.areas.fastCrc, "Fast-CRC window of the Code")
        ->check(CLI::IsMember(fastCrcEntries()));
    addKey(*encrypt, options);
    encrypt->add_option("-o,--output", options.output, "The encrypted code bin")->required();

    auto* exportCommand = app.add_subcommand("export", "Write the areas as kbx, flash-bin, hex or code-bin");
    addCommon(*exportCommand, options.common);
    // The positional format word passes through CheckedTransformer, which maps it straight to
    // ExportKind and rejects any other word.
    exportCommand->add_option("format", options.exportKind, "kbx | flash-bin | hex | code-bin")
        ->required()
        ->transform(CLI::CheckedTransformer(std::map<std::string, ExportKind>{{"kbx", ExportKind::Kbx},
                                                                              {"flash-bin", ExportKind::FlashBin},
                                                                              {"hex", ExportKind::Hex},
                                                                              {"code-bin", ExportKind::CodeBin}}));
    exportCommand->add_option("-o,--output", options.output, "The file to write")->required();
    addFamily(*exportCommand, options, false);
    addAreas(*exportCommand, options.areas);

    auto* import = app.add_subcommand("import", "Show the areas an upgrade package file holds");
    addCommon(*import, options.common);
    import->add_option("file", options.importFile, "The upgrade package file (.kbx)")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        // app.exit prints the help, version or error text and returns its code. 0 passes through;
        // any other code becomes Usage (2).
        return {std::nullopt, code == 0 ? 0 : int(ExitCode::Usage)};
    }
    const std::pair<CLI::App*, Command> commands[] = {
        {list, Command::List},    {flash, Command::Flash},     {checkBoard, Command::CheckBoard},
        {otp, Command::Otp},      {encrypt, Command::Encrypt}, {exportCommand, Command::Export},
        {import, Command::Import}};
    // With exactly one subcommand required, only one entry reports parsed(), so command is set
    // once.
    for (const auto& [sub, command] : commands)
        if (sub->parsed())
            options.command = command;
    return {std::move(options), 0};
}

} // namespace

// parse handles ParseError itself; this outer catch takes the remaining CLI::Error kinds and also
// ends with Usage.
Parsed parseCommandLine(int argc, const char* const* argv) {
    try {
        return parse(argc, argv);
    } catch (const CLI::Error& error) {
        // A mistake in the option table itself; no run can start.
        std::fprintf(stderr, "vizovevuz-cli: %s\n", error.what());
        return {std::nullopt, int(ExitCode::Usage)};
    }
}

// The inverse of the subcommand words registered in parse; Import is what the function returns
// after the switch.
std::string commandName(Command command) {
    switch (command) {
    case Command::List:
        return "list";
    case Command::Flash:
        return "flash";
    case Command::CheckBoard:
        return "check-board";
    case Command::Otp:
        return "otp";
    case Command::Encrypt:
        return "encrypt";
    case Command::Export:
        return "export";
    case Command::Import:
        break;
    }
    return "import";
}

} // namespace vz::cli
