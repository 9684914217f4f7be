/*
 * These tests drive a BurnerWatcher on an emulated host in two ways: through pending hot-plug
 * events taken from the host's source and passed to handle(), or through fullScan(). Every line
 * the watcher reports reaches the `said` vector through its callback. The watcher also decides
 * which burner the shared DongleChannel selects and opens. The hold/release tests show that events
 * are still reported while the watcher is held, and that the channel is only moved once it is
 * released. The last test checks that PollingHotplugSource finds arrivals and removals by
 * comparing the devices the host lists from one call to the next.
 */
#include "link/burner_watcher.h"
#include "link/dongle_protocol.h"
#include "link/polling_hotplug.h"
#include "link_fixture.h"

using namespace vz;
using namespace vz::testing;
using emulator::DongleKind;
namespace lines = link::lines;

// Members are built in the order they are declared. The host therefore exists before the dongles,
// the channel and the watcher that use it, and `said` exists before the watcher whose callback
// appends to it.
class WatcherTest : public ::testing::Test {
protected:
    WatcherTest() : source(host.hotplugSource()) {}

    /// Hands the watcher every hot-plug event that is waiting; the lines it said.
    std::vector<std::string> deliver() {
        // The vector is cleared first so that each helper returns only the lines from its own
        // call.
        said.clear();
        for (const auto& event : source->takeEvents())
            watcher.handle(event);
        return said;
    }
    std::vector<std::string> scan() {
        said.clear();
        watcher.fullScan();
        return said;
    }

    emulator::EmulatedHost host;
    emulator::EmulatedDongles dongles{host};
    link::DongleChannel channel{host, shortChannelLimits()};
    std::vector<std::string> said;
    link::BurnerWatcher watcher{host, channel, [this](const std::string& line) { said.push_back(line); }};
    std::unique_ptr<link::HotplugSource> source;
};

using Lines = std::vector<std::string>;

// When two burners are attached, the one listed last stays open. Here that is the Lite, so the
// selected identity is the Lite's.
TEST_F(WatcherTest, ScanReportsWhatIsAttached) {
    EXPECT_EQ(scan(), Lines{lines::kNoneAttached});
    EXPECT_FALSE(watcher.openFlag());
    dongles.plug(DongleKind::KeyBurner);
    EXPECT_EQ(scan(), Lines{lines::kOnlyKeyBurner});
    EXPECT_TRUE(watcher.openFlag());
    EXPECT_TRUE(watcher.keyBurnerPresent());
    dongles.plug(DongleKind::FlashBurnerLite);
    EXPECT_EQ(scan(), Lines{lines::kTwoAttached});
    // The one listed last stays open and selected.
    EXPECT_EQ(channel.selectedIdentity(), link::kFlashBurnerLiteIds);
    EXPECT_TRUE(channel.hasDevice());
}

// The connected line for the Lite ends with the version text read from the device. When a second
// burner arrives, presence moves to the newcomer: keyBurnerPresent() becomes false, and the
// channel selects the Lite.
TEST_F(WatcherTest, LitePluggedWhileIrozizIsAttached) {
    dongles.plug(DongleKind::KeyBurner);
    EXPECT_EQ(deliver(), Lines{lines::kKeyBurnerConnected});
    EXPECT_TRUE(watcher.keyBurnerPresent());
    dongles.plug(DongleKind::FlashBurnerLite);
    EXPECT_EQ(deliver(), (Lines{std::string(lines::kFlashBurnerConnected) + "VZ-LITE 2.04", lines::kTwoPlugged}));
    EXPECT_FALSE(watcher.keyBurnerPresent());
    EXPECT_TRUE(watcher.flashBurnerLitePresent());
    EXPECT_EQ(channel.selectedIdentity(), link::kFlashBurnerLiteIds);
    EXPECT_EQ(channel.version(), "VZ-LITE 2.04");
}

