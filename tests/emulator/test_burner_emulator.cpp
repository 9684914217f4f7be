/*
 * Tests for the emulated flash, key and encryption dongles, driven through the exchange helpers.
 * Burner tests share a fixture that plugs a dongle into an emulated host and opens it on a
 * DongleChannel. They then check what the dongle programmed, its verdict counters, and which
 * DownloadResult each injected fault produces. Further tests cover the encryption round trip and
 * its cipher, the hotplug events raised when a fault unplugs a dongle, and emulators fed random
 * reports directly without any channel.
 */
#include "dongle_exchanges.h"
#include "emulated_dongles.h"
#include "link/dongle_ids.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

using namespace vz;
using namespace vz::testing;
using namespace std::chrono_literals;
using emulator::DongleKind;

class BurnerTest : public ::testing::Test {
protected:
    // The channel must be given the dongle's identity before OpenDongle. A failed ASSERT here only
    // leaves this helper, so the calling test continues.
    void open(DongleKind kind) {
        dongles.plug(kind);
        channel.selectIdentity(dongles.dongle(kind).ids());
        ASSERT_TRUE(channel.OpenDongle(dongles.path(kind)));
    }
    void setFaults(DongleKind kind, const emulator::Faults& faults) { dongles.dongle(kind).setFaults(faults); }

    emulator::EmulatedHost host;
    emulator::EmulatedDongles dongles{host};
    // The dongles object is declared after host, so it is constructed after the host it plugs
    // into. Per the Faults test, 300 ms is the channel's wait limit.
    link::DongleChannel channel{host, {100ms, 150ms, 300ms, 10ms}};
};

namespace {
Bytes code(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = std::uint8_t(i ^ (i >> 8));
    return b;
}
} // namespace

TEST_F(BurnerTest, LiteProgramsAPackageOfTwoBlocksAndAHalf) {
    open(DongleKind::FlashBurnerLite);
    const Bytes image = code(150000); // over two 64 KiB blocks: two "OK" before the verdict
    // With the 64-byte loader, the package is 12 + 77 + 150013 + 4 = 150106 bytes.
    const Bytes package = makeFbl({{0xA1, 0, code(64)}, {0xC1, 0, image}});
    ASSERT_EQ(runBurnerDownload(channel, package, proto::kOperationFlash), DownloadResult::Success);
    const auto flash = dongles.flashBurnerLite().programmedFlash();
    ASSERT_TRUE(flash.has_value());
    EXPECT_EQ(flash->flashImage(), image);
    EXPECT_EQ(dongles.flashBurnerLite().verdictsGood(), 1u);
}

TEST_F(BurnerTest, PackageOfExactlyTwoBlocksGetsBothAcknowledgements) {
    open(DongleKind::FlashBurnerLite);
    // 131043 code bytes make exactly 2048 full reports. The second acknowledgement therefore falls
    // on the very last report.
    const std::size_t codeBytes = 131072 - 12 - 13 - 4; // the package is exactly 2 x 64 KiB
    const Bytes package = makeFbl({{0xC1, 0, code(codeBytes)}});
    ASSERT_EQ(package.size(), 131072u);
    EXPECT_EQ(runBurnerDownload(channel, package, proto::kOperationFlash), DownloadResult::Success);
}

TEST_F(BurnerTest, IrozizBurnsKeyAndUserData) {
    open(DongleKind::KeyBurner);
    const Bytes user{1, 2, 3, 4, 5, 6, 7, 8}, key{0x78, 0x56, 0x34, 0x12};
    // Mode 3 with both sections, and 0x0F travels as the FILE kind byte.
    ASSERT_EQ(runBurnerDownload(channel, makeKbb(3, &user, &key), proto::kOperationEfuse, 0x0F),
              DownloadResult::Success);
    const auto otp = dongles.keyBurner().programmedOtp();
    ASSERT_TRUE(otp.has_value());
    EXPECT_EQ(otp->package.mode, 3);
    EXPECT_EQ(*otp->package.userData, user);
    EXPECT_EQ(otp->package.key->at(0), 0x78);
    EXPECT_EQ(otp->fileKindByte, 0x0F);
}

TEST_F(BurnerTest, EachBurnerIgnoresTheOtherKindsOperation) {
    open(DongleKind::KeyBurner);
    // An empty package is 16 bytes. It never gets sent, because the key burner rejects the flash
    // handshake.
    EXPECT_EQ(runBurnerDownload(channel, makeFbl({}), proto::kOperationFlash), DownloadResult::HandshakeNg);
    EXPECT_FALSE(dongles.keyBurner().programmedOtp().has_value());
}

