// The link layer on a real kernel HID stack: run inside a qemu guest by run_vm_test.sh, with the
// emulated dongles plugged in as uhid devices and reached through hidapi (hidraw) and the libudev
// monitor, exactly as real dongles would be.

#include "dongle_exchanges.h"
#include "emulated_dongles.h"
#include "formats/fixtures.h"
#include "link/burner_watcher.h"
#include "link/dongle_ids.h"
#include "link/hidapi_host.h"
#include "loaders.h"
#include "program/burner_exchange.h"
#include "program/job_fakes.h"
#include "program/sram_loader.h"
#include "program/upgrade_package.h"
#include "uhid_dongle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Exercises the link layer against emulated dongles that are plugged into the kernel through uhid,
// then found by hidapi enumeration and opened as hidraw nodes. The KernelHid fixture holds one
// HidapiHost, one DongleChannel on it, and three unplugged emulators that each test plugs as it
// needs. Because nodes appear and vanish asynchronously, tests poll the host with waitFor or
// waitForAll before opening. AcceptedWritesHost wraps the host so that a write returns only after
// the uhid side took the report, which makes long downloads independent of uhid's output queue.
// One test spawns the command line program twice, passing it this process's environment through
// environ.
extern char** environ;

using namespace vz;
using namespace vz::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Whole milliseconds elapsed on the steady clock, truncated toward zero; used both for polling
// deadlines and for timing assertions.
long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

/// Waits until the host lists a device with `ids` (or until it no longer does); its path.
std::string waitFor(link::HidHost& host, link::DeviceIds ids, bool present = true) {
    // Polls every 10 ms for up to 3000 ms. When several devices match `ids`, the one enumerated
    // last wins.
    const auto start = Clock::now();
    while (msSince(start) < 3000) {
        std::string path;
        for (const auto& device : host.enumerate())
            if (device.ids == ids)
                path = device.path;
        // Waiting for presence, this returns the found path. Waiting for absence, it returns the
        // empty path once nothing matches.
        if (present == !path.empty())
            return path;
        std::this_thread::sleep_for(10ms);
    }
    // On timeout an absent device gives "", while a device that never left gives a non-empty
    // marker, so a caller comparing against "" sees the failure.
    return present ? std::string() : std::string("still there");
}

/// Every path the host lists for `ids`, once there are `count` of them.
std::vector<std::string> waitForAll(link::HidHost& host, link::DeviceIds ids, std::size_t count) {
    // The list is rebuilt on every pass, so after 3000 ms without reaching `count` the caller gets
    // whatever was seen last and must check its size.
    const auto start = Clock::now();
    std::vector<std::string> paths;
    while (msSince(start) < 3000) {
        paths.clear();
        for (const auto& device : host.enumerate())
            if (device.ids == ids)
                paths.push_back(device.path);
        if (paths.size() == count)
            break;
        std::this_thread::sleep_for(10ms);
    }
    return paths;
}

