// The OTP download end to end against the emulated Ruz Iroziz: what it burned and recorded for
// each mode and content, the lines and progress values of the run, and the exchange's faults,
// each ending within its bound and leaving the burner usable for the next download.

#include "emulated_dongles.h"
#include "emulated_host.h"
#include "job_fakes.h"
#include "link/dongle_ids.h"
#include "program/burner_exchange.h"
#include "program/otp_job.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vz::program {
namespace {

using namespace std::chrono_literals;
using emulator::DongleKind;
using emulator::Faults;
using testing::RecordingListener;
using testing::ScriptedOtpFrontEnd;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Three 300 ms bounds handed to every BurnerExchange here, short enough that each fault row ends
// well inside the 5 s checked after its run.
constexpr BurnerLimits kShortLimits{300ms, 300ms, 300ms};
// The key as typed. kKeyBytes holds the same four values reversed, because the key goes into the
// package least significant byte first, so "A5 - 17 - C3 - 09" reaches the burner as 0x09, 0xC3,
// 0x17, 0xA5.
constexpr const char* kGoodKey = "A5 - 17 - C3 - 09";
const std::array<std::uint8_t, 4> kKeyBytes{0x09, 0xC3, 0x17, 0xA5};
// What the burner must hold for rows with the typed source. This test never sets typed text, so
// the scripted front end's own typed text must read as these bytes.
const Bytes kTypedBytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
// The line that closes every run, whether it ends in success or in failure.
const std::string kSeparator = "-----------------------------------------\n\n\n";

/// A user file of `lines` records of the reference form.
Bytes userFile(std::size_t lines) {
    // Each record is 26 bytes, so userFile(2700) gives 70200 bytes.
    const std::string line = "<11-22-33-44-55-66-77-88>\n";
    Bytes out;
    for (std::size_t i = 0; i < lines; ++i)
        out.insert(out.end(), line.begin(), line.end());
    return out;
}

// Faults with only the silence point set; reports are counted from the burner's last power-up.
Faults silentFrom(std::uint64_t report) {
    Faults faults;
    faults.silentFrom = report;
    return faults;
}

// Faults with only the wrong-answer point set, counted the same way from power-up.
Faults wrongAnswerFrom(std::uint64_t report) {
    Faults faults;
    faults.wrongAnswerFrom = report;
    return faults;
}

// A file that cannot be opened yields an empty vector, which then fails the comparison instead of
// throwing.
Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class OtpExchangeTest : public ::testing::Test {
protected:
    // Every test starts with the key burner plugged and the channel open on it. A failed open is a
    // fatal failure in SetUp, so gtest skips the test body.
    void SetUp() override { plugKeyBurner(); }

    void plugKeyBurner() {
        dongles.plug(DongleKind::KeyBurner);
        // The identity is selected before the open, so the channel opens the dongle as the key
        // burner.
        channel.selectIdentity(link::kKeyBurnerIds);
        ASSERT_TRUE(channel.OpenDongle(dongles.path(DongleKind::KeyBurner)));
    }
    emulator::BurnerEmulator& burner() { return dongles.keyBurner(); }

    /// A press as the window makes it: the package and its kind byte.
    OtpPreparation prepare(std::uint8_t mode, int source, const char* key) {
        ScriptedOtpFrontEnd frontEnd(otp);
        frontEnd.keyText = key;
        return prepareOtpDownload({mode, source}, otp, frontEnd);
    }
    // A missing kind byte is recorded as a failure, but the run still goes ahead with kind 0, so
    // one refused row does not hide the rest of the table. Each call makes a fresh exchange over
    // the shared channel and cancel flag.
    Outcome run(OtpPreparation& prepared, RecordingListener& listener) {
        EXPECT_TRUE(prepared.kindByte.has_value());
        BurnerExchange exchange(channel, listener, cancel, kShortLimits);
        return exchange.run(otpProfile(prepared.kindByte.value_or(0)), prepared.package);
    }
    // Length is set together with the data, because the preparation reads both.
    void loadFile(const Bytes& file) {
        otp.user.FileData = file;
        otp.user.Length = std::uint32_t(file.size());
    }

    emulator::EmulatedHost host;
    emulator::EmulatedDongles dongles{host};
    link::DongleChannel channel{host, {100ms, 150ms, 200ms, 10ms}};
    // Never raised in these tests, so no run ends by cancellation.
    CancelFlag cancel{false};
    OtpValues otp;
};

TEST_F(OtpExchangeTest, TheBurnerGetsTheModeUserDataAndKeyThatWereSent) {
    testing::ScratchDir dir;
    dongles.setRecordDirectory(dir.path().string());
    const Bytes smallFile = userFile(2);
    // 2700 records of 26 bytes are 70200 bytes, so the first 65536 bytes form one full block that
    // the burner must acknowledge.
    const Bytes largeFile = userFile(2700); // over 64 KiB: one acknowledged block
    struct Row {
        std::uint8_t mode;
        int source;
        const char* key;
        const Bytes* file;
        std::optional<Bytes> userData;
        bool withKey;
        const char* kindLine;
    };
    // Only rows whose source is a loaded file expect kind 0x0F. Rows without user data expect none
    // on the burner, and rows with an empty key expect no key.
    const std::vector<Row> rows = {
        {0, 0, kGoodKey, nullptr, std::nullopt, true, "0x00\n"},
        {1, 1, "", nullptr, kTypedBytes, false, "0x00\n"},
        {1, 2, "", &smallFile, smallFile, false, "0x0F\n"},
        {2, 0, "", nullptr, std::nullopt, false, "0x00\n"},
        {3, 1, kGoodKey, nullptr, kTypedBytes, true, "0x00\n"},
        {4, 0, kGoodKey, nullptr, std::nullopt, true, "0x00\n"},
        {5, 2, "", &largeFile, largeFile, false, "0x0F\n"},
        {6, 2, kGoodKey, &largeFile, largeFile, true, "0x0F\n"},
        {7, 0, kGoodKey, nullptr, std::nullopt, true, "0x00\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "M" << int(row.mode) << " source " << row.source);
        // Cleared for each row, so a file loaded for an earlier row cannot reach a later one.
        otp = {};
        if (row.file)
            loadFile(*row.file);
        OtpPreparation prepared = prepare(row.mode, row.source, row.key);
        // Copied before the run, to compare with the key.kbb that the record directory receives.
        const Bytes plain = prepared.package.Data;
        RecordingListener listener;
        // On failure, the burner's last refusal names the check it failed.
        ASSERT_EQ(run(prepared, listener), Outcome::Success) << burner().lastRefusal();

        const auto burned = burner().programmedOtp();
        ASSERT_TRUE(burned.has_value());
        EXPECT_EQ(burned->package.mode, row.mode);
        EXPECT_EQ(burned->package.userData, row.userData);
        EXPECT_EQ(burned->package.key.has_value(), row.withKey);
        if (row.withKey) {
            EXPECT_EQ(*burned->package.key, kKeyBytes);
        }
        // The kind byte the burner recorded from the exchange must match the one the preparation
        // chose.
        EXPECT_EQ(burned->fileKindByte, *prepared.kindByte);
        EXPECT_EQ(readFile(dir.path() / "key.kbb"), plain);
        const Bytes kind = readFile(dir.path() / "key.kind");
        // key.kind holds the kind byte as hex text followed by a line feed.
        EXPECT_EQ(std::string(kind.begin(), kind.end()), row.kindLine);
    }
}

TEST_F(OtpExchangeTest, LinesAndProgressOfARun) {
    otp = {};
    // Mode 3 with typed data and the key gives a 42-byte package, so the write lines show only 0
    // and the full total.
    OtpPreparation prepared = prepare(3, 1, kGoodKey);
    const std::string total = std::to_string(prepared.package.Length);
    RecordingListener listener;
    ASSERT_EQ(run(prepared, listener), Outcome::Success);
    // The handshake line comes before the listener's clear point, so it is checked apart from the
    // ordered list below.
    EXPECT_TRUE(listener.has("L:Handshake OK with Var Ivariv"));
    // The exact order after the clear: flash init with progress 5, 25 and 100, then the write from
    // 0 to the full total, the check, success and the separator.
    EXPECT_EQ(listener.afterClear(),
              (std::vector<std::string>{"L:Start to init device's flash", "L:Please wait for a moment...", "P:5",
                                        "P:25", "P:100", "L:Device's flash init ok", "L:Start to download data...",
                                        "P:0", "L:---Write 0 / " + total + " Bytes Data to Flash",
                                        "L:---Write " + total + " / " + total + " Bytes Data to Flash", "P:100",
                                        "L:Download OK, and Checking the flash data...",
                                        "L:Congratulation, download success!", "L:" + kSeparator}));
}

TEST_F(OtpExchangeTest, FaultsEndWithinTheirBoundAndTheNextDownloadWorks) {
    // One package for every row: a user file over 64 KiB in M5, so that one block is
    // acknowledged. Reports: 1 handshake, 2 "FILE", 3 "DOWN", then the data; the block's "OK"
    // answers data report 1024, the verdict the last one.
    loadFile(userFile(2700));
    // Prepared once only to learn the length; each row prepares the same package again. The length
    // is 70200 file bytes plus 21 of frame, which is 70221.
    const std::uint32_t length = prepare(5, 2, "").package.Length;
    // 1024 data reports of 64 bytes make the first 65536-byte block, so its "OK" answers report 3
    // + 1024 = 1027.
    const std::uint64_t ackReport = 3 + 1024;
    // One report per 64 bytes, rounded up: 70221 bytes need 1098 reports, so the verdict answers
    // report 1101.
    const std::uint64_t lastReport = 3 + (length + 63) / 64;
    struct Row {
        const char* name;
        Faults faults;
        Outcome outcome;
        std::vector<std::string> lines; ///< parts of lines that must be there
        std::uint64_t reportsAtMost;    ///< what the burner may have received
    };
    // The first three rows fail before any data goes out. The last two fail after the whole block
    // has gone out, or after the whole package.
    const std::vector<Row> rows = {
        {"no handshake answer", silentFrom(1), Outcome::TimedOut, {"L:Handshake NG with Var Ivariv"}, 1},
        {"wrong handshake answer", wrongAnswerFrom(1), Outcome::DongleFailed, {"L:Handshake NG with Var Ivariv"}, 1},
        {"no ready report", silentFrom(2), Outcome::TimedOut, {"did not report the target ready within"}, 2},
        {"missing acknowledgement",
         silentFrom(ackReport),
         Outcome::TimedOut,
         {"Block 1 of 1 (bytes 0 to 65535) was not acknowledged", "L:Sorry, download fail!", "P:0", "L:" + kSeparator},
         ackReport},
        {"failing verdict",
         wrongAnswerFrom(lastReport),
         Outcome::DongleFailed,
         {"L:Sorry, download fail!", "P:0", "L:" + kSeparator},
         lastReport},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Power-cycling resets the report count, so each row's fault point counts from this run's
        // handshake.
        burner().powerCycle(); // faults count reports from power-up
        burner().setFaults(row.faults);
        OtpPreparation prepared = prepare(5, 2, "");
        RecordingListener listener;
        const auto start = Clock::now();
        EXPECT_EQ(run(prepared, listener), row.outcome);
        // Each fault must end within the exchange's own bounds instead of hanging.
        EXPECT_LT(Clock::now() - start, 5s);
        for (const std::string& line : row.lines)
            EXPECT_TRUE(listener.mentions(line)) << line << "\n" << ::testing::PrintToString(listener.events);
        // No fault row may report success.
        EXPECT_FALSE(listener.mentions(burner_lines::kSuccess));
        // The exchange must stop sending once the fault shows, so the burner never gets past the
        // faulting report.
        EXPECT_LE(burner().reportsReceived(), row.reportsAtMost);
        if (listener.mentions("Sorry, download fail!")) {
            // The failure resets the bar and the program package's separator closes the run.
            const auto& events = listener.events;
            // Only the first failure line is looked at; exactly the reset bar and the separator
            // must follow it.
            const auto fail = std::find(events.begin(), events.end(), "L:Sorry, download fail!");
            EXPECT_EQ(std::vector<std::string>(fail + 1, events.end()),
                      (std::vector<std::string>{"P:0", "L:" + kSeparator}));
        }

        // The faults are cleared without a power cycle, so the next download runs on the burner
        // just as the fault left it.
        burner().setFaults({});
        RecordingListener next;
        OtpPreparation again = prepare(5, 2, "");
        EXPECT_EQ(run(again, next), Outcome::Success) << burner().lastRefusal();
        EXPECT_TRUE(next.has("L:Congratulation, download success!"));
    }
}

} // namespace
} // namespace vz::program
