// The burner exchange end to end against the emulated Ridod Evozid Lite: what it programmed, the
// lines and progress values of the edge cases, and every fault ending within its bound with its
// line and leaving the burner usable for the next download.

#include "emulated_dongles.h"
#include "emulated_host.h"
#include "emulator/fault_rows.h"
#include "formats/fixtures.h"
#include "job_fakes.h"
#include "link/dongle_ids.h"
#include "link/dongle_protocol.h"
#include "loaders.h"
#include "program/burner_exchange.h"
#include "program/code_key.h"
#include "program/sram_loader.h"
#include "program/upgrade_package.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace vz::program {
namespace {

using namespace std::chrono_literals;
using emulator::DongleKind;
using emulator::Faults;
using namespace emulator::testing;
using formats::testing::makeCode;
using formats::testing::makeDataArea;
using testing::RecordingListener;
using Clock = std::chrono::steady_clock;

// With three 300 ms bounds, every fault row in the fault test can end well under the 5 s bound
// that test checks.
constexpr BurnerLimits kShortLimits{300ms, 300ms, 300ms};

/// A package of exactly `length` bytes: the Quartz loader, then the 16-byte key record when that
/// fills it (35 898 bytes), else a Code that fills the rest.
PkgSet packageOf(std::size_t length, image::CodeArea* codeOut = nullptr) {
    const SramRecord loader = loaderRecord(res::loaderQuartz());
    KeyRecord key;
    OtpValues otp;
    storeCodeKey(*readCodeKey("12-34-56-78"), otp, key);
    // The fixed overhead is 12 + 13 + 13 + 4 = 42 bytes plus the loader. For 35898 bytes, rest
    // comes to 16, the key record's size. This implies a 35840-byte loader, which matches the
    // "35840 / 35898" line in the edge-case rows.
    const std::size_t rest = length - (12 + 13 + loader.Data.size() + 13 + 4);
    image::CodeArea code;
    UpgradeParts parts;
    parts.loader = &loader;
    // When the remainder matches the key record exactly, the package carries the key record.
    // Otherwise it carries a Code of `rest` bytes, so the total always comes to `length`.
    if (rest == key.Data.size()) {
        parts.keyRecord = &key;
    } else {
        code = makeCode(std::uint32_t(rest));
        parts.code = &code;
    }
    auto set = buildUpgradePackage(parts);
    EXPECT_TRUE(set.ok());
    // If the overhead arithmetic above stopped matching `buildUpgradePackage`, this check would
    // show it as a length mismatch.
    EXPECT_EQ(set->Length, length);
    // When the key record was used, `codeOut` receives an empty CodeArea.
    if (codeOut)
        *codeOut = code;
    return *set;
}

// Each test starts with a fresh emulated host, the Lite plugged in and the channel already open on
// it.
class BurnerExchangeTest : public ::testing::Test {
protected:
    void SetUp() override { plugLite(); }

    void plugLite() {
        dongles.plug(DongleKind::FlashBurnerLite);
        // The channel is given the Lite's identity before it opens the path.
        channel.selectIdentity(link::kFlashBurnerLiteIds);
        ASSERT_TRUE(channel.OpenDongle(dongles.path(DongleKind::FlashBurnerLite)));
    }
    emulator::BurnerEmulator& lite() { return dongles.flashBurnerLite(); }

    // Each call builds a new exchange with the shared cancel flag and the short limits. The
    // package is taken by value, so the caller's copy is not scrambled.
    Outcome run(PkgSet set, RecordingListener& listener) {
        BurnerExchange exchange(channel, listener, cancel, kShortLimits);
        return exchange.run(flashProfile(), set);
    }