// Truncates any earlier content. A failing assertion marks the test failed but returns only from
// this helper.
void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// Reads the whole file, giving "" if it cannot be opened; used to attach a child's log to failure
// messages.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Starts `arguments` with standard output and error going to `logPath`; the child's id, or -1.
pid_t spawnLogged(const std::vector<std::string>& arguments, const std::string& logPath) {
    // These actions run in the child between fork and exec: open the log as descriptor 1, then
    // duplicate 1 onto 2.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must come after the open, so that standard error shares the log file rather than the
    // parent's descriptor.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn, unlike posix_spawnp, does no PATH search, so the first argument must be a path
    // to the program.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// `dongle` is declared before `uhid`, so it is initialised first. `uhid` is therefore built from
// the member and not from the moved-from `d`.
struct Plugged {
    explicit Plugged(std::shared_ptr<emulator::DongleEmulator> d) : dongle(std::move(d)), uhid(dongle) {}
    std::shared_ptr<emulator::DongleEmulator> dongle;
    emulator::UhidDongle uhid;
};

class KernelHid : public ::testing::Test {
protected:
    /// Plugs `dongle` in through uhid and opens it on the channel.
    std::string plugAndOpen(Plugged& p) {
        const Status created = p.uhid.plug();
        EXPECT_TRUE(created) << created.error();
        const std::string path = waitFor(host, p.dongle->ids());
        EXPECT_FALSE(path.empty());
        // The identity is selected before opening, because the channel's guard compares against
        // the selected identity.
        channel.selectIdentity(p.dongle->ids());
        EXPECT_TRUE(channel.OpenDongle(path, 500ms));
        return path;
    }

    link::HidapiHost host;
    link::DongleChannel channel{host, {1000ms, 300ms, 300ms, 50ms}};
    // The fixture only constructs these emulators; each stays unplugged until a test calls plug on
    // it.
    Plugged lite{std::make_shared<emulator::BurnerEmulator>(emulator::BurnerModel::FlashBurnerLite, "VZ-LITE 2.04")};
    Plugged iroziz{std::make_shared<emulator::BurnerEmulator>(emulator::BurnerModel::KeyBurner, "VZ-KEY 1.10")};
    Plugged encryption{std::make_shared<emulator::EncryptionEmulator>()};
};

/// hidapi, except that a write completes only once the uhid dongle took the report. uhid drops
/// output reports beyond its queue of 32 where a USB endpoint would hold the host back, so a
/// download of thousands of reports must not rest on the answering thread winning every race.
class AcceptedWritesHost final : public link::HidHost {
public:
    // Both references must outlive this host and every device it opens. Every call forwards to the
    // wrapped host; only open changes the result.
    AcceptedWritesHost(link::HidHost& host, const emulator::UhidDongle& uhid) : m_host(host), m_uhid(uhid) {}
    std::string name() const override { return m_host.name(); }
    std::vector<link::DeviceInfo> enumerate() override { return m_host.enumerate(); }
    link::OpenResult open(const std::string& path, link::Millis settle) override {
        // A device that opened is replaced by a wrapper that owns it; a failure passes through
        // unchanged.
        link::OpenResult opened = m_host.open(path, settle);
        if (opened.device)
            opened.device = std::make_unique<Device>(std::move(opened.device), m_uhid);
        return opened;
    }
    std::unique_ptr<link::HotplugSource> hotplugSource() override { return m_host.hotplugSource(); }

private:
    class Device final : public link::HidDevice {
    public:
        Device(std::unique_ptr<link::HidDevice> device, const emulator::UhidDongle& uhid)
            : m_device(std::move(device)), m_uhid(uhid) {}
        link::IoStatus write(const link::Payload& payload, link::Millis limit) override {
            // Counts the reports the dongle had taken before this write. For example, with 10
            // taken, an Ok write then waits within `limit` for the count to reach 11.
            const std::uint64_t taken = m_uhid.outputsTaken();
            const link::IoStatus status = m_device->write(payload, limit);
            if (status == link::IoStatus::Ok && !m_uhid.waitForOutputs(taken + 1, limit))
                return link::IoStatus::Timeout; // dropped or never taken: as a stalled endpoint
            return status;
        }
        // Reads are not wrapped; only writes can be lost in uhid's queue.
        link::IoStatus read(link::Payload& payload, link::Millis limit) override {
            return m_device->read(payload, limit);
        }
        std::optional<link::DeviceIds> ids() override { return m_device->ids(); }
        std::string indexedString(int index) override { return m_device->indexedString(index); }
        void close() override { m_device->close(); }

    private:
        std::unique_ptr<link::HidDevice> m_device;
        const emulator::UhidDongle& m_uhid;
    };

    link::HidHost& m_host;
    const emulator::UhidDongle& m_uhid;
};

// Byte i is the low eight bits of (i*31) xor (i>>9). Since i*31 repeats every 256 bytes, the shift
// keeps later blocks distinct: byte 0 is 0, but byte 512 is 0x3E00 xor 1, whose low byte is 0x01.
Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = std::uint8_t((i * 31) ^ (i >> 9));
    return b;
}

} // namespace

