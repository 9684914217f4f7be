#pragma once
// Everything the command line asks for, as plain values. command_line.cpp fills these from the
// arguments; the runs read them. A value is "given" when its optional is set.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vz::cli {

enum class Command { List, Flash, CheckBoard, Otp, Encrypt, Export, Import };

enum class ExportKind { Kbx, FlashBin, Hex, CodeBin };

/// Options every subcommand takes.
struct CommonOptions {
    std::optional<std::string> device;         ///< --device PATH
    std::optional<std::string> emulated;       ///< --emulated[=lite,key,encryption]: the names
    std::optional<std::string> emulatedRecord; ///< --emulated-record DIR
    int emulatedPaceMs = 0;                    ///< --emulated-pace MS
    std::vector<std::string> emulatedFaults;   ///< --emulated-fault KIND[:N]
    bool json = false;                         ///< --json
    std::optional<std::string> record;         ///< --record FILE
    std::optional<int> replyLimitMs;           ///< --limit-reply MS
    std::optional<int> readyLimitMs;           ///< --limit-ready MS
    std::optional<int> ackLimitMs;             ///< --limit-ack MS
    std::optional<int> verdictLimitMs;         ///< --limit-verdict MS
};

/// The Code, Const and Config inputs of flash and export.
struct AreaOptions {
    std::optional<std::string> code;
    std::optional<std::string> fastCrc;
    std::optional<std::string> constFile;
    std::optional<std::string> constOffset;
    std::optional<std::string> config;
    std::optional<std::string> configOffset;
    std::optional<std::string> kbx;
    std::optional<std::string> capacity;
};

struct Options {
    Command command = Command::List;
    CommonOptions common;
    AreaOptions areas;
    std::optional<std::string> family; ///< lumen, quartz, helix
    std::string speed = "1.2";         ///< 1.2, 2, 4
    std::optional<std::string> mode;   ///< M0..M7
    std::optional<std::string> key;
    std::optional<std::string> checkBoardKey; ///< check-board: instead of the settings file
    std::optional<std::string> userData;      ///< otp
    std::optional<std::string> userFile;      ///< otp
    ExportKind exportKind = ExportKind::Kbx;
    std::optional<std::string> output; ///< export, encrypt: -o
    std::string importFile;
};

/// The name of a subcommand as typed ("check-board", ...).
std::string commandName(Command command);

} // namespace vz::cli
