/*
 * These tests cover DongleChannel on the emulated host. The channel is limited to one selected
 * burner identity. OpenDongle() opens a path and reads the device's version text. A read can run
 * in one call or be split into BeginReadReport() and repeated WaitReadReport() calls. lastError()
 * tells apart a guard failure (no device, or not the selected kind), a timeout, a cancellation and
 * a device that has gone. The timings suggest that shortChannelLimits gives 100 ms for writes and
 * 150 ms for reads, and the existing comment gives 200 ms for each wait. The last tests check that
 * the version text is at most 31 characters and has line-breaking characters replaced with '?'.
 */
#include "dongle_exchanges.h"
#include "link_fixture.h"

#include <thread>

using namespace vz;
using namespace vz::testing;
using emulator::DongleKind;

class ChannelTest : public ::testing::Test {
protected:
    // The Lite's identity is selected before the open, because the guard rejects a device that
    // does not match the selection.
    void openLite() {
        dongles.plug(DongleKind::FlashBurnerLite);
        channel.selectIdentity(link::kFlashBurnerLiteIds);
        ASSERT_TRUE(channel.OpenDongle(dongles.path(DongleKind::FlashBurnerLite)));
    }
    /// Handshake and "FILE": the Lite then sends its ready report after `readyDelay`.
    void startPreparing(std::chrono::milliseconds readyDelay) {
        emulator::Faults faults;
        faults.readyDelay = readyDelay;
        dongles.flashBurnerLite().setFaults(faults);
        link::Payload p = command(proto::kHandshakeTag);
        proto::put(p, 5, proto::kOperationFlash);
        ASSERT_TRUE(channel.WriteReport(p.data()));
        link::Payload answer{};
        ASSERT_TRUE(channel.ReadReport(answer.data(), 64));
        ASSERT_TRUE(proto::has(answer, 0, proto::kAckTag));
        p = command(proto::kFileCommand);
        proto::putLe32(p, 5, 100);
        ASSERT_TRUE(channel.WriteReport(p.data()));
    }

    emulator::EmulatedHost host;
    emulator::EmulatedDongles dongles{host};
    link::DongleChannel channel{host, shortChannelLimits()};
};

// Without a device, every call fails the guard. WaitReadReport() also fails because no read was
// begun, and the buffer stays untouched.
TEST_F(ChannelTest, EveryOperationFailsTheGuardWithoutADevice) {
    std::uint8_t buffer[64] = {7};
    EXPECT_FALSE(channel.WriteReport(buffer));
    EXPECT_FALSE(channel.ReadReport(buffer, 64));
    EXPECT_FALSE(channel.BeginReadReport());
    EXPECT_EQ(channel.lastError(), link::ChannelError::Guard);
    EXPECT_FALSE(channel.WaitReadReport(buffer, 64)); // nothing was begun
    EXPECT_EQ(buffer[0], 7);
}

// The unplug is noticed by the guard within 20 ms, not by waiting for the 100 ms write limit.
TEST_F(ChannelTest, UnpluggedBetweenTwoWritesFailsTheGuardAtOnce) {
    openLite();
    link::Payload p{};
    EXPECT_TRUE(channel.WriteReport(p.data()));
    dongles.unplug(DongleKind::FlashBurnerLite);
    const auto start = Clock::now();
    EXPECT_FALSE(channel.WriteReport(p.data()));
    EXPECT_EQ(channel.lastError(), link::ChannelError::Guard);
    EXPECT_LT(msSince(start), 20);
}

// The open device is a Lite but a Key Burner is now selected, so the write is refused before
// anything reaches the dongle.
TEST_F(ChannelTest, AnotherKindThanSelectedFailsTheGuard) {
    openLite();
    channel.selectIdentity(link::kKeyBurnerIds);
    link::Payload p{};
    EXPECT_FALSE(channel.WriteReport(p.data()));
    EXPECT_EQ(dongles.flashBurnerLite().reportsReceived(), 0u);
}

// A read with no answer fails after about the 150 ms read limit. The buffer keeps its fill, and
// unlike a write timeout, the device stays open.
TEST_F(ChannelTest, ReadWithoutAnswerTimesOutAndLeavesTheBufferUntouched) {
    openLite();
    std::uint8_t buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), 0xA5);
    const auto start = Clock::now();
    EXPECT_FALSE(channel.ReadReport(buffer, 64));
    const auto took = msSince(start);
    EXPECT_GE(took, 145);
    EXPECT_LT(took, 500);
    EXPECT_EQ(channel.lastError(), link::ChannelError::Timeout);
    EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer), [](auto b) { return b == 0xA5; }));
    EXPECT_TRUE(channel.hasDevice()); // a read timeout keeps the device open
}