// A hidraw path is checked with rfind(prefix, 0) == 0, which is a prefix test. Only two of the
// three emulators should count as burners.
TEST_F(KernelHid, EnumerationFindsTheThreeDonglesWithTheirIds) {
    ASSERT_TRUE(host.usable());
    for (Plugged* p : {&lite, &iroziz, &encryption})
        ASSERT_TRUE(p->uhid.plug());
    for (Plugged* p : {&lite, &iroziz, &encryption}) {
        const std::string path = waitFor(host, p->dongle->ids());
        EXPECT_EQ(path.rfind("/dev/hidraw", 0), 0u) << path;
    }
    std::size_t burners = 0;
    for (const auto& device : host.enumerate())
        burners += link::burnerKindOf(device) != link::BurnerKind::None;
    EXPECT_EQ(burners, 2u);
    lite.uhid.unplug();
    // Waits for absence, so the expected "" means the Lite left the enumeration within 3000 ms.
    EXPECT_EQ(waitFor(host, link::kFlashBurnerLiteIds, false), "");
}

// While a different identity is selected, the channel refuses to write to the open Lite and
// reports Guard.
TEST_F(KernelHid, IdentityGuardAndVersionString) {
    plugAndOpen(lite);
    EXPECT_EQ(channel.version(), "VZ-LITE 2.04");
    link::Payload p{};
    EXPECT_TRUE(channel.WriteReport(p.data()));
    channel.selectIdentity(link::kKeyBurnerIds);
    EXPECT_FALSE(channel.WriteReport(p.data()));
    EXPECT_EQ(channel.lastError(), link::ChannelError::Guard);
    // The matching identity is restored, so the refusal after the unplug comes from the device
    // being gone. It must also be quick, under 100 ms, rather than a write timeout.
    channel.selectIdentity(link::kFlashBurnerLiteIds);
    lite.uhid.unplug();
    waitFor(host, link::kFlashBurnerLiteIds, false);
    const auto start = Clock::now();
    EXPECT_FALSE(channel.WriteReport(p.data()));
    EXPECT_EQ(channel.lastError(), link::ChannelError::Guard);
    EXPECT_LT(msSince(start), 100);
}

TEST_F(KernelHid, FlashDownloadBothWaysWithBlockAcknowledgements) {
    plugAndOpen(lite);
    // The code area is 140000 bytes, plus a 1024-byte child, which gives the 141 KiB in the
    // printout.
    const Bytes code = pattern(140000);
    const auto start = Clock::now();
    ASSERT_EQ(runBurnerDownload(channel, makeFbl({{0xA1, 0, pattern(1024)}, {0xC1, 0, code}}), proto::kOperationFlash),
              DownloadResult::Success);
    std::printf("flash download of 141 KiB: %lld ms\n", msSince(start));
    auto& burner = static_cast<emulator::BurnerEmulator&>(*lite.dongle);
    ASSERT_TRUE(burner.programmedFlash().has_value());
    // Only the 0xC1 child's data is compared with the programmed flash image.
    EXPECT_EQ(burner.programmedFlash()->flashImage(), code);
}