// This is the mirror case: the Key Burner arrives last, so it takes the channel from the Lite.
TEST_F(WatcherTest, IrozizPluggedWhileLiteIsAttached) {
    dongles.plug(DongleKind::FlashBurnerLite);
    deliver();
    dongles.plug(DongleKind::KeyBurner);
    EXPECT_EQ(deliver(), (Lines{lines::kKeyBurnerConnected, lines::kTwoPlugged}));
    EXPECT_FALSE(watcher.flashBurnerLitePresent());
    EXPECT_EQ(channel.selectedIdentity(), link::kKeyBurnerIds);
}

// A removal is not reported as a removal. It starts a full scan, and the scan's summary line is
// the only thing reported. Once nothing is attached, openFlag() is false.
TEST_F(WatcherTest, UnplugsRunTheFullScan) {
    dongles.plug(DongleKind::FlashBurnerLite);
    dongles.plug(DongleKind::KeyBurner);
    deliver();
    dongles.unplug(DongleKind::KeyBurner);
    EXPECT_EQ(deliver(), Lines{lines::kOnlyFlashBurner});
    EXPECT_EQ(channel.selectedIdentity(), link::kFlashBurnerLiteIds);
    EXPECT_TRUE(channel.hasDevice());
    dongles.unplug(DongleKind::FlashBurnerLite);
    EXPECT_EQ(deliver(), Lines{lines::kNoneAttached});
    EXPECT_FALSE(watcher.openFlag());
}

// Arrivals of the encryption dongle and of an unknown device produce no line.
TEST_F(WatcherTest, OtherDevicesAndTheEncryptionDongle) {
    dongles.plug(DongleKind::Encryption);
    EXPECT_EQ(deliver(), Lines{}); // not watched here
    const std::string mouse = host.plugOther({0x046d, 0xc077});
    EXPECT_EQ(deliver(), Lines{});
    host.unplug(mouse); // a removal is always answered with a scan, burner or not
    EXPECT_EQ(deliver(), Lines{lines::kNoneAttached});
}

// When the device cannot be opened, its arrival is still reported. A second line then names the
// model and the path and mentions udev. A later scan repeats the permission line and records it as
// one problem.
TEST_F(WatcherTest, ADongleThatCannotBeOpenedIsReportedWithTheRemedy) {
    const std::string path = host.plug(std::make_shared<emulator::BurnerEmulator>(emulator::BurnerModel::KeyBurner));
    host.denyAccess(path, true);
    const Lines arrival = deliver();
    ASSERT_EQ(arrival.size(), 2u);
    EXPECT_EQ(arrival[0], lines::kKeyBurnerConnected);
    EXPECT_EQ(arrival[1], link::permissionLine("Ruz Iroziz", path));
    EXPECT_NE(arrival[1].find("Warning"), std::string::npos);
    EXPECT_NE(arrival[1].find("udev"), std::string::npos);
    EXPECT_EQ(scan(), (Lines{lines::kOnlyKeyBurner, link::permissionLine("Ruz Iroziz", path)}));
    EXPECT_EQ(watcher.scanProblems().size(), 1u);
}

