// Happy paths of every subcommand against the emulated dongles, their bytes compared with what
// the window's core jobs give for the same inputs; --json, the record, and a stop by signal.

#include "cli_fixture.h"

#include "emulated_host.h"
#include "encryption_emulator.h"
#include "formats/intel_hex.h"
#include "formats/kbx_reader.h"
#include "program/burner_exchange.h"
#include "program/check_board_key.h"
#include "program/encryption_inputs.h"
#include "program/encryption_run.h"
#include "program/export_jobs.h"
#include "program/program_package.h"
#include "program/selection.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <set>

namespace vz::cli::testing {
namespace {

using program::ChipFamily;

// One flash run: the family and speed both as typed and as the job's values, the mode, an optional
// key, which data areas to pass, and the fast-CRC window both as typed and as its index in the
// window's list.
struct FlashCase {
    const char* family;
    ChipFamily chip;
    const char* speed;
    std::uint32_t bitsPerSecond;
    const char* mode;
    const char* key; ///< empty: none
    bool withConst;
    bool withConfig;
    const char* fastCrc;
    int fastCrcIndex;
};

// Each row uses a different family, speed, mode and fast-CRC window; only Helix runs at 4 Mbps,
// and the rows pass both, neither, or only the Const of the data areas.
constexpr FlashCase kFlashCases[] = {
    {"helix", ChipFamily::Helix, "4", 4000000, "M2", "", true, true, "All", 0},
    {"lumen", ChipFamily::Lumen, "1.2", 1200000, "M4", "12-34-56-78", false, false, "4KB", 1},
    {"quartz", ChipFamily::Quartz, "2", 2000000, "M6", "A1-B2-C3-D4", true, false, "64KB", 3},
};

// The emulated lite burner records the package it receives in rec/lite.fbl; the window's package
// is then built from the same files and settings, and the two must be byte for byte equal.
TEST_F(CliTest, FlashSendsTheWindowsPackageAndReportsEachStepInJson) {
    for (const FlashCase& c : kFlashCases) {
        SCOPED_TRACE(c.family);
        std::vector<std::string> args{"flash",      "--emulated=lite", "--emulated-record",
                                      path("rec"),  "--family",        c.family,
                                      "--speed",    c.speed,           "--mode",
                                      c.mode,       "--code",          path("code.bin"),
                                      "--fast-crc", c.fastCrc,         "--json"};
        // An empty key string leaves --key out.
        if (*c.key)
            args.insert(args.end(), {"--key", c.key});
        if (c.withConst)
            args.insert(args.end(), {"--const", path("const.bin")});
        if (c.withConfig)
            args.insert(args.end(), {"--config", path("config.bin")});
        const RunResult result = run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err << result.out;

        // Loaded with the same fast-CRC index that the --fast-crc text selects, so both packages
        // carry the same fast CRC.
        WindowAreas areas = loadAsWindow(c.withConst, c.withConfig, c.fastCrcIndex);
        program::FlashJob job;
        job.family = c.chip;
        job.linkSpeed = c.bitsPerSecond;
        job.fourMbps = c.bitsPerSecond == 4000000;
        // The mode number is taken from the second character of the text, e.g. "M4" gives 4; this
        // holds only for single-digit modes.
        job.mode = std::uint8_t(c.mode[1] - '0');
        job.capacity = image::flashCapacity(image::kDefaultCapacityIndex);
        // These are the window's offset texts, matching kConstOffset and kConfigOffset that the
        // fixture's Code header expects.
        job.constOffsetText = "20000";
        job.configOffsetText = "30000";
        program::SramRecord loader;
        // The front end reads the same key text as --key, so the key record stored into the
        // package matches the command line's.
        RecordingFrontEnd frontEnd(c.key);
        const auto expected = program::prepareFlashDownload(
            job, {areas.code, areas.constArea, areas.config, loader, frontEnd.keyRecord}, frontEnd);
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(read("rec/lite.fbl"), expected->Data);

        // std::includes on two sorted sets checks that every type seen is one of the four, not
        // that each of them appears.
        const auto lines = jsonLines(result.out);
        std::set<std::string> types;
        for (const auto& line : lines)
            types.insert(line.at("type").get<std::string>());
        EXPECT_TRUE(std::includes(std::set<std::string>{"line", "warning", "progress", "result"}.begin(),
                                  std::set<std::string>{"line", "warning", "progress", "result"}.end(), types.begin(),
                                  types.end()));
        EXPECT_EQ(lines.back().at("type"), "result");
        EXPECT_EQ(lines.back().at("verdict"), "success");
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const nlohmann::json& line) {
            return line.value("text", "") == program::burner_lines::kSuccess;
        }));
        // At least one progress line must report the full package length as bytes sent, so the
        // transfer ran to its end.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const nlohmann::json& line) {
            return line.at("type") == "progress" && line.value("bytes", 0u) == expected->Length;
        }));
    }
}

