// Hostile devices against both exchanges: answers of random content and length from every
// step on, random reports slipped in between the dongle's answers, and a burner whose version
// text is 4 KiB of random bytes. Whatever comes, the run ends within its bound with a line that
// says so, and it reports success only when the dongle really received what was sent.

#include "emulated_dongles.h"
#include "emulated_host.h"
#include "formats/fixtures.h"
#include "hostile_host.h"
#include "job_fakes.h"
#include "link/dongle_ids.h"
#include "loaders.h"
#include "program/burner_exchange.h"
#include "program/encryption_fixture.h"
#include "program/sram_loader.h"
#include "program/upgrade_package.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vz::testing {
namespace {

using namespace std::chrono_literals;
using emulator::DongleKind;
using program::Outcome;
using Clock = std::chrono::steady_clock;

// Each row runs with seeds 1 to 4, so every kind of hostility is tried with four random sequences.
constexpr std::uint64_t kSeeds = 4;

// A row may end in success only where mayEndWell is set, and it must succeed where endsWell is
// set.
struct Row {
    const char* name;
    Hostility hostility;
    std::uint64_t from;    ///< the first report whose answers are hostile (0: from before the first)
    bool mayEndWell;       ///< random reports slipped in may miss every answer the exchange looks at
    bool endsWell = false; ///< the device turns hostile only after the last answer
};

// A 131,712-byte download: handshake 1, "FILE" 2, "DOWN" 3, 2,058 data reports, "OK" after
// reports 1027 and 2051, the verdict after 2061.
const std::vector<Row> kBurnerRows{
    {"random from the handshake on", Hostility::RandomAnswers, 0, false},
    {"random from the ready report on", Hostility::RandomAnswers, 1, false},
    {"random from the first block on", Hostility::RandomAnswers, 3, false},
    {"random from the second block on", Hostility::RandomAnswers, 1500, false},
    {"random verdict", Hostility::RandomAnswers, 2061, false},
    {"random after the end", Hostility::RandomAnswers, 2062, true, true},
    {"unsolicited from the start", Hostility::Unsolicited, 0, true},
    {"unsolicited during the data", Hostility::Unsolicited, 100, true},
};

program::PkgSet downloadPackage(image::CodeArea& code) {
    // Built once and shared by every call; the package keeps a pointer to it.
    static const program::SramRecord loader = program::loaderRecord(res::loaderQuartz());
    // The Code is sized so the whole package comes to 131,712 bytes, the size whose report
    // numbering the rows assume. 131712 - 35882 gives 95,830 bytes of Code.
    code = formats::testing::makeCode(131712 - (12 + 13 + 35840 + 13 + 4));
    program::UpgradeParts parts;
    parts.loader = &loader;
    // The package takes the address of the caller's CodeArea, which outlives this call.
    parts.code = &code;
    auto set = program::buildUpgradePackage(parts);
    EXPECT_TRUE(set.ok());
    return *set;
}

TEST(HostileDevices, TheBurnerExchangeNeverReportsAFalseSuccess) {
    const program::BurnerLimits limits{200ms, 200ms, 200ms};
    const link::ChannelLimits channelLimits{50ms, 100ms, 100ms, 5ms};
    for (const Row& row : kBurnerRows) {
        for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
            SCOPED_TRACE(std::string(row.name) + ", seed " + std::to_string(seed));
            emulator::EmulatedHost inner;
            emulator::EmulatedDongles dongles(inner);
            // The emulator writes what it received to lite.fbl in this scratch directory, and a
            // success is checked against that file.
            program::testing::ScratchDir record;
            dongles.setRecordDirectory(record.path().string());
            dongles.plug(DongleKind::FlashBurnerLite);
            // The hostile host wraps the real emulated host. From report row.from on, it turns the
            // answers hostile in the row's way, driven by the seed.
            HostileHost host(inner, row.hostility, row.from, seed);
            link::DongleChannel channel(host, channelLimits);
            channel.selectIdentity(link::kFlashBurnerLiteIds);
            ASSERT_TRUE(channel.OpenDongle(dongles.path(DongleKind::FlashBurnerLite)));

            image::CodeArea code;
            program::PkgSet set = downloadPackage(code);
            // A copy of the package bytes, taken before the run, is the expected content of the
            // recorded file.
            const auto plain = set.Data;
            program::testing::RecordingListener listener;
            program::CancelFlag cancel{false};
            program::BurnerExchange exchange(channel, listener, cancel, limits);
            const auto start = Clock::now();
            const Outcome outcome = exchange.run(program::flashProfile(), set);
            if (row.endsWell) {
                EXPECT_EQ(outcome, Outcome::Success);
            }
            // The bound allows one channel read, the ready wait, three block acknowledgements and
            // the verdict wait, plus 2 s of slack.
            EXPECT_LT(Clock::now() - start,
                      channelLimits.read + limits.ready + 3 * limits.blockAck + limits.verdict + 2s);

            // A success counts only if the row allows one, the burner saw exactly one good
            // verdict, and it recorded the package byte for byte.
            if (outcome == Outcome::Success) {
                EXPECT_TRUE(row.mayEndWell);
                EXPECT_EQ(dongles.flashBurnerLite().verdictsGood(), 1u);
                std::ifstream in(record.path() / "lite.fbl", std::ios::binary);
                EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), plain);
            } else {
                // A failure must not show the success line and must show at least one of the
                // failure or warning lines.
                EXPECT_FALSE(listener.mentions(program::burner_lines::kSuccess));
                EXPECT_TRUE(listener.mentions("Handshake NG") || listener.mentions("【Warning】") ||
                            listener.mentions(program::burner_lines::kFail))
                    << ::testing::PrintToString(listener.events);
            }
        }
    }
}