TEST_F(BurnerTest, WrongPackageKindOrCorruptDataIsAnsweredReadNg) {
    open(DongleKind::FlashBurnerLite);
    const Bytes key{1, 2, 3, 4};
    EXPECT_EQ(runBurnerDownload(channel, makeKbb(0, nullptr, &key), proto::kOperationFlash), DownloadResult::Fail);
    EXPECT_FALSE(dongles.flashBurnerLite().lastRefusal().empty());
    Bytes broken = makeFbl({{0xC1, 0, code(500)}});
    // Offset 40 lies inside the area data, which starts at 25. Both the area CRC and the package
    // CRC are therefore broken.
    broken[40] ^= 0xFF; // the package CRC no longer matches
    EXPECT_EQ(runBurnerDownload(channel, broken, proto::kOperationFlash), DownloadResult::Fail);
    EXPECT_FALSE(dongles.flashBurnerLite().programmedFlash().has_value());
    // The refused KBB and the corrupt FBL each count as one bad verdict.
    EXPECT_EQ(dongles.flashBurnerLite().verdictsBad(), 2u);
}

TEST_F(BurnerTest, Faults) {
    struct Case {
        const char* name;
        emulator::Faults faults;
        DownloadResult expected;
    };
    emulator::Faults silent, wrong, slow, unplug, lateWrong, silentAfterFirstBlock;
    silent.silentFrom = 1;
    wrong.wrongAnswerFrom = 1;
    slow.readyDelay = 1000ms; // the wait limit is 300 ms
    unplug.unplugAfter = 10;
    // The package is 140029 bytes, or 2188 data reports after handshake, FILE and DOWN. Report
    // 2191 is the last data report, and the answer it triggers is the verdict.
    lateWrong.wrongAnswerFrom = 3 + (12 + 13 + 140000 + 4 + 63) / 64; // only the last data report: its verdict
    // Reports 4 to 1027 fill the first block, so its "OK" still arrives. Silence from report 1028
    // loses the second block's "OK".
    silentAfterFirstBlock.silentFrom = 3 + 1024 + 1;
    for (const Case& c :
         {Case{"silent", silent, DownloadResult::HandshakeNg}, Case{"wrong", wrong, DownloadResult::HandshakeNg},
          Case{"slowReady", slow, DownloadResult::NoReadyReport}, Case{"unplugAfter10", unplug, DownloadResult::Fail},
          Case{"wrongVerdict", lateWrong, DownloadResult::Fail},
          Case{"silentAfterFirstBlock", silentAfterFirstBlock, DownloadResult::NoBlockAck}}) {
        SCOPED_TRACE(c.name);
        // Unplugging and reopening gives each case a fresh dongle before its faults are set.
        dongles.unplug(DongleKind::FlashBurnerLite);
        open(DongleKind::FlashBurnerLite);
        setFaults(DongleKind::FlashBurnerLite, c.faults);
        EXPECT_EQ(runBurnerDownload(channel, makeFbl({{0xC1, 0, code(140000)}}), proto::kOperationFlash), c.expected);
    }
}

TEST_F(BurnerTest, SlowReadyReportArrivesThroughThePendingRead) {
    open(DongleKind::FlashBurnerLite);
    emulator::Faults slow;
    slow.readyDelay = 700ms;
    setFaults(DongleKind::FlashBurnerLite, slow);
    link::Payload p = command(proto::kHandshakeTag);
    proto::put(p, 5, proto::kOperationFlash);
    channel.WriteReport(p.data());
    link::Payload answer{};
    ASSERT_TRUE(channel.ReadReport(answer.data(), 64));
    p = command(proto::kFileCommand);
    channel.WriteReport(p.data());
    ASSERT_TRUE(channel.BeginReadReport());
    int timeouts = 0;
    // A 700 ms delay against the 300 ms wait limit should time out twice and arrive on the third
    // wait. The assertion bounds the loop at five tries.
    while (!channel.WaitReadReport(answer.data(), 64))
        ASSERT_LT(++timeouts, 5);
    EXPECT_EQ(timeouts, 2);
}

TEST(EncryptionEmulator, RunKeepsWhatWasEncrypted) {
    emulator::EmulatedHost host;
    emulator::EmulatedDongles dongles(host);
    dongles.plug(DongleKind::Encryption);
    link::CHid hid(host, {50ms, 100ms});
    ASSERT_TRUE(hid.Connect());
    for (std::size_t length : {std::size_t(300), std::size_t(5600), std::size_t(5600 * 3 + 57)}) {
        SCOPED_TRACE(length);
        const Bytes plain = code(length);
        const Bytes encrypted = runEncryption(hid, plain, 0xCAFEF00D, 0);
        ASSERT_EQ(encrypted.size(), length);
        EXPECT_EQ(dongles.encryptionDongle().plainCode(), plain);
        EXPECT_EQ(dongles.encryptionDongle().encryptedCode(), encrypted);
        EXPECT_EQ(dongles.encryptionDongle().key(), 0xCAFEF00Du);
        Bytes back = encrypted;
        // Applying the cipher again with the same key, family and position restores the plain
        // code.
        emulator::cipher(0xCAFEF00D, 0, 0, back);
        EXPECT_EQ(back, plain);
    }
}