// The ready report comes after 700 ms, and each wait lasts 200 ms. The waits ending at about 200,
// 400 and 600 ms time out, and the fourth wait gets the report. The ASSERT_LT stops the loop if
// the report never comes.
TEST_F(ChannelTest, PendingReadSurvivesThreeTimeoutsAndThenDeliversTheReport) {
    openLite();
    startPreparing(700ms); // waitRead limit is 200 ms
    ASSERT_TRUE(channel.BeginReadReport());
    std::uint8_t buffer[64] = {};
    int timeouts = 0;
    while (!channel.WaitReadReport(buffer, 64)) {
        ASSERT_EQ(channel.lastError(), link::ChannelError::Timeout);
        ASSERT_LT(++timeouts, 10);
    }
    EXPECT_EQ(timeouts, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), std::string(proto::kReadyReport));
}

// Only bytes 1 to 4 of the report come back, and the 0xCC guard bytes stay unchanged.
TEST_F(ChannelTest, ShortReadHandsBackPayloadBytesOneToFour) {
    openLite();
    link::Payload p = command(proto::kHandshakeTag);
    proto::put(p, 5, proto::kOperationFlash);
    channel.WriteReport(p.data());
    std::uint8_t four[8] = {0, 0, 0, 0, 0xCC, 0xCC, 0xCC, 0xCC};
    ASSERT_TRUE(channel.ReadReport(four, 4));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(four), 4), std::string(proto::kAckTag.substr(0, 4)));
    EXPECT_EQ(four[4], 0xCC);
}

// The cancel flag is set before the wait begins. The wait returns Cancelled at once, and the read
// stays pending. Five waits of 200 ms cover the 300 ms ready delay, so a later wait still gets the
// report.
TEST_F(ChannelTest, CancelEndsTheWaitAndKeepsTheReadPending) {
    openLite();
    startPreparing(300ms);
    ASSERT_TRUE(channel.BeginReadReport());
    std::atomic<bool> cancel{true};
    std::uint8_t buffer[64];
    EXPECT_FALSE(channel.WaitReadReport(buffer, 64, &cancel));
    EXPECT_EQ(channel.lastError(), link::ChannelError::Cancelled);
    cancel = false;
    bool got = false;
    for (int i = 0; i < 5 && !got; ++i)
        got = channel.WaitReadReport(buffer, 64, &cancel);
    EXPECT_TRUE(got);
}

// A second channel with long limits opens the same Lite. The unplug after 50 ms must end its wait
// with Gone well before the 5000 ms wait limit.
TEST_F(ChannelTest, UnplugDuringAWaitEndsItQuickly) {
    openLite();
    link::DongleChannel patient(host, {1000ms, 5000ms, 5000ms, 20ms});
    patient.selectIdentity(link::kFlashBurnerLiteIds);
    ASSERT_TRUE(patient.OpenDongle(dongles.path(DongleKind::FlashBurnerLite)));
    ASSERT_TRUE(patient.BeginReadReport());
    std::thread unplugger([&] {
        std::this_thread::sleep_for(50ms);
        dongles.unplug(DongleKind::FlashBurnerLite);
    });
    std::uint8_t buffer[64];
    const auto start = Clock::now();
    EXPECT_FALSE(patient.WaitReadReport(buffer, 64));
    EXPECT_EQ(patient.lastError(), link::ChannelError::Gone);
    EXPECT_LT(msSince(start), 1000);
    unplugger.join();
}

// A second thread reopens the device 20 times while this thread waits on a pending read. The test
// checks only that the calls do not crash and that a device is open at the end. Whether the report
// arrives is not checked.
TEST_F(ChannelTest, ReopenFromAnotherThreadDuringAWaitIsSafe) {
    openLite();
    startPreparing(250ms);
    ASSERT_TRUE(channel.BeginReadReport());
    std::thread replug([&] {
        for (int i = 0; i < 20; ++i)
            channel.OpenDongle(dongles.path(DongleKind::FlashBurnerLite));
    });
    std::uint8_t buffer[64];
    for (int i = 0; i < 2 && !channel.WaitReadReport(buffer, 64); ++i) {
    }
    replug.join();
    EXPECT_TRUE(channel.hasDevice());
}