// The handshake is written before hold(), so its answer waits on the open handle. The events that
// follow are reported one by one while the channel stays on the first Lite. A version string
// containing a newline is shown with '?' in its place.
TEST_F(WatcherTest, WhileHeldEventsAreReportedButTheChannelStaysOnItsDongle) {
    dongles.plug(DongleKind::FlashBurnerLite);
    deliver();
    // A report the burner has already queued on the open handle: a re-open would lose it.
    link::Payload handshake{};
    link::protocol::put(handshake, 0, link::protocol::kHandshakeTag);
    link::protocol::put(handshake, 5, link::protocol::kOperationFlash);
    ASSERT_TRUE(channel.WriteReport(handshake.data()));

    watcher.hold();
    dongles.plug(DongleKind::KeyBurner);
    EXPECT_EQ(deliver(), (Lines{lines::kKeyBurnerConnected, lines::kTwoPlugged}));
    const std::string mouse = host.plugOther({0x046d, 0xc077});
    EXPECT_EQ(deliver(), Lines{});
    host.unplug(mouse);
    EXPECT_EQ(deliver(), Lines{lines::kTwoAttached});
    dongles.unplug(DongleKind::KeyBurner);
    EXPECT_EQ(deliver(), Lines{lines::kOnlyFlashBurner});
    const auto second = host.plug(std::make_shared<emulator::BurnerEmulator>(emulator::BurnerModel::FlashBurnerLite,
                                                                             "VZ-LITE 9.99\nforged line"));
    EXPECT_EQ(deliver(), Lines{std::string(lines::kFlashBurnerConnected) + "VZ-LITE 9.99?forged line"});

    EXPECT_EQ(channel.selectedIdentity(), link::kFlashBurnerLiteIds);
    EXPECT_EQ(channel.version(), "VZ-LITE 2.04");
    link::Payload answer{};
    ASSERT_TRUE(channel.ReadReport(answer.data(), answer.size())); // the answer is still there
    EXPECT_TRUE(link::protocol::has(answer, 0, link::protocol::kAckTag));
    // One report received means the handle was never reopened and the handshake was not sent
    // again.
    EXPECT_EQ(dongles.flashBurnerLite().reportsReceived(), 1u);

    // On release the quiet scan applies what changed: the burner listed last is opened.
    said.clear();
    watcher.release();
    EXPECT_TRUE(said.empty()); // the user saw every event as it came
    EXPECT_EQ(channel.version(), "VZ-LITE 9.99?forged line");
    host.unplug(second);
    deliver();
    EXPECT_EQ(channel.version(), "VZ-LITE 2.04");
    EXPECT_FALSE(watcher.held());
}

// hold() and release() with no events in between must not reopen the device. The answer to the
// handshake written in between can still be read afterwards.
TEST_F(WatcherTest, AReleaseWithoutEventsLeavesTheChannelAlone) {
    dongles.plug(DongleKind::FlashBurnerLite);
    deliver();
    link::Payload handshake{};
    link::protocol::put(handshake, 0, link::protocol::kHandshakeTag);
    link::protocol::put(handshake, 5, link::protocol::kOperationFlash);
    said.clear();
    watcher.hold();
    ASSERT_TRUE(channel.WriteReport(handshake.data()));
    watcher.release();
    EXPECT_TRUE(said.empty());
    link::Payload answer{};
    EXPECT_TRUE(channel.ReadReport(answer.data(), answer.size()));
}

// The devices present when the source is built form the starting point, so the encryption dongle
// plugged earlier gives no arrival. Two removals between calls come back together in one call, and
// a call with no change returns nothing.
TEST(PollingHotplug, ComparesEnumerations) {
    emulator::EmulatedHost host;
    emulator::EmulatedDongles dongles(host);
    dongles.plug(DongleKind::Encryption); // present before: no event for it
    link::PollingHotplugSource polling(host, 250ms);
    EXPECT_EQ(polling.name(), "polling");
    EXPECT_EQ(polling.pollInterval(), 250ms);
    EXPECT_TRUE(polling.takeEvents().empty());
    dongles.plug(DongleKind::FlashBurnerLite);
    auto events = polling.takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, link::HotplugEvent::Kind::Arrival);
    EXPECT_EQ(events[0].device.ids, link::kFlashBurnerLiteIds);
    dongles.unplug(DongleKind::FlashBurnerLite);
    dongles.unplug(DongleKind::Encryption);
    events = polling.takeEvents();
    ASSERT_EQ(events.size(), 2u);
    for (const auto& event : events)
        EXPECT_EQ(event.kind, link::HotplugEvent::Kind::Removal);
    EXPECT_TRUE(polling.takeEvents().empty());
}