TEST(HostileDevices, AGoodVerdictBeforeTheLastReportIsNoVerdict) {
    // The last block's "OK" answers report 2051; the last data report is 2061.
    const program::BurnerLimits limits{200ms, 200ms, 200ms};
    struct Case {
        std::uint64_t forgedAfter;
        bool verdictFails; ///< the burner's own verdict
        Outcome outcome;
    };
    // A forged good verdict after report 2052 or 2060 does not decide the run. The outcome follows
    // the burner's real verdict, which answers report 2061 and is made to fail with
    // wrongAnswerFrom.
    for (const Case& c : {Case{2052, true, Outcome::DongleFailed}, Case{2060, true, Outcome::DongleFailed},
                          Case{2060, false, Outcome::Success}}) {
        SCOPED_TRACE("forged after report " + std::to_string(c.forgedAfter) +
                     (c.verdictFails ? ", failing verdict" : ", good verdict"));
        emulator::EmulatedHost inner;
        emulator::EmulatedDongles dongles(inner);
        dongles.plug(DongleKind::FlashBurnerLite);
        if (c.verdictFails) {
            emulator::Faults faults;
            faults.wrongAnswerFrom = 2061;
            dongles.flashBurnerLite().setFaults(faults);
        }
        HostileHost host(inner, Hostility::EarlyVerdict, c.forgedAfter, 1);
        link::DongleChannel channel(host, {50ms, 100ms, 100ms, 5ms});
        channel.selectIdentity(link::kFlashBurnerLiteIds);
        ASSERT_TRUE(channel.OpenDongle(dongles.path(DongleKind::FlashBurnerLite)));

        image::CodeArea code;
        program::PkgSet set = downloadPackage(code);
        program::testing::RecordingListener listener;
        program::CancelFlag cancel{false};
        program::BurnerExchange exchange(channel, listener, cancel, limits);
        EXPECT_EQ(exchange.run(program::flashProfile(), set), c.outcome);
        // All 2061 reports are still written, so the exchange did not stop at the forged verdict.
        EXPECT_EQ(host.written(), 2061u);
        EXPECT_EQ(listener.mentions(program::burner_lines::kSuccess), c.outcome == Outcome::Success);
    }
}