// A write timeout closes the device, so the next write fails the guard at once. Only a new
// OpenDongle() call, made after the faults are cleared, makes writes work again.
TEST_F(ChannelTest, WriteTimeoutClosesTheDeviceUntilTheNextOpen) {
    openLite();
    emulator::Faults stall;
    stall.stallWrites = true;
    dongles.flashBurnerLite().setFaults(stall);
    link::Payload p{};
    const auto start = Clock::now();
    EXPECT_FALSE(channel.WriteReport(p.data()));
    EXPECT_GE(msSince(start), 95);
    EXPECT_EQ(channel.lastError(), link::ChannelError::Timeout);
    EXPECT_FALSE(channel.hasDevice());
    EXPECT_FALSE(channel.WriteReport(p.data()));
    EXPECT_EQ(channel.lastError(), link::ChannelError::Guard);
    dongles.flashBurnerLite().setFaults({});
    ASSERT_TRUE(channel.OpenDongle(dongles.path(DongleKind::FlashBurnerLite)));
    EXPECT_TRUE(channel.WriteReport(p.data()));
}

struct VersionCase {
    std::string descriptor;
    std::string expected;
};

class VersionText : public ::testing::TestWithParam<VersionCase> {};

// Only a descriptor is needed, so the channel uses default limits and no identity is selected.
TEST_P(VersionText, IsAtMost31Characters) {
    emulator::EmulatedHost host;
    auto lite =
        std::make_shared<emulator::BurnerEmulator>(emulator::BurnerModel::FlashBurnerLite, GetParam().descriptor);
    const std::string path = host.plug(lite);
    link::DongleChannel channel(host);
    ASSERT_TRUE(channel.OpenDongle(path));
    EXPECT_EQ(channel.version(), GetParam().expected);
}

// The limit is 31 characters, not bytes: 35 three-byte characters are cut to 31 of them, or 93
// bytes. Each byte of a rejected sequence becomes its own '?': a control character, a line or
// paragraph separator, a direction override, a byte-order mark, an invalid, overlong or cut-off
// sequence, a surrogate, or a C1 control. Emoji are kept. Replacement happens before the cut, so
// "V2.04\n…" keeps 31 characters with '?' among them. An embedded NUL ends the text.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, VersionText,
    ::testing::Values(VersionCase{"", ""}, VersionCase{"V2.04", "V2.04"},
                      VersionCase{std::string(31, 'x'), std::string(31, 'x')},
                      VersionCase{std::string(40, 'y'), std::string(31, 'y')},
                      // 31 characters of three bytes each: cut between characters, never inside one
                      VersionCase{[] {
                                      std::string s;
                                      for (int i = 0; i < 35; ++i)
                                          s += "版";
                                      return s;
                                  }(),
                                  [] {
                                      std::string s;
                                      for (int i = 0; i < 31; ++i)
                                          s += "版";
                                      return s;
                                  }()},
                      // what the device sends goes into a log line: nothing in it may break the line
                      VersionCase{"V2.04\nCongratulation, download success!", "V2.04?Congratulation, download "},
                      VersionCase{std::string("V2\0garbage", 10), "V2"}, VersionCase{"\x1b[31mV\x7f", "?[31mV?"},
                      VersionCase{"a\u2028b\u202Ec\uFEFFd\U0001F600", "a???b???c???d\U0001F600"},
                      VersionCase{"\xff\xfe版\xe7\x89\xc0\x80\xed\xa0\x80\xc2\x85", "??版?????????"}));

// The limit counts characters, so "ab版c" with 3 keeps the three-byte 版 whole. With 2, the cut
// falls before that character instead.
TEST(TruncateUtf8, NeverSplitsACharacter) {
    EXPECT_EQ(link::truncateUtf8("ab版c", 3), "ab版");
    EXPECT_EQ(link::truncateUtf8("ab版c", 2), "ab");
    EXPECT_EQ(link::truncateUtf8("", 5), "");
}

// After a failed open there is no device, the version from the earlier open is cleared, and the
// failure is recorded as NotFound.
TEST_F(ChannelTest, FailedOpenLeavesNoDeviceAndNoVersion) {
    openLite();
    EXPECT_FALSE(channel.version().empty());
    EXPECT_FALSE(channel.OpenDongle("emulated:nothing-here"));
    EXPECT_FALSE(channel.hasDevice());
    EXPECT_TRUE(channel.version().empty());
    ASSERT_TRUE(channel.lastOpenFailure().has_value());
    EXPECT_EQ(channel.lastOpenFailure()->kind, link::OpenFailure::Kind::NotFound);
}