// The key comes from --check-board-key first, then from the CheckBoardCodeKey line of the settings
// file in the working directory, and otherwise from the default key.
TEST_F(CliTest, CheckBoardTakesTheKeyOfTheOptionOrOfTheSettingsFile) {
    const struct {
        const char* option; ///< empty: the settings file decides
        const char* settings;
        const char* expectedKey;
    } cases[] = {{"11-22-33-44", "", "11-22-33-44"},
                 {"", "CheckBoardCodeKey=55-66-77-88\n", "55-66-77-88"},
                 {"", "", program::kDefaultCheckBoardCodeKey}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expectedKey);
        // Removed before each case so an earlier case's settings file cannot decide a later one;
        // the child runs in dir, where this file is looked for.
        fs::remove(dir / program::kCheckBoardSettingsFileName);
        if (*c.settings)
            write(program::kCheckBoardSettingsFileName, Bytes(c.settings, c.settings + std::strlen(c.settings)));
        std::vector<std::string> args{"check-board", "--emulated", "--emulated-record", path("rec"),
                                      "--family",    "quartz",     "--speed",           "2"};
        if (*c.option)
            args.insert(args.end(), {"--check-board-key", c.option});
        const RunResult result = run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;

        program::SramRecord loader;
        RecordingFrontEnd frontEnd;
        program::KeyRecord key;
        // The callback stores the key each case expects, so comparing the recorded package shows
        // which key the command line picked.
        const auto expected =
            program::prepareCheckBoardDownload(ChipFamily::Quartz, 2000000, dir, loader, key, frontEnd, [&] {
                program::OtpValues otp;
                program::storeCodeKey(*program::readCheckBoardCodeKey(c.expectedKey), otp, key);
                return true;
            });
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(read("rec/lite.fbl"), expected->Data);
    }
}

// Each export format is built from the same three areas by the window's functions and compared
// with what the command line writes to "out" for that format.
TEST_F(CliTest, ExportsWriteTheWindowsBytes) {
    WindowAreas areas = loadAsWindow(true, true);
    const program::ExportAreas view{areas.code, areas.constArea, areas.config};
    const std::uint32_t capacity = image::flashCapacity(image::kDefaultCapacityIndex);
    RecordingFrontEnd frontEnd;

    formats::UpgradeFileTable table;
    ASSERT_TRUE(
        program::prepareUpgradeFile(view, capacity, program::familyDataBlock(ChipFamily::Lumen), table, frontEnd));
    const auto flashBin = program::prepareFlashBin(view, capacity, frontEnd);
    ASSERT_TRUE(flashBin.has_value());
    ASSERT_TRUE(formats::writeFlashHexFile(dir / "expected.hex", areas.code, areas.constArea, areas.config).ok());
    const auto codeBin = program::prepareCodeBin(areas.code, capacity, frontEnd);
    ASSERT_TRUE(codeBin.has_value());

    const struct {
        const char* format;
        Bytes expected;
    } cases[] = {{"kbx", table.file},
                 {"flash-bin", *flashBin},
                 {"hex", read("expected.hex")},
                 {"code-bin", Bytes(codeBin->begin(), codeBin->end())}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const RunResult result = run({"export", c.format, "-o", path("out"), "--family", "lumen", "--code",
                                      path("code.bin"), "--const", path("const.bin"), "--config", path("config.bin")});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // "out" is rewritten by each case and read right after that case's own run.
        EXPECT_EQ(read("out"), c.expected);
    }
}