TEST(HostileDevices, TheEncryptionRunNeverReportsAFalseSuccess) {
    // 5,900 bytes: "WK" 1, "WF" 2, 100 "WD", 3 "IS", 100 "RD", 6 "WD", 3 "IS", 6 "RD", "WE" 221.
    const std::vector<Row> rows{
        {"random from the key on", Hostility::RandomAnswers, 0, false},
        {"random from the first piece on", Hostility::RandomAnswers, 2, false},
        {"random from the polls on", Hostility::RandomAnswers, 102, false},
        {"random from the reads on", Hostility::RandomAnswers, 150, false},
        {"random CRC answer", Hostility::RandomAnswers, 221, false},
        {"random after the end", Hostility::RandomAnswers, 222, true, true},
        {"unsolicited from the start", Hostility::Unsolicited, 0, true},
        {"unsolicited from the reads on", Hostility::Unsolicited, 110, true},
    };
    // Built once and shared by every row and seed, since the encryption only reads it.
    const Bytes plain = makeCode(5900);
    for (const Row& row : rows) {
        for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
            SCOPED_TRACE(std::string(row.name) + ", seed " + std::to_string(seed));
            emulator::EmulatedHost inner;
            emulator::EmulatedDongles dongles(inner);
            dongles.plug(DongleKind::Encryption);
            HostileHost host(inner, row.hostility, row.from, seed);
            link::CHid hid(host, link::CHidLimits{20ms, 40ms});
            ASSERT_TRUE(hid.Connect());
            RecordingListener listener;
            program::CancelFlag cancel{false};
            // The time bound below allows twice limits.blockBusy plus 2 s.
            const program::EncryptionLimits limits{0ms, 0ms, 300ms};
            program::EncryptionRun run(hid, inputFor(plain), limits, listener, cancel);
            const auto start = Clock::now();
            const auto result = run.run();
            if (row.endsWell) {
                EXPECT_EQ(result.outcome, Outcome::Success);
            }
            EXPECT_LT(Clock::now() - start, limits.blockBusy * 2 + 2s);

            const auto lines = listener.lines();
            ASSERT_FALSE(lines.empty());
            if (result.outcome == Outcome::Success) {
                EXPECT_TRUE(row.mayEndWell);
                // A success must mean the dongle really received the plain Code and the returned
                // image is its full encryption.
                EXPECT_EQ(dongles.encryptionDongle().plainCode(), plain);
                EXPECT_EQ(result.code, expectedEncryptedImage(plain, 0x12345678, 1, 5900));
            } else {
                // A failure returns no image and ends on the interrupt line.
                EXPECT_TRUE(result.code.empty());
                EXPECT_EQ(lines.back(), program::kEncryptionInterrupted);
            }
        }
    }
}

TEST(HostileDevices, AVersionOfFourKilobytesOfRandomBytesIsShownCutAndPrintable) {
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        emulator::EmulatedHost host;
        const std::string path = host.plug(
            std::make_shared<emulator::BurnerEmulator>(emulator::BurnerModel::FlashBurnerLite, randomText(4096, seed)));
        link::DongleChannel channel(host);
        ASSERT_TRUE(channel.OpenDongle(path));
        const std::string version = channel.version();
        // The cut counts characters, and a UTF-8 character takes at most 4 bytes, so the text is
        // bounded at 4 * kMaxVersionChars bytes.
        EXPECT_LE(version.size(), 4 * link::DongleChannel::kMaxVersionChars);
        // Cutting again must change nothing, so the version is already within the limit.
        EXPECT_EQ(link::truncateUtf8(version, link::DongleChannel::kMaxVersionChars), version);
        for (const char c : version)
            EXPECT_FALSE(std::uint8_t(c) < 0x20 || c == 0x7F) << int(c);
        // versionText must leave the text unchanged, so the shown version is already in the form
        // the log uses.
        EXPECT_EQ(link::versionText(version), version); // already as the log may show it
    }
}

} // namespace
} // namespace vz::testing