TEST(EncryptionEmulator, CipherDependsOnKeyFamilyAndPosition) {
    Bytes a(64, 0), b(64, 0), c(64, 0);
    emulator::cipher(1, 0, 0, a);
    emulator::cipher(2, 0, 0, b);
    emulator::cipher(1, 1, 0, c);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    Bytes shifted(64, 0);
    emulator::cipher(1, 0, 1, shifted);
    // Starting at position 1 gives the stream from position 0 shifted by one byte, so the stream
    // depends on the absolute position.
    EXPECT_TRUE(std::equal(a.begin() + 1, a.end(), shifted.begin()));
}

TEST(EncryptionEmulator, Faults) {
    emulator::EmulatedHost host;
    emulator::EmulatedDongles dongles(host);
    dongles.plug(DongleKind::Encryption);
    link::CHid hid(host, {50ms, 100ms});
    ASSERT_TRUE(hid.Connect());
    emulator::Faults nak;
    nak.nakForever = true;
    dongles.encryptionDongle().setFaults(nak);
    // The done-polls are never acknowledged, and 50 polls keep the test short.
    EXPECT_TRUE(runEncryption(hid, code(300), 1, 0, 50).empty()); // polls run out
    emulator::Faults wrong;
    // The offset is relative to the reports already counted, because the counter carries over from
    // the previous run.
    wrong.wrongAnswerFrom = dongles.encryptionDongle().reportsReceived() + 2; // query and WK fine, WF wrong
    dongles.encryptionDongle().setFaults(wrong);
    EXPECT_TRUE(runEncryption(hid, code(300), 1, 0).empty());
    emulator::Faults silent;
    silent.silentFrom = 1;
    // The power cycle comes before the new faults, so silentFrom = 1 counts from this run.
    dongles.encryptionDongle().powerCycle();
    dongles.encryptionDongle().setFaults(silent);
    EXPECT_TRUE(runEncryption(hid, code(300), 1, 0).empty());
    dongles.encryptionDongle().setFaults({});
    EXPECT_EQ(runEncryption(hid, code(300), 1, 0).size(), 300u);
}

TEST(EmulatedHost, UnplugAfterNReportsAnnouncesTheRemoval) {
    emulator::EmulatedHost host;
    emulator::EmulatedDongles dongles(host);
    // The source is taken before plugging, so the arrival is recorded as well.
    auto source = host.hotplugSource();
    dongles.plug(DongleKind::FlashBurnerLite);
    emulator::Faults faults;
    faults.unplugAfter = 2;
    dongles.flashBurnerLite().setFaults(faults);
    link::DongleChannel channel(host, {100ms, 100ms, 100ms, 10ms});
    channel.selectIdentity(link::kFlashBurnerLiteIds);
    ASSERT_TRUE(channel.OpenDongle(dongles.path(DongleKind::FlashBurnerLite)));
    link::Payload p{};
    EXPECT_TRUE(channel.WriteReport(p.data()));
    EXPECT_TRUE(channel.WriteReport(p.data()));
    EXPECT_FALSE(channel.WriteReport(p.data())); // gone
    EXPECT_FALSE(dongles.isPlugged(DongleKind::FlashBurnerLite));
    const auto events = source->takeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, link::HotplugEvent::Kind::Arrival);
    EXPECT_EQ(events[1].kind, link::HotplugEvent::Kind::Removal);
    // Plugged in again it answers afresh.
    dongles.plug(DongleKind::FlashBurnerLite);
    // Faults are cleared after plugging again; the empty package then needs no block
    // acknowledgement.
    dongles.flashBurnerLite().setFaults({});
    ASSERT_TRUE(channel.OpenDongle(dongles.path(DongleKind::FlashBurnerLite)));
    EXPECT_EQ(runBurnerDownload(channel, makeFbl({}), proto::kOperationFlash), DownloadResult::Success);
}

TEST(EmulatorRobustness, RandomReportsNeverCrashAnyDongle) {
    std::uint32_t x = 0xC0FFEE;
    // A fixed-seed xorshift makes the 20000 reports the same on every run.
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    emulator::BurnerEmulator lite(emulator::BurnerModel::FlashBurnerLite), key(emulator::BurnerModel::KeyBurner);
    emulator::EncryptionEmulator encryption;
    const char* words[] = {"VZHS?FLASH", "VZHS?EFUSE", "FILE", "DOWN", "WK", "WF", "WD", "IS", "RD", "WE", "VZQ?"};
    for (int i = 0; i < 20000; ++i) {
        link::Payload p{};
        for (auto& b : p)
            b = std::uint8_t(next());
        // About half the reports begin with a protocol word, so the emulators parse past the first
        // check.
        if (next() % 2) {
            const char* word = words[next() % std::size(words)];
            std::copy(word, word + std::strlen(word), p.begin());
        }
        for (emulator::DongleEmulator* d :
             {static_cast<emulator::DongleEmulator*>(&lite), static_cast<emulator::DongleEmulator*>(&key),
              static_cast<emulator::DongleEmulator*>(&encryption)})
            for (const emulator::Reply& r : d->receive(p))
                EXPECT_LE(r.delay.count(), 0); // no fault set: every answer comes at once
    }
    // Every report is counted, including those the emulator cannot make sense of.
    EXPECT_EQ(lite.reportsReceived(), 20000u);
}
