// Every refusal with the window's text and its exit code, and a fault of each kind of the
// emulated burner with the exit code a script sees.

#include "cli_fixture.h"

#include "cli/exit_codes.h"
#include "image/layout.h"
#include "link/burner_watcher.h"
#include "program/export_jobs.h"

namespace vz::cli::testing {
namespace {

// One refusal run: a label for the trace, the command line, the exit code a script must see and a
// fragment expected on standard error.
struct RefusalCase {
    const char* name;
    std::vector<std::string> args; ///< "@x" is the scratch file x
    int exitCode;
    std::string text; ///< on standard error
};

// Texts are compared with the library's message constants, not copies, so any rewording stays
// covered. Exit code 3 marks refused inputs or modes, 4 a missing or unopenable dongle and 2 a
// malformed command line.
TEST_F(CliTest, EachRefusalPrintsItsTextAndEndsWithItsExitCode) {
    // Code plus Const, loaded the way the window loads them; the layout check at capacity index 0
    // gives the text that the "layout" case, run with --capacity 128KB, must print.
    WindowAreas areas = loadAsWindow(true, false);
    const std::string layoutRefusal =
        image::checkFlashLayout(areas.code, areas.constArea, areas.config, image::flashCapacity(0),
                                image::LayoutCaller::FlashDownload)
            .error();
    // An empty text would be found in any standard error, so the "layout" case would pass whatever
    // the run printed.
    ASSERT_FALSE(layoutRefusal.empty());
    const std::vector<RefusalCase> cases = {
        {"missing code file",
         {"flash", "--emulated", "--family", "helix", "--code", "@nothing.bin"},
         3,
         image::messages::kOpenFailed},
        {"code too small",
         {"flash", "--emulated", "--family", "helix", "--code", "@tiny.bin"},
         3,
         image::messages::kCodeSize},
        {"area too small",
         {"flash", "--emulated", "--family", "helix", "--code", "@code.bin", "--const", "@tiny.bin"},
         3,
         image::messages::kAreaSize},
        {"incomplete key",
         {"flash", "--emulated", "--family", "helix", "--mode", "M4", "--key", "12-34", "--code", "@code.bin"},
         3,
         program::kIncompleteKey},
        {"forbidden key",
         {"flash", "--emulated", "--family", "helix", "--mode", "M0", "--key", "FF-FF-FF-FF"},
         3,
         program::kForbiddenKey},
        {"key-only mode without key",
         {"flash", "--emulated", "--family", "helix", "--mode", "M7"},
         3,
         program::gate::kNoKey},
        {"user-data mode",
         {"flash", "--emulated", "--family", "helix", "--mode", "M1"},
         3,
         program::gate::kNothingToDo},
        {"flash mode without files", {"flash", "--emulated", "--family", "helix"}, 3, program::gate::kNoUpgradeFile},
        {"mode without files",
         {"flash", "--emulated", "--family", "helix", "--mode", "M3", "--code", "@code.bin"},
         3,
         "Mode M3 loads no Code, Const or Config file."},
        {"misaligned offset",
         {"flash", "--emulated", "--family", "helix", "--code", "@code.bin", "--const", "@const.bin", "--const-offset",
          "20010"},
         3,
         image::messages::kOffsetAlignment},
        {"layout",
         {"flash", "--emulated", "--family", "helix", "--code", "@code.bin", "--const", "@const.bin", "--capacity",
          "128KB"},
         3,
         layoutRefusal},
        {"fast-crc window",
         {"export", "kbx", "-o", "@out", "--code", "@short-code.bin", "--fast-crc", "64KB"},
         3,
         "FileSize is less than 64KB"},
        {"code bin without code", {"export", "code-bin", "-o", "@out"}, 3, program::kCodeBinMissing},
        {"unreadable package", {"import", "@nothing.kbx"}, 3, formats::messages::kOpenError},
        {"no burner",
         {"flash", "--emulated=key", "--family", "helix", "--code", "@code.bin"},
         4,
         link::lines::kNoneAttached},
        {"no such device",
         {"flash", "--emulated", "--device", "/dev/hidraw99", "--family", "helix", "--code", "@code.bin"},
         4,
         "No Ridod Evozid Lite at /dev/hidraw99."},
        {"no permission",
         {"flash", "--emulated", "--emulated-fault", "deny-access", "--family", "helix", "--code", "@code.bin"},
         4,
         "cannot be opened: permission denied. Install the udev rules"},
        {"speed of another family",
         {"flash", "--emulated", "--family", "lumen", "--speed", "2"},
         2,
         "--speed 2: Lumen does not run at 2 Mbps"},
        {"no family", {"check-board", "--emulated"}, 2, "check-board needs --family"},
        {"unknown fault",
         {"flash", "--emulated", "--emulated-fault", "melt", "--family", "helix"},
         2,
         "--emulated-fault: \"melt\" is not understood"},
        {"unknown option", {"flash", "--bogus"}, 2, "--bogus"},
        {"otp user data in a mode without it",
         {"otp", "--emulated", "--mode", "M2", "--user-data", "11-22-33-44-55-66-77-88"},
         3,
         "Mode M2 burns no user data."},
        {"otp mode requirement", {"otp", "--emulated", "--mode", "M0"}, 3, "Sorry, No Key data to download!"},
        {"encrypt without a key",
         {"encrypt", "--emulated", "--code", "@short-code.bin", "-o", "@enc.bin"},
         3,
         "Please input a complete key in hexadecimal!"},
    };
    // Written after the layout load and before the runs; its 40000 bytes are less than the 64KB
    // fast-CRC window the "fast-crc window" case asks for, and the "encrypt" case reuses it.
    write("short-code.bin", formats::testing::patternBytes(40000, 1));
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        // "@name" becomes the scratch path of name, so cases such as "@nothing.bin" point at files
        // that do not exist.
        for (const std::string& arg : c.args)
            args.push_back(arg.starts_with("@") ? path(arg.substr(1)) : arg);
        const RunResult result = run(args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        // Only a fragment must be found, so the command line may add context such as the file path
        // around the shared text.
        EXPECT_NE(result.err.find(c.text), std::string::npos) << result.err;
        // A refusal writes all of its text to standard error and leaves standard output empty.
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
}

// Each fault is paired with a limit short enough to end the run quickly. Silence and stalled
// writes time out, and a wrong answer to the handshake is a dongle failure, but a wrong answer
// from the fourth exchange on counts as no acknowledgement and also times out.
TEST_F(CliTest, EachFaultOfTheBurnerEndsWithItsExitCode) {
    const struct {
        const char* fault;
        std::vector<std::string> limits;
        int exitCode;
        const char* text;
    } cases[] = {
        {"silent-from:1", {"--limit-reply", "200"}, int(ExitCode::TimedOut), "Handshake NG with Ridod Evozid"},
        {"wrong-answer-from:1", {}, int(ExitCode::DongleFailed), "Handshake NG with Ridod Evozid"},
        {"ready-delay:5000", {"--limit-ready", "200"}, int(ExitCode::TimedOut), "【Warning】"},
        {"silent-from:4", {"--limit-ack", "300"}, int(ExitCode::TimedOut), "was not acknowledged by the burner"},
        {"wrong-answer-from:4", {"--limit-ack", "300"}, int(ExitCode::TimedOut), "was not acknowledged"},
        {"unplug-after:10", {}, int(ExitCode::TimedOut), "it was unplugged or stopped answering"},
        {"stall-writes", {}, int(ExitCode::TimedOut), "Handshake NG with Ridod Evozid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // The fault numbers count exchanges from 1: 1 hits the handshake and 4 the first report,
        // after the handshake, FILE and DOWN.
        std::vector<std::string> args{"flash",    "--emulated", "--emulated-fault", c.fault,
                                      "--family", "helix",      "--code",           path("code.bin")};
        args.insert(args.end(), c.limits.begin(), c.limits.end());
        const RunResult result = run(args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.text), std::string::npos) << result.err;
        // Whatever the fault, the success line must never be printed.
        EXPECT_EQ(result.err.find(program::burner_lines::kSuccess), std::string::npos);
    }
}

TEST_F(CliTest, ABadVerdictIsADongleFailure) {
    // The burner checks the package it received against the announced CRC: a package changed in
    // between is the one failure a real burner reports with its verdict. Every report but the
    // verdict is answered right, so the verdict is the first wrong answer.
    const RunResult good =
        run({"flash", "--emulated", "--family", "helix", "--code", path("code.bin"), "--record", path("r.jsonl")});
    // The good run's record gives the real package length, so the fault can be aimed at the
    // exchange that carries the verdict rather than at a guessed count.
    ASSERT_EQ(good.exitCode, 0);
    const Bytes text = read("r.jsonl");
    // The last record line belongs to this run. For example, a package of 640 bytes makes 10
    // reports, so the verdict comes at exchange 3 + 10 = 13.
    const auto length = jsonLines(std::string(text.begin(), text.end())).back().at("package").at("length");
    // handshake, FILE, DOWN, then one report per 64 bytes; the verdict answers the last one
    const std::uint64_t lastReport = 3 + (length.get<std::uint64_t>() + 63) / 64;
    const RunResult bad =
        run({"flash", "--emulated", "--emulated-fault", "wrong-answer-from:" + std::to_string(lastReport), "--family",
             "helix", "--code", path("code.bin")});
    // A wrong verdict gives DongleFailed, while the wrong answers to earlier reports in the test
    // above time out.
    EXPECT_EQ(bad.exitCode, int(ExitCode::DongleFailed)) << bad.err;
    EXPECT_NE(bad.err.find(program::burner_lines::kFail), std::string::npos);
}

} // namespace
} // namespace vz::cli::testing