TEST_F(KernelHid, FlashDownloadOfAnUpgradePackageThroughTheBurnerExchange) {
    using namespace vz::program;
    // The Quartz loader, a Code and a Const: one whole 64 KiB block, whole reports and a tail.
    const SramRecord loader = loaderRecord(res::loaderQuartz());
    const image::CodeArea code = formats::testing::makeCode(0x12345, 0x14000);
    const image::DataArea constArea = formats::testing::makeDataArea(0x3000, 0x14000, 3, image::kConstId);
    UpgradeParts parts{1200000, &loader, nullptr, &code, &constArea, nullptr};
    auto set = buildUpgradePackage(parts);
    ASSERT_TRUE(set.ok());
    // The package must be longer than one 64 KiB block, shorter than two, and not a multiple of
    // 64. A run therefore sends a whole block, whole reports and a short tail.
    const std::uint32_t length = set->Length;
    ASSERT_GT(length, 65536u);
    ASSERT_LT(length, 2 * 65536u);
    ASSERT_NE(length % 64, 0u);

    ASSERT_TRUE(lite.uhid.plug());
    const std::string path = waitFor(host, link::kFlashBurnerLiteIds);
    ASSERT_FALSE(path.empty());
    // The wrapped host makes each report wait until the uhid dongle took it, so a dropped report
    // becomes a Timeout instead of a silent loss.
    AcceptedWritesHost accepted(host, lite.uhid);
    link::DongleChannel burnerChannel(accepted, {1000ms, 300ms, 300ms, 50ms});
    burnerChannel.selectIdentity(link::kFlashBurnerLiteIds);
    ASSERT_TRUE(burnerChannel.OpenDongle(path, 500ms));

    vz::program::testing::RecordingListener listener;
    CancelFlag cancel{false};
    // The exchange shares the cancel flag, which stays false here.
    BurnerExchange exchange(burnerChannel, listener, cancel, BurnerLimits{5000ms, 5000ms, 10000ms});
    const auto start = Clock::now();
    ASSERT_EQ(exchange.run(flashProfile(), *set), Outcome::Success);
    std::printf("flash download of an upgrade package of %u bytes: %lld ms\n", length, msSince(start));

    // Handshake, "FILE", "DOWN" and every data report reached the burner, none dropped.
    EXPECT_EQ(lite.uhid.outputsTaken(), 3u + (length + 63) / 64);
    // Length rounded down to whole reports; 70000 would give 69952.
    const std::uint32_t whole = length / 64 * 64;
    // Progress lines are expected after the first 64 KiB block, after the last whole report and
    // after the tail.
    EXPECT_TRUE(listener.has("L:" + BurnerExchange::writtenLine(65536, length)));
    EXPECT_TRUE(listener.has("L:" + BurnerExchange::writtenLine(whole, length)));
    EXPECT_TRUE(listener.has("L:" + BurnerExchange::writtenLine(length, length)));
    EXPECT_TRUE(listener.has("L:Congratulation, download success!"));
    EXPECT_FALSE(listener.mentions("Warning"));

    auto& burner = static_cast<emulator::BurnerEmulator&>(*lite.dongle);
    const auto programmed = burner.programmedFlash();
    ASSERT_TRUE(programmed.has_value()) << burner.lastRefusal();
    // The expected image is 0x17000 bytes of 0xFF with the Code at 0 and the Const at 0x14000.
    // Bytes covered by neither area must stay 0xFF, and the sizes must match too.
    Bytes expected(0x17000, 0xFF);
    std::copy(code.Data.begin(), code.Data.end(), expected.begin());
    std::copy(constArea.Data.begin(), constArea.Data.end(), expected.begin() + 0x14000);
    const Bytes flash = programmed->flashImage();
    EXPECT_EQ(flash.size(), expected.size());
    EXPECT_TRUE(flash == expected) << "the programmed flash differs from the areas at their offsets";
    EXPECT_EQ(programmed->child(0xA1)->data, loader.Data);
}

