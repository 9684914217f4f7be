/*
 * These tests cover CHid, which connects only to the encryption dongle on the emulated host.
 * Connect() finds that dongle, and Write() and Read() send and receive 64-byte reports under time
 * limits. The timings suggest that the first limit in shortCHidLimits applies to writes (50 ms)
 * and the second to reads (100 ms). After a timeout, CHid reconnects, and openProblem() records
 * why an open failed. The last test runs a full encryption exchange and compares the result with
 * the emulator's cipher.
 */
#include "dongle_exchanges.h"
#include "link_fixture.h"

using namespace vz;
using namespace vz::testing;
using emulator::DongleKind;

class CHidTest : public ::testing::Test {
protected:
    emulator::EmulatedHost host;
    emulator::EmulatedDongles dongles{host};
    link::CHid hid{host, shortCHidLimits()};
};

// Connect() is never called here. Write() returns 0 and Read() fails within 20 ms, the buffer
// keeps its contents, and the dongle receives nothing.
TEST_F(CHidTest, DisconnectedWriteAndReadReturnAtOnceAndSendNothing) {
    dongles.plug(DongleKind::Encryption);
    std::uint8_t buffer[64] = {1, 2, 3};
    const auto start = Clock::now();
    EXPECT_EQ(hid.Write(buffer, 64), 0);
    EXPECT_FALSE(hid.Read(buffer, 64));
    EXPECT_LT(msSince(start), 20);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(dongles.encryptionDongle().reportsReceived(), 0u);
}

// Connect() looks for the encryption dongle each time it is called. A Key Burner alone does not
// count, and an unplug turns connected() false.
TEST_F(CHidTest, ConnectFollowsTheDongle) {
    EXPECT_FALSE(hid.Connect());
    dongles.plug(DongleKind::KeyBurner); // not the encryption dongle
    EXPECT_FALSE(hid.Connect());
    dongles.plug(DongleKind::Encryption);
    EXPECT_TRUE(hid.Connect());
    EXPECT_TRUE(hid.connected());
    dongles.unplug(DongleKind::Encryption);
    EXPECT_FALSE(hid.Connect());
    EXPECT_FALSE(hid.connected());
}

// A read count of 4 copies only the first four payload bytes. The 0xEE guard bytes after them show
// that nothing more is written.
TEST_F(CHidTest, QueryIsAnsweredAndAShortReadHandsBackTheFirstPayloadBytes) {
    dongles.plug(DongleKind::Encryption);
    ASSERT_TRUE(hid.Connect());
    link::Payload query = command(proto::kQueryWord);
    EXPECT_NE(hid.Write(query.data(), 64), 0);
    std::uint8_t four[6] = {0, 0, 0, 0, 0xEE, 0xEE};
    ASSERT_TRUE(hid.Read(four, 4));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(four), 4), std::string(proto::kConfirmWord));
    EXPECT_EQ(four[4], 0xEE); // nothing past the count
}

// The read waits for about the 100 ms read limit and then fails without touching the buffer. CHid
// reconnects straight away because the dongle is still plugged in.
TEST_F(CHidTest, ReadTimeoutReconnectsAndLeavesTheBufferAlone) {
    dongles.plug(DongleKind::Encryption);
    ASSERT_TRUE(hid.Connect());
    emulator::Faults silent;
    silent.silentFrom = 1;
    dongles.encryptionDongle().setFaults(silent);
    link::Payload query = command(proto::kQueryWord);
    hid.Write(query.data(), 64);
    std::uint8_t buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), 0x5A);
    const auto start = Clock::now();
    EXPECT_FALSE(hid.Read(buffer, 64));
    const auto took = msSince(start);
    EXPECT_GE(took, 95);
    EXPECT_LT(took, 400);
    EXPECT_EQ(buffer[0], 0x5A);
    EXPECT_TRUE(hid.connected()); // reconnected at once: the dongle is still there
}

// The slow CHid has a 5000 ms read limit. The unplug after 20 ms must still end the read in under
// one second.
TEST_F(CHidTest, UnplugDuringReadFailsQuickly) {
    dongles.plug(DongleKind::Encryption);
    ASSERT_TRUE(hid.Connect());
    std::thread unplugger([&] {
        std::this_thread::sleep_for(20ms);
        dongles.unplug(DongleKind::Encryption);
    });
    link::CHid slow(host, {1000ms, 5000ms});
    ASSERT_TRUE(slow.Connect());
    std::uint8_t buffer[64];
    const auto start = Clock::now();
    EXPECT_FALSE(slow.Read(buffer, 64));
    EXPECT_LT(msSince(start), 1000);
    unplugger.join();
}

// The code is 11500 bytes long, which is not a multiple of 5600. The result must equal what the
// emulated dongle encrypted, and running emulator::cipher over it with the same key and arguments
// must give back the original code.
TEST_F(CHidTest, WholeEncryptionRunRoundTrips) {
    dongles.plug(DongleKind::Encryption);
    ASSERT_TRUE(hid.Connect());
    Bytes code(5600 * 2 + 300);
    for (std::size_t i = 0; i < code.size(); ++i)
        code[i] = std::uint8_t(i * 13 + 1);
    const Bytes encrypted = runEncryption(hid, code, 0x12345678, 1);
    ASSERT_EQ(encrypted.size(), code.size());
    EXPECT_NE(encrypted, code);
    EXPECT_EQ(dongles.encryptionDongle().encryptedCode(), encrypted);
    Bytes decrypted = encrypted;
    emulator::cipher(0x12345678, 1, 0, decrypted);
    EXPECT_EQ(decrypted, code);
}

// A denied open is recorded as PermissionDenied. Once access is allowed again, Connect() succeeds
// and the recorded problem is cleared.
TEST_F(CHidTest, PermissionProblemIsReported) {
    dongles.plug(DongleKind::Encryption);
    host.denyAccess(dongles.path(DongleKind::Encryption), true);
    EXPECT_FALSE(hid.Connect());
    ASSERT_TRUE(hid.openProblem().has_value());
    EXPECT_EQ(hid.openProblem()->kind, link::OpenFailure::Kind::PermissionDenied);
    host.denyAccess(dongles.path(DongleKind::Encryption), false);
    EXPECT_TRUE(hid.Connect());
    EXPECT_FALSE(hid.openProblem().has_value());
}

// Writes stall, so Write() waits for at least the 50 ms write limit. It then returns 1, which
// comes from the reconnect, not from the write.
TEST_F(CHidTest, WriteTimeoutReconnects) {
    dongles.plug(DongleKind::Encryption);
    ASSERT_TRUE(hid.Connect());
    emulator::Faults stall;
    stall.stallWrites = true;
    dongles.encryptionDongle().setFaults(stall);
    link::Payload query = command(proto::kQueryWord);
    const auto start = Clock::now();
    EXPECT_EQ(hid.Write(query.data(), 64), 1); // the result of the reconnect
    EXPECT_GE(msSince(start), 45);
    EXPECT_TRUE(hid.connected());
}
