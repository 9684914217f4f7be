// The pieces of the command line that need no subprocess: choosing among several dongles, the
// fault switches, the exit code of each outcome and the terminal's progress line.

#include "cli/dongles.h"
#include "cli/emulation.h"
#include "cli/exit_codes.h"
#include "cli/progress_line.h"

#include "link/dongle_ids.h"

#include <gtest/gtest.h>

namespace vz::cli {
namespace {

// Builds a present dongle of the kind the flash command needs, at `path` and with that kind's link
// ids; the test places two of these around one dongle of another kind.
Dongle lite(const std::string& path) {
    return {DongleKind::FlashBurnerLite, {path, link::kFlashBurnerLiteIds}};
}

// With two dongles of the wanted kind present, chooseDongle must refuse instead of picking one
// unless --device names one of them; a --device path that holds only the other kind is refused as
// well, and that refusal still lists both candidate paths.
TEST(CliDongleChoice, SeveralOfTheNeededKindAreListedInsteadOfGuessed) {
    const std::vector<Dongle> present{
        lite("/dev/hidraw1"), {DongleKind::KeyBurner, {"/dev/hidraw2", {}}}, lite("/dev/hidraw3")};
    // Each case holds the --device value, the path expected to be chosen (nullopt means a refusal)
    // and the fragments the refusal text must contain.
    const struct {
        std::optional<std::string> device;
        std::optional<std::string> chosen;
        std::vector<std::string> inRefusal;
    } cases[] = {
        {std::nullopt, std::nullopt, {"Several Ridod Evozid Lite", "/dev/hidraw1", "/dev/hidraw3", "--device"}},
        {"/dev/hidraw3", "/dev/hidraw3", {}},
        {"/dev/hidraw2", std::nullopt, {"No Ridod Evozid Lite at /dev/hidraw2", "/dev/hidraw1", "/dev/hidraw3"}},
    };
    for (const auto& c : cases) {
        const DongleChoice choice = chooseDongle(present, DongleKind::FlashBurnerLite, c.device);
        // ASSERT rather than EXPECT, so a case that wrongly yields no dongle stops before
        // choice.dongle is dereferenced.
        ASSERT_EQ(choice.dongle.has_value(), c.chosen.has_value());
        if (c.chosen) {
            EXPECT_EQ(choice.dongle->device.path, *c.chosen);
        }
        // Only substrings are checked, so the wording around the listed paths may change; a case
        // that chooses a dongle has no fragments.
        for (const std::string& part : c.inRefusal)
            EXPECT_NE(choice.refusal.find(part), std::string::npos) << choice.refusal;
    }
    // Only one dongle of the other kind is present, so no --device is needed to choose it.
    EXPECT_TRUE(chooseDongle(present, DongleKind::KeyBurner, std::nullopt).dongle.has_value());
}

// The "name:number" switches take a count or milliseconds and the bare switches turn a flag on;
// deny-access lands beside the faults, not inside them.
TEST(CliFaults, EachSwitchSetsItsFault) {
    const auto request = parseFaults({"silent-from:7", "wrong-answer-from:9", "nak-forever", "ready-delay:250",
                                      "unplug-after:11", "stall-writes", "deny-access"});
    ASSERT_TRUE(request.ok());
    EXPECT_EQ(request->faults.silentFrom, 7u);
    EXPECT_EQ(request->faults.wrongAnswerFrom, 9u);
    EXPECT_TRUE(request->faults.nakForever);
    EXPECT_EQ(request->faults.readyDelay, std::chrono::milliseconds(250));
    EXPECT_EQ(request->faults.unplugAfter, 11u);
    EXPECT_TRUE(request->faults.stallWrites);
    EXPECT_TRUE(request->denyAccess);
    // A numbered switch without its number or with a non-number, a bare switch given a number, and
    // an unknown name must each fail to parse.
    for (const char* bad : {"silent-from", "silent-from:x", "stall-writes:3", "melt"})
        EXPECT_FALSE(parseFaults({bad}).ok()) << bad;
}

// Gone and TimedOut share one exit code, so a script cannot tell an unplugged burner from a silent
// one.
TEST(CliExitCodes, EachOutcomeHasItsCode) {
    using program::Outcome;
    const std::pair<Outcome, ExitCode> rows[] = {{Outcome::Success, ExitCode::Success},
                                                 {Outcome::Refused, ExitCode::Refused},
                                                 {Outcome::DongleFailed, ExitCode::DongleFailed},
                                                 {Outcome::TimedOut, ExitCode::TimedOut},
                                                 {Outcome::Gone, ExitCode::TimedOut},
                                                 {Outcome::Cancelled, ExitCode::Stopped}};
    for (const auto& [outcome, code] : rows)
        EXPECT_EQ(exitCodeOf(outcome), code);
    // Each code must appear with two spaces before it and one after, e.g. "  130 ", so a digit
    // inside a longer number or a word does not count.
    const std::string table = exitCodeTable();
    for (int code : {0, 1, 2, 3, 4, 5, 6, 130})
        EXPECT_NE(table.find("  " + std::to_string(code) + " "), std::string::npos) << code;
}

// Without a byte total the line holds only the phase and the percent; with a total it adds bytes
// done of the total, the rate and the time left.
TEST(CliProgressLine, ShowsPercentBytesRateAndTimeLeft) {
    EXPECT_EQ(progressLine({25, 0, 0, std::chrono::milliseconds(0)}), "Preparing the target  25%");
    // 512 KiB of 1 MiB in 4 s: 128 KiB/s, 4 s left.
    EXPECT_EQ(progressLine({50, 512 * 1024, 1024 * 1024, std::chrono::milliseconds(4000)}),
              " 50%  524288 / 1048576 bytes  128.0 KiB/s  0:04 left");
}

} // namespace
} // namespace vz::cli