TEST_F(KernelHid, TwoCommandLineProcessesProgramTwoLitesAtOnce) {
    // run_vm_test.sh copies the command line into the guest and names it here.
    const char* cli = std::getenv("VZ_CLI");
    // Both checks use ASSERT, so without an executable program the test stops before plugging
    // anything.
    ASSERT_NE(cli, nullptr) << "VZ_CLI names no command line program";
    ASSERT_EQ(::access(cli, X_OK), 0) << cli;

    // Two Lites, each a separate emulator with its own answering thread; plugged one after the
    // other so that each hidraw node is known to belong to its emulator.
    Plugged second{std::make_shared<emulator::BurnerEmulator>(emulator::BurnerModel::FlashBurnerLite, "VZ-LITE 2.05")};
    ASSERT_TRUE(lite.uhid.plug());
    const std::vector<std::string> firstOnly = waitForAll(host, link::kFlashBurnerLiteIds, 1);
    ASSERT_EQ(firstOnly.size(), 1u);
    ASSERT_TRUE(second.uhid.plug());
    const std::vector<std::string> both = waitForAll(host, link::kFlashBurnerLiteIds, 2);
    ASSERT_EQ(both.size(), 2u);
    // The second node is whichever of the two is not the first, so nothing depends on the
    // enumeration order.
    const std::string paths[2] = {firstOnly[0], both[0] == firstOnly[0] ? both[1] : both[0]};
    ASSERT_NE(paths[0], paths[1]);

    // Different sizes, contents and Const offsets, so that a report reaching the wrong dongle or
    // lost on the way shows in the programmed flash. The second spans more than one 64 KiB block.
    struct Run {
        image::CodeArea code;
        image::DataArea constArea;
        std::string codePath, constPath, logPath;
        pid_t pid = -1;
    } runs[2] = {
        {formats::testing::makeCode(0x9800, 0x10000, 0, 21), formats::testing::makeDataArea(0x1200, 0x10000, 22),
         "/tmp/a-code.bin", "/tmp/a-const.bin", "/tmp/a-cli.log"},
        {formats::testing::makeCode(0x15300, 0x18000, 0, 31), formats::testing::makeDataArea(0x2700, 0x18000, 32),
         "/tmp/b-code.bin", "/tmp/b-const.bin", "/tmp/b-cli.log"}};
    // Each run's areas go to its own files, which its process reads through --code and --const.
    for (Run& run : runs) {
        writeFile(run.codePath, run.code.Data);
        writeFile(run.constPath, run.constArea.Data);
    }

    const auto start = Clock::now();
    // Both processes are started before either is waited for, so they can run at the same time.
    for (int i = 0; i < 2; ++i) {
        // Short limits: a dropped report ends the run in seconds instead of the defaults' minutes.
        std::vector<std::string> arguments{cli, "flash", "--device", paths[i], "--family", "helix", "--mode", "M2"};
        arguments.insert(arguments.end(), {"--code", runs[i].codePath, "--const", runs[i].constPath});
        arguments.insert(arguments.end(), {"--limit-reply", "3000", "--limit-ready", "5000"});
        arguments.insert(arguments.end(), {"--limit-ack", "5000", "--limit-verdict", "10000"});
        // Each process writes both its output streams to its own log, which is shown on failure.
        runs[i].pid = spawnLogged(arguments, runs[i].logPath);
        ASSERT_GT(runs[i].pid, 0) << "cannot start " << cli;
    }
    // What each dongle had taken, seen along the way: the runs overlapped when both were midway
    // at one moment, rather than one running after the other.
    std::atomic<bool> finished{false};
    // Only the sampler thread writes `seen`, and this thread reads it only after the join.
    // `finished` is atomic because both threads touch it while the sampler runs.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    std::thread sampler([&] {
        while (!finished) {
            seen.emplace_back(lite.uhid.outputsTaken(), second.uhid.outputsTaken());
            std::this_thread::sleep_for(1ms);
        }
    });
    int statuses[2] = {};
    pid_t reaped[2] = {};
    // waitpid blocks on each child in turn; the second may already have exited and is reaped at
    // once.
    for (int i = 0; i < 2; ++i)
        reaped[i] = waitpid(runs[i].pid, &statuses[i], 0);
    finished = true;
    sampler.join();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(reaped[i], runs[i].pid);
        ASSERT_TRUE(WIFEXITED(statuses[i])) << readText(runs[i].logPath);
        EXPECT_EQ(WEXITSTATUS(statuses[i]), 0) << readText(runs[i].logPath);
    }
    std::printf("two command line flash runs at once: %lld ms\n", msSince(start));
    const std::uint64_t totals[2] = {lite.uhid.outputsTaken(), second.uhid.outputsTaken()};
    // Overlap needs one sample in which both counts lie strictly between 0 and their final totals.
    // A run done entirely before the other started would never give such a sample.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const auto& taken) {
        return taken.first > 0 && taken.first < totals[0] && taken.second > 0 && taken.second < totals[1];
    })) << "the two runs never overlapped";

    emulator::BurnerEmulator* burners[2] = {&static_cast<emulator::BurnerEmulator&>(*lite.dongle),
                                            &static_cast<emulator::BurnerEmulator&>(*second.dongle)};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(paths[i]);
        const auto programmed = burners[i]->programmedFlash();
        ASSERT_TRUE(programmed.has_value()) << burners[i]->lastRefusal();
        // The expected image ends where the Const ends, at AddrOffset plus its size, and gaps stay
        // 0xFF.
        Bytes expected(runs[i].constArea.AddrOffset + runs[i].constArea.Data.size(), 0xFF);
        std::copy(runs[i].code.Data.begin(), runs[i].code.Data.end(), expected.begin());
        std::copy(runs[i].constArea.Data.begin(), runs[i].constArea.Data.end(),
                  expected.begin() + runs[i].constArea.AddrOffset);
        const Bytes flash = programmed->flashImage();
        EXPECT_EQ(flash.size(), expected.size());
        EXPECT_TRUE(flash == expected) << "the programmed flash differs from the files this run was given";
    }
}