    emulator::EmulatedHost host;
    emulator::EmulatedDongles dongles{host};
    link::DongleChannel channel{host, {100ms, 150ms, 200ms, 10ms}};
    CancelFlag cancel{false};
};

TEST_F(BurnerExchangeTest, ProgramsTheAreasAtTheirOffsets) {
    const SramRecord loader = loaderRecord(res::loaderQuartz());
    // This layout leaves a gap in the flash. The Code ends at 0x23456 and the const area starts at
    // 0x24000, so the bytes between them must stay 0xFF. The config ends at 0x30000 + 0x1000 =
    // 0x31000, which is the size of the flash image.
    const image::CodeArea code = makeCode(0x23456, 0x24000, 0x30000);
    const image::DataArea constArea = makeDataArea(0x5000, 0x24000, 3, image::kConstId);
    const image::DataArea config = makeDataArea(0x1000, 0x30000, 5, image::kConfigId);
    UpgradeParts parts{1200000, &loader, nullptr, &code, &constArea, &config};
    auto set = buildUpgradePackage(parts);
    ASSERT_TRUE(set.ok());
    const std::vector<std::uint8_t> plain = set->Data;

    RecordingListener listener;
    EXPECT_EQ(run(*set, listener), Outcome::Success);
    const auto programmed = lite().programmedFlash();
    ASSERT_TRUE(programmed.has_value()) << lite().lastRefusal();
    const auto flash = programmed->flashImage();
    ASSERT_EQ(flash.size(), 0x31000u);
    EXPECT_TRUE(std::equal(code.Data.begin(), code.Data.end(), flash.begin()));
    EXPECT_TRUE(std::all_of(flash.begin() + 0x23456, flash.begin() + 0x24000, [](auto b) { return b == 0xFF; }));
    EXPECT_TRUE(std::equal(constArea.Data.begin(), constArea.Data.end(), flash.begin() + 0x24000));
    EXPECT_TRUE(std::equal(config.Data.begin(), config.Data.end(), flash.begin() + 0x30000));
    EXPECT_EQ(programmed->child(0xA1)->data, loader.Data);

    // The visible log begins after the handshake.
    const auto events = listener.afterClear();
    const std::string length = std::to_string(plain.size());
    ASSERT_GE(events.size(), 6u);
    EXPECT_EQ(events[0], "L:TotalPkgLength = " + length + " bytes");
    EXPECT_EQ(events[1], "L:Start to init device's flash");
    EXPECT_EQ(events[2], "L:Please wait for a moment...");
    EXPECT_EQ(events[3], "P:0");
    EXPECT_EQ(events[events.size() - 2], "L:Congratulation, download success!");
    EXPECT_EQ(events.back(), "L:-----------------------------------------\n\n");
    EXPECT_TRUE(listener.has("L:Handshake OK with Ridod Evozid"));
}

TEST_F(BurnerExchangeTest, LinesAndProgressOfThePackageEdgeCases) {
    struct Row {
        std::size_t length;
        std::vector<std::string> expected; ///< from "Device's flash init ok" on
    };
    // The three sizes are: one package smaller than one 65536-byte block, exactly two blocks, and
    // three blocks plus 640 bytes (3 × 65536 + 640 = 197248). Write lines step in 65536-byte
    // blocks and repeat the final count. The progress values are the exact sequence the exchange
    // reports.
    const std::vector<Row> rows = {
        {35898,
         {"L:Device's flash init ok", "L:Start to download data...", "P:0",
          "L:---Write 35840 / 35898 Bytes Data to Flash", "L:---Write 35898 / 35898 Bytes Data to Flash", "P:100",
          "L:Download OK, and Checking the flash data...", "L:Congratulation, download success!",
          "L:-----------------------------------------\n\n"}},
        {131072,
         {"L:Device's flash init ok", "L:Start to download data...", "P:0",
          "L:---Write 65536 / 131072 Bytes Data to Flash", "L:---Write 131072 / 131072 Bytes Data to Flash", "P:0",
          "L:---Write 131072 / 131072 Bytes Data to Flash", "L:---Write 131072 / 131072 Bytes Data to Flash", "P:100",
          "L:Download OK, and Checking the flash data...", "L:Congratulation, download success!",
          "L:-----------------------------------------\n\n"}},
        {3 * 65536 + 640,
         {"L:Device's flash init ok", "L:Start to download data...", "P:0",
          "L:---Write 65536 / 197248 Bytes Data to Flash", "L:---Write 131072 / 197248 Bytes Data to Flash", "P:0",
          "L:---Write 196608 / 197248 Bytes Data to Flash", "P:33", "L:---Write 197248 / 197248 Bytes Data to Flash",
          "L:---Write 197248 / 197248 Bytes Data to Flash", "P:100", "L:Download OK, and Checking the flash data...",
          "L:Congratulation, download success!", "L:-----------------------------------------\n\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        RecordingListener listener;
        ASSERT_EQ(run(packageOf(row.length), listener), Outcome::Success) << lite().lastRefusal();
        auto events = listener.afterClear();
        const auto start = std::find(events.begin(), events.end(), "L:Device's flash init ok");
        ASSERT_NE(start, events.end());
        EXPECT_EQ(std::vector<std::string>(start, events.end()), row.expected);
        // The ready wait moves the bar between the two phases.
        EXPECT_EQ(std::vector<std::string>(start - 2, start), (std::vector<std::string>{"P:25", "P:100"}));
    }
}

// Here the exchange gets `set` itself, so its data ends up scrambled. The run still succeeds, so
// the burner must have received the plain package, and scrambling again restores it.
TEST_F(BurnerExchangeTest, TheScrambleIsItsOwnInverseAndTheBurnerReceivesThePlainPackage) {
    PkgSet set = packageOf(35898);
    const auto plain = set.Data;
    RecordingListener listener;
    BurnerExchange exchange(channel, listener, cancel, kShortLimits);
    ASSERT_EQ(exchange.run(flashProfile(), set), Outcome::Success);
    EXPECT_NE(set.Data, plain); // scrambled in place
    link::protocol::scramble(set.Data);
    EXPECT_EQ(set.Data, plain);
}

TEST_F(BurnerExchangeTest, AnIllegalTransferKindOnlySaysSo) {
    PkgSet set = packageOf(35898);
    RecordingListener listener;
    BurnerExchange exchange(channel, listener, cancel, kShortLimits);
    // Transfer kind 2 is refused before any report reaches the burner, and the only event is the
    // one line.
    EXPECT_EQ(exchange.transfer(set, 2), Outcome::Refused);
    EXPECT_EQ(listener.events, std::vector<std::string>{"L:Illegal Download Command!"});
    EXPECT_EQ(lite().reportsReceived(), 0u);
}

TEST_F(BurnerExchangeTest, FaultsEndWithinTheirBoundAndTheNextDownloadWorks) {
    // Reports of a 131072-byte download: 1 handshake, 2 FILE, 3 DOWN, 4..1027 block 1 (its "OK"
    // answers report 1027), 1028..2051 block 2, whose last report also brings the verdict.
    // The "stopped by the user" row stops it as the data phase begins.
    struct Row {
        const char* name;
        Faults faults;
        Outcome outcome;
        const char* line; ///< part of the line that says what went wrong
        bool cancelAtData = false;
        bool replug = false;
        std::size_t length = 131072;
    };
    // For the failing verdict, 640 bytes make 10 reports of 64 bytes, so report 2051 + 10 = 2061
    // is the last one. For the unplug, reports 1 to 3 come before the data, so report 501 is data
    // report 498. The 2048 data reports are 131072 / 64.
    const std::vector<Row> rows = {
        {"no handshake answer", silentFrom(1), Outcome::TimedOut, "L:Handshake NG with Ridod Evozid"},
        {"wrong handshake answer", wrongAnswerFrom(1), Outcome::DongleFailed, "L:Handshake NG with Ridod Evozid"},
        {"no ready report", silentFrom(2), Outcome::TimedOut, "did not report the target ready within"},
        {"missing block acknowledgement", silentFrom(1027), Outcome::TimedOut,
         "Block 1 of 2 (bytes 0 to 65535) was not acknowledged by the burner within 0 s"},
        {"missing second acknowledgement", silentFrom(2051), Outcome::TimedOut,
         "Block 2 of 2 (bytes 65536 to 131071) was not acknowledged"},
        // 640 bytes more: ten reports after block 2, the last of them alone brings the verdict.
        {"failing verdict", wrongAnswerFrom(2061), Outcome::DongleFailed, "L:Sorry, download fail!", false, false,
         131072 + 640},
        {"unplugged mid-transfer", unplugAfter(500), Outcome::Gone, "did not take data report 498 of 2048", false,
         true},
        {"writes stall", stalledWrites(), Outcome::Gone, "L:Handshake NG with Ridod Evozid", false, true},
        {"stopped by the user", Faults{}, Outcome::Cancelled, "Download stopped by the user", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        lite().powerCycle(); // faults count reports from power-up
        lite().setFaults(row.faults);
        struct CancellingListener : RecordingListener {
            CancelFlag* flag = nullptr;
            void line(std::string_view text) override {
                RecordingListener::line(text);
                // Setting the flag when the start-of-download line appears stops the run just as
                // the data phase begins.
                if (flag && text == burner_lines::kStartDownload)
                    flag->store(true);
            }
        } listener;
        listener.flag = row.cancelAtData ? &cancel : nullptr;
        const auto start = Clock::now();
        EXPECT_EQ(run(packageOf(row.length), listener), row.outcome);
        // This is the bound on how long each fault may take to end the run.
        EXPECT_LT(Clock::now() - start, 5s);
        EXPECT_TRUE(listener.mentions(row.line)) << ::testing::PrintToString(listener.events);
        EXPECT_FALSE(listener.mentions(burner_lines::kSuccess));

        // Faults are cleared and the flag is reset before the next download. Rows whose fault
        // leaves the device gone are unplugged and plugged again. The following full download must
        // then succeed, which shows each fault leaves the burner usable.
        lite().setFaults({});
        cancel = false;
        if (row.replug) {
            dongles.unplug(DongleKind::FlashBurnerLite);
            plugLite();
        }
        RecordingListener next;
        EXPECT_EQ(run(packageOf(131072), next), Outcome::Success) << lite().lastRefusal();
        EXPECT_TRUE(next.has("L:Congratulation, download success!"));
    }
}

TEST_F(BurnerExchangeTest, TheEmulatedBurnerRecordsWhatItReceived) {
    testing::ScratchDir dir;
    dongles.setRecordDirectory(dir.path().string());
    image::CodeArea code;
    // With the 35840-byte loader and the 42 fixed bytes, a 40000-byte package carries a 4118-byte
    // Code, which `code` receives.
    PkgSet set = packageOf(40000, &code);
    const auto plain = set.Data;
    RecordingListener listener;
    ASSERT_EQ(run(set, listener), Outcome::Success);
    auto read = [&](const char* name) {
        std::ifstream in(dir.path() / name, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    // The record directory receives the whole plain package as "lite.fbl" and only the programmed
    // Code as "lite-flash.bin".
    EXPECT_EQ(read("lite.fbl"), plain);
    EXPECT_EQ(read("lite-flash.bin"), code.Data);
}

} // namespace
} // namespace vz::program