// Exports Code and Const with a 32KB fast-CRC window and imports the package back. The areas shown
// must match the library's own import of it, and flashing the package must program the same flash
// as the loose files do.
TEST_F(CliTest, ImportShowsTheAreasOfAnExportedPackageAndFeedsAFlash) {
    ASSERT_EQ(run({"export", "kbx", "-o", path("areas.kbx"), "--family", "helix", "--code", path("code.bin"), "--const",
                   path("const.bin"), "--fast-crc", "32KB"})
                  .exitCode,
              0);
    const RunResult result = run({"import", path("areas.kbx"), "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The last JSON line carries the areas.
    const nlohmann::json areas = jsonLines(result.out).back().at("areas");

    image::CodeArea code;
    image::DataArea constArea, config;
    formats::UpgradeFileTable table;
    formats::KbxImportListener quiet;
    ASSERT_EQ(formats::importUpgradeFile(read("areas.kbx"), table, code, constArea, config, quiet),
              formats::KbxImportEnd::Complete);
    EXPECT_EQ(areas.at("code").at("size"), code.length24());
    EXPECT_EQ(areas.at("code").at("crc"), code.Crc);
    // fastLength is the chosen window in bytes: 32KB gives 32 * 1024 = 32768.
    EXPECT_EQ(areas.at("code").at("fastLength"), 32u * 1024);
    EXPECT_EQ(areas.at("code").at("fastCrc"), code.FastCrc);
    EXPECT_EQ(areas.at("code").at("encrypted"), false);
    EXPECT_EQ(areas.at("const").at("offset"), kConstOffset);
    EXPECT_EQ(areas.at("const").at("crc"), constArea.Crc);
    // No Config was exported, so the import shows none.
    EXPECT_FALSE(areas.contains("config"));

    // The package programs the same flash as the files it was made from.
    ASSERT_EQ(
        run({"flash", "--emulated", "--emulated-record", path("rec"), "--family", "helix", "--kbx", path("areas.kbx")})
            .exitCode,
        0);
    // Both flashes write rec/lite-flash.bin, so it is read between the two runs to compare them.
    const Bytes fromPackage = read("rec/lite-flash.bin");
    ASSERT_EQ(run({"flash", "--emulated", "--emulated-record", path("rec"), "--family", "helix", "--code",
                   path("code.bin"), "--const", path("const.bin"), "--fast-crc", "32KB"})
                  .exitCode,
              0);
    EXPECT_EQ(read("rec/lite-flash.bin"), fromPackage);
}

// With lite and encryption emulated, list shows exactly these two, in that order.
TEST_F(CliTest, ListShowsEachEmulatedDongle) {
    const RunResult result = run({"list", "--emulated=lite,encryption", "--json"});
    ASSERT_EQ(result.exitCode, 0);
    const nlohmann::json dongles = jsonLines(result.out).back().at("dongles");
    ASSERT_EQ(dongles.size(), 2u);
    EXPECT_EQ(dongles[0].at("kind"), "lite");
    EXPECT_EQ(dongles[0].at("version"), "VZ-LITE 2.04");
    EXPECT_EQ(dongles[1].at("kind"), "encryption");
}

// Two runs append to one record file: one that succeeds and one refused with exit code 3. The
// record keeps a key id derived from the key, never the key itself.
TEST_F(CliTest, TheRecordHoldsOneLinePerRunWithTheKeyIdButNeverTheKey) {
    const std::string key = "5A-C3-96-E2";
    ASSERT_EQ(run({"flash", "--emulated", "--family", "helix", "--mode", "M4", "--key", key, "--code", path("code.bin"),
                   "--record", path("units.jsonl")})
                  .exitCode,
              0);
    EXPECT_EQ(run({"flash", "--emulated", "--family", "helix", "--mode", "M4", "--key", "00-00-00-00", "--code",
                   path("code.bin"), "--record", path("units.jsonl")})
                  .exitCode,
              3);
    const Bytes text = read("units.jsonl");
    const std::string record(text.begin(), text.end());
    // The key must appear in neither its undashed nor its dashed form.
    EXPECT_EQ(record.find("5AC396E2"), std::string::npos);
    EXPECT_EQ(record.find(key), std::string::npos);
    const auto lines = jsonLines(record);
    ASSERT_EQ(lines.size(), 2u);

    WindowAreas areas = loadAsWindow(false, false);
    const nlohmann::json& good = lines[0];
    // time, version and durationMs differ from run to run, so only their presence is checked.
    for (const char* field : {"time", "version", "durationMs"})
        EXPECT_TRUE(good.contains(field)) << field;
    EXPECT_EQ(good.at("operation"), "flash");
    EXPECT_EQ(good.at("dongle").at("kind"), "lite");
    EXPECT_EQ(good.at("dongle").at("version"), "VZ-LITE 2.04");
    EXPECT_EQ(good.at("family"), "helix");
    // No --speed is given, so the expected value is the speed the command line uses when the
    // option is absent.
    EXPECT_EQ(good.at("speed"), 1200000);
    EXPECT_EQ(good.at("mode"), "M4");
    // The key id is what readCodeKey derives from the key text.
    EXPECT_EQ(good.at("keyId"), program::readCodeKey(key)->keyId);
    EXPECT_EQ(good.at("areas").at("code").at("crc"), areas.code.Crc);
    // The package holds more than the Code area alone, so its length exceeds the 24-bit Code
    // length.
    EXPECT_GT(good.at("package").at("length").get<std::uint32_t>(), areas.code.length24());
    EXPECT_EQ(good.at("verdict"), "success");
    EXPECT_EQ(good.at("exitCode"), 0);
    EXPECT_EQ(lines[1].at("verdict"), "refused");
    EXPECT_EQ(lines[1].at("exitCode"), 3);
    // The refused run records a null dongle path.
    EXPECT_TRUE(lines[1].at("dongle").at("path").is_null());
}

// A paced flash gets a signal mid-transfer. The exit code must be 128 + signal (SIGINT 2 gives
// 130, SIGTERM 15 gives 143), the verdict "stopped", and the output must hold the stop line but
// never the success line.
TEST_F(CliTest, ASignalStopsTheDownloadAtOnceAndNeverReportsSuccess) {
    const struct {
        int signal;
        int exitCode;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        // 5 ms a report: the transfer of the ~106 KB package lasts seconds.
        auto child = start({"flash", "--emulated", "--emulated-pace", "5", "--family", "helix", "--code",
                            path("code.bin"), "--json", "--record", path("stops.jsonl")});
        bool transferring = false;
        // If the output closes before any progress line with bytes, nextOutputLine returns
        // nullopt, transferring stays false and the ASSERT fails instead of waiting for ever.
        while (auto line = child->nextOutputLine()) {
            const auto json = nlohmann::json::parse(*line);
            if (json.at("type") == "progress" && json.contains("bytes")) {
                transferring = true;
                break;
            }
        }
        ASSERT_TRUE(transferring);
        child->signal(c.signal);
        // wait drains both pipes before reaping the child, so stdoutText then holds all of its
        // output.
        EXPECT_EQ(child->wait(), c.exitCode);
        const auto lines = jsonLines(child->stdoutText);
        EXPECT_EQ(lines.back().at("verdict"), "stopped");
        EXPECT_NE(child->stdoutText.find(program::burner_lines::kStopped), std::string::npos);
        EXPECT_EQ(child->stdoutText.find(program::burner_lines::kSuccess), std::string::npos);
    }
    // Both stopped runs append to stops.jsonl, one line each with its own exit code.
    const Bytes record = read("stops.jsonl");
    const auto lines = jsonLines(std::string(record.begin(), record.end()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].at("exitCode"), 130);
    EXPECT_EQ(lines[1].at("exitCode"), 143);
}

// The OTP run records the package it sent in rec/key.kbb and a kind text in rec/key.kind; the
// package is rebuilt with buildProgramPackage from the same parts.
TEST_F(CliTest, OtpSendsTheProgramPackageOfTheWindowsJob) {
    // Each row: the arguments after "otp", the mode number, whether user data is typed on the
    // command line, whether a key is given, and the expected key.kind text.
    struct Row {
        std::vector<std::string> arguments;
        std::uint8_t mode;
        bool typed;
        bool key;
        const char* kind;
    };
    const std::vector<Row> rows = {
        {{"--mode", "M3", "--key", "12-34-56-78", "--user-data", "11-22-33-44-55-66-77-88"}, 3, true, true, "0x00\n"},
        {{"--mode", "M0", "--key", "12-34-56-78"}, 0, false, true, "0x00\n"},
        {{"--mode", "M1", "--user-file", "user.txt"}, 1, false, false, "0x0F\n"},
    };
    const std::string userFile = "<11-22-33-44-55-66-77-88>\n<99-AA-BB-CC-DD-EE-FF-00>\n";
    write("user.txt", Bytes(userFile.begin(), userFile.end()));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments[1]);
        // "rec" and "user.txt" are relative paths, resolved in the scratch directory because run
        // starts the child there.
        std::vector<std::string> arguments{"otp", "--emulated", "--emulated-record", "rec"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const RunResult result = run(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;

        const Bytes typed{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
        const Bytes file(userFile.begin(), userFile.end());
        program::ProgramParts parts;
        parts.mode = row.mode;
        // Typed user data is used when present; otherwise mode M1 takes the user file's whole
        // text, and the other modes carry none.
        if (row.typed)
            parts.userData = std::span<const std::uint8_t>(typed);
        else if (row.mode == 1)
            parts.userData = std::span<const std::uint8_t>(file);
        if (row.key)
            parts.key = program::keyBytes(0x12345678);
        EXPECT_EQ(read("rec/key.kbb"), program::buildProgramPackage(parts).Data);
        const Bytes kind = read("rec/key.kind");
        EXPECT_EQ(std::string(kind.begin(), kind.end()), row.kind);
    }
}

// The encrypt output is compared with an EncryptionRun made directly against an emulated
// encryption dongle; "code.bin" and "enc.bin" are relative to the scratch directory.
TEST_F(CliTest, EncryptWritesTheCodeBinTheWindowWouldExport) {
    const RunResult result = run(
        {"encrypt", "--emulated", "--family", "helix", "--code", "code.bin", "--key", "12-34-56-78", "-o", "enc.bin"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Bytes written = read("enc.bin");

    // The window's way: the same Code through the same run against the same dongle.
    const WindowAreas areas = loadAsWindow(false, false);
    emulator::EmulatedHost host;
    host.plug(std::make_shared<emulator::EncryptionEmulator>());
    link::CHid hid(host);
    ASSERT_TRUE(hid.Connect());
    program::EncryptionInput input;
    input.code = areas.code.Data;
    input.length = areas.code.length24();
    input.key = 0x12345678;
    input.family = program::familySelector(false, false, true);
    // The fast-CRC window spans the whole Code.
    input.fastCrcWindow = input.length;
    input.savedCodeHeader = program::savedCodeHeaderOf(areas.code.Data);
    struct Quiet : program::ExchangeListener {
        void line(std::string_view) override {}
        void warning(std::string_view) override {}
        void clearLog() override {}
        void progress(int) override {}
    } quiet;
    program::CancelFlag cancel{false};
    const auto expected = program::EncryptionRun(hid, std::move(input), {link::Millis(0)}, quiet, cancel).run();
    ASSERT_EQ(expected.outcome, program::Outcome::Success);
    EXPECT_EQ(written, expected.code);
    // The size is checked first so that indexing at EncryptMark stays in range.
    ASSERT_GT(written.size(), image::header::EncryptMark);
    EXPECT_EQ(written[image::header::EncryptMark], image::header::EncryptedValue);
    EXPECT_NE(written, areas.code.Data);

    // A dongle that stays busy for ever: the run ends within its bound, the output untouched.
    const RunResult busy = run({"encrypt", "--emulated", "--emulated-fault", "nak-forever", "--limit-ack", "300",
                                "--code", "code.bin", "--key", "12-34-56-78", "-o", "enc.bin"});
    // With nak-forever and a 300 ms acknowledgement limit the run ends with exit code 6, and
    // enc.bin still holds the good run's bytes, so the failed run left the output file untouched.
    EXPECT_EQ(busy.exitCode, 6) << busy.err;
    EXPECT_EQ(read("enc.bin"), written);
}

} // namespace
} // namespace vz::cli::testing