TEST_F(KernelHid, OtpDownloadAndAWrongKindsHandshake) {
    plugAndOpen(iroziz);
    const Bytes user{8, 7, 6, 5, 4, 3, 2, 1}, key{0x44, 0x33, 0x22, 0x11};
    // A mode 1 package offered for the Flash operation gets HandshakeNg from the key burner. The
    // mode 6 package with a key and the Efuse operation then succeeds on the same channel.
    EXPECT_EQ(runBurnerDownload(channel, makeKbb(1, &user, nullptr), proto::kOperationFlash),
              DownloadResult::HandshakeNg);
    ASSERT_EQ(runBurnerDownload(channel, makeKbb(6, &user, &key), proto::kOperationEfuse), DownloadResult::Success);
    const auto otp = static_cast<emulator::BurnerEmulator&>(*iroziz.dongle).programmedOtp();
    ASSERT_TRUE(otp.has_value());
    EXPECT_EQ(otp->package.mode, 6);
    EXPECT_EQ(*otp->package.userData, user);
}

TEST_F(KernelHid, EncryptionDongleThroughCHid) {
    ASSERT_TRUE(encryption.uhid.plug());
    ASSERT_FALSE(waitFor(host, link::kEncryptionDongleIds).empty());
    // CHid looks up the encryption dongle on the host by itself; no identity is selected or path
    // passed.
    link::CHid hid(host, {200ms, 1000ms});
    ASSERT_TRUE(hid.Connect());
    // 5600 + 300 bytes, so the code does not fill a whole number of 5600-byte pieces.
    const Bytes code = pattern(5600 + 300);
    const Bytes encrypted = runEncryption(hid, code, 0x01020304, 1);
    ASSERT_EQ(encrypted.size(), code.size());
    EXPECT_EQ(static_cast<emulator::EncryptionEmulator&>(*encryption.dongle).encryptedCode(), encrypted);
    Bytes back = encrypted;
    // Applying the cipher again with the same key and the same arguments must give back the plain
    // code.
    emulator::cipher(0x01020304, 1, 0, back);
    EXPECT_EQ(back, code);
}

TEST_F(KernelHid, TimeLimitsAndAPendingReadAcrossTimeouts) {
    plugAndOpen(lite);
    std::uint8_t buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), 0x5A);
    auto start = Clock::now();
    // Nothing was asked, so the read fails once its wait runs out. It must take at least about 300
    // ms but under 1500 ms, and it must leave the buffer untouched.
    EXPECT_FALSE(channel.ReadReport(buffer, 64)); // nothing was asked: no answer
    const auto took = msSince(start);
    EXPECT_GE(took, 290);
    EXPECT_LT(took, 1500);
    EXPECT_EQ(buffer[0], 0x5A);

    emulator::Faults slow;
    // With a 1000 ms delay, waits of 300 ms time out at about 300, 600 and 900 ms. The fourth wait
    // gets the answer, which is why exactly three timeouts are expected.
    slow.readyDelay = 1000ms; // more than three waits of 300 ms
    lite.dongle->setFaults(slow);
    // The handshake comes first, and its answer is read before the FILE command is sent.
    link::Payload p = command(proto::kHandshakeTag);
    proto::put(p, 5, proto::kOperationFlash);
    ASSERT_TRUE(channel.WriteReport(p.data()));
    ASSERT_TRUE(channel.ReadReport(buffer, 64));
    p = command(proto::kFileCommand);
    ASSERT_TRUE(channel.WriteReport(p.data()));
    // One read is begun and then waited on repeatedly. Each timeout keeps that same read pending
    // instead of starting a new one.
    ASSERT_TRUE(channel.BeginReadReport());
    int timeouts = 0;
    while (!channel.WaitReadReport(buffer, 64)) {
        ASSERT_EQ(channel.lastError(), link::ChannelError::Timeout);
        // Bounds the loop so that an answer that never arrives fails the test instead of hanging
        // it.
        ASSERT_LT(++timeouts, 10);
    }
    EXPECT_EQ(timeouts, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "READY");
}

TEST_F(KernelHid, UnplugDuringAReadEndsItAtOnce) {
    // Read waits of 10 s and 20 s would be far longer than the test allows, so only the unplug can
    // end the read in under 1500 ms.
    link::DongleChannel patient(host, {1000ms, 10000ms, 20000ms, 50ms});
    ASSERT_TRUE(lite.uhid.plug());
    const std::string path = waitFor(host, link::kFlashBurnerLiteIds);
    patient.selectIdentity(link::kFlashBurnerLiteIds);
    ASSERT_TRUE(patient.OpenDongle(path, 500ms));
    ASSERT_TRUE(patient.BeginReadReport());
    std::thread unplugger([&] {
        std::this_thread::sleep_for(200ms);
        lite.uhid.unplug();
    });
    std::uint8_t buffer[64];
    const auto start = Clock::now();
    // Must fail with Gone, not Timeout, soon after the unplug at about 200 ms.
    EXPECT_FALSE(patient.WaitReadReport(buffer, 64));
    const auto took = msSince(start);
    EXPECT_EQ(patient.lastError(), link::ChannelError::Gone);
    EXPECT_LT(took, 1500);
    std::printf("read ended %lld ms after its start (unplug at 200 ms)\n", took);
    // The thread captures the fixture by reference, so it is joined before the fixture is torn
    // down.
    unplugger.join();
}

TEST_F(KernelHid, HotplugLinesFromTheKernelMonitor) {
    auto source = host.hotplugSource();
    // The guest has no udevd, so the host falls back to the kernel's own monitor and gives a
    // descriptor to poll.
    ASSERT_EQ(source->name(), "kernel"); // no udevd in the guest
    ASSERT_GE(source->fd(), 0);
    std::vector<std::string> said;
    link::BurnerWatcher watcher(host, channel, [&](const std::string& line) { said.push_back(line); });
    // Scanning with nothing plugged says only that no burner is attached.
    watcher.fullScan();
    EXPECT_EQ(said, std::vector<std::string>{link::lines::kNoneAttached});

    // Collects the lines of the events that come within `limitMs`, until `count` lines were said.
    auto linesOf = [&](std::size_t count, long long limitMs = 3000) {
        said.clear();
        const auto start = Clock::now();
        while (said.size() < count && msSince(start) < limitMs) {
            pollfd fd{source->fd(), POLLIN, 0};
            if (::poll(&fd, 1, 100) > 0)
                for (const auto& event : source->takeEvents())
                    watcher.handle(event);
        }
        return said;
    };
    ASSERT_TRUE(iroziz.uhid.plug());
    EXPECT_EQ(linesOf(1), std::vector<std::string>{link::lines::kKeyBurnerConnected});
    ASSERT_TRUE(lite.uhid.plug());
    // Adding the Lite beside the key burner gives two lines, its version among them, and the
    // watcher selects the Lite's identity on the channel.
    EXPECT_EQ(linesOf(2), (std::vector<std::string>{std::string(link::lines::kFlashBurnerConnected) + "VZ-LITE 2.04",
                                                    link::lines::kTwoPlugged}));
    EXPECT_EQ(channel.selectedIdentity(), link::kFlashBurnerLiteIds);
    ASSERT_TRUE(encryption.uhid.plug());
    // The limit is kept short because no line is expected, so the loop runs until the limit.
    EXPECT_EQ(linesOf(1, 500), std::vector<std::string>{}); // the encryption dongle is not watched
    iroziz.uhid.unplug();
    // With the key burner gone, the line says only the Flash burner remains.
    EXPECT_EQ(linesOf(1), std::vector<std::string>{link::lines::kOnlyFlashBurner});
    lite.uhid.unplug();
    EXPECT_EQ(linesOf(1), std::vector<std::string>{link::lines::kNoneAttached});
    // The channel works again with the next burner plugged in.
    ASSERT_TRUE(iroziz.uhid.plug());
    EXPECT_EQ(linesOf(1), std::vector<std::string>{link::lines::kKeyBurnerConnected});
    const Bytes key{1, 2, 3, 4};
    // The download works on the same channel after the watcher switched it to the replugged key
    // burner.
    EXPECT_EQ(runBurnerDownload(channel, makeKbb(0, nullptr, &key), proto::kOperationEfuse), DownloadResult::Success);
}

TEST_F(KernelHid, UnopenableNodeIsRecognisedAsAPermissionProblem) {
    ASSERT_TRUE(lite.uhid.plug());
    const std::string path = waitFor(host, link::kFlashBurnerLiteIds);
    ASSERT_FALSE(path.empty());
    // devtmpfs makes the node root's, mode 0600; an ordinary user is refused.
    const pid_t child = fork();
    if (child == 0) {
        // The group is changed before the user, since after setuid the process could no longer
        // call setgid.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        link::HidapiHost userHost;
        const auto opened = userHost.open(path);
        // _exit skips the exit handlers and destructors the child inherited from the test process.
        _exit(!opened.device && opened.failure.kind == link::OpenFailure::Kind::PermissionDenied ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(KernelHid, ADeviceDeclaringLongerReportsIsRefusedWithoutHarm) {
    auto burner = std::make_shared<emulator::BurnerEmulator>(emulator::BurnerModel::FlashBurnerLite, "LONG");
    // The uhid device declares 128-byte reports instead of the 64 bytes the channel uses.
    emulator::UhidDongle longReports(burner, 128);
    ASSERT_TRUE(longReports.plug());
    const std::string path = waitFor(host, link::kFlashBurnerLiteIds);
    ASSERT_FALSE(path.empty());
    channel.selectIdentity(link::kFlashBurnerLiteIds);
    ASSERT_TRUE(channel.OpenDongle(path, 500ms));
    link::Payload p = command(proto::kHandshakeTag);
    proto::put(p, 5, proto::kOperationFlash);
    // The handshake is sent, so the emulator answers with a report the channel cannot accept.
    ASSERT_TRUE(channel.WriteReport(p.data()));
    std::uint8_t buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), 0x5A);
    // The longer answer is refused with Failed, not cut down to 64 bytes, and the buffer keeps its
    // 0x5A filler.
    EXPECT_FALSE(channel.ReadReport(buffer, 64)); // a 128-byte answer is not taken for a 64-byte one
    EXPECT_EQ(channel.lastError(), link::ChannelError::Failed);
    EXPECT_EQ(buffer[0], 0x5A);
    EXPECT_EQ(burner->reportsReceived(), 1u); // the write itself went out
}
