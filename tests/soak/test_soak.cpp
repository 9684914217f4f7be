// The soak: a few hundred flash, check-board, OTP and encryption exchanges in a random order
// against the emulated Ridod Evozid Lite, Ruz Iroziz and encryption dongle on one host, each with a
// fault drawn at random from the dongles' switches. Every run must end within its bound with the
// outcome its fault calls for, a success must have delivered exactly what was sent, a failure must
// leave the Code as it was, and a clean run right after a failed one must work. The heap must not
// grow from run to run.
//
// The seed is printed; VZ_SOAK_SEED=<number> reruns a soak (VZ_SOAK_RUNS=<n> changes its length).

#include "emulated_dongles.h"
#include "emulated_host.h"
#include "formats/fixtures.h"
#include "link/dongle_ids.h"
#include "loaders.h"
#include "process_memory.h"
#include "program/burner_exchange.h"
#include "program/code_key.h"
#include "program/encryption_fixture.h"
#include "program/job_fakes.h"
#include "program/otp_job.h"
#include "program/sram_loader.h"
#include "program/upgrade_package.h"
#include "soak_faults.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

namespace vz::testing {
namespace {

using namespace std::chrono_literals;
using emulator::DongleKind;
using program::Outcome;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kDefaultSeed = 20240917;
constexpr std::size_t kDefaultRuns = 360;
constexpr std::uint32_t kLargestCode = 160000;
constexpr std::size_t kLargestEncryption = 3 * 5600 + 1000;
/// User files of up to 2,700 records of 26 bytes: over 64 KiB, so one block is acknowledged.
constexpr std::size_t kLargestUserFileRecords = 2700;
/// Margin for the heap between the two measurements: the same probe runs precede both and the
/// count is exact, so anything a run leaves behind (50 bytes, say) adds up over the hundreds of
/// runs between them to more than this.
constexpr std::size_t kHeapMargin = 8 * 1024;
/// Room for a loaded machine and the sanitizers on top of a run's own bound.
constexpr auto kSlack = 2s;

std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 0) : fallback;
}

enum class RunKind { Flash, CheckBoard, Otp, Encryption };

const char* nameOf(RunKind kind) {
    switch (kind) {
    case RunKind::Flash:
        return "flash";
    case RunKind::CheckBoard:
        return "check-board";
    case RunKind::Otp:
        return "OTP";
    case RunKind::Encryption:
        break;
    }
    return "encryption";
}

/// A user-data file of `records` lines such as "<11-22-33-44-55-66-77-88>", random bytes.
Bytes userFile(std::size_t records, std::mt19937_64& rng) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    Bytes file;
    file.reserve(records * 26);
    for (std::size_t r = 0; r < records; ++r) {
        file.push_back('<');
        for (int b = 0; b < 8; ++b) {
            const auto value = unsigned(rng() & 0xFF);
            if (b > 0)
                file.push_back('-');
            file.push_back(std::uint8_t(kHex[value >> 4]));
            file.push_back(std::uint8_t(kHex[value & 0xF]));
        }
        file.push_back('>');
        file.push_back('\n');
    }
    return file;
}

/// One OTP press the modes accept: the mode, where its user data comes from, whether it carries
/// the key.
struct OtpCase {
    std::uint8_t mode;
    program::UserDataSource source;
    bool withKey;
};
constexpr std::array kOtpCases{
    OtpCase{0, program::UserDataSource::None, true},  OtpCase{1, program::UserDataSource::Typed, false},
    OtpCase{1, program::UserDataSource::File, false}, OtpCase{2, program::UserDataSource::None, false},
    OtpCase{3, program::UserDataSource::Typed, true}, OtpCase{4, program::UserDataSource::None, true},
    OtpCase{5, program::UserDataSource::File, false}, OtpCase{6, program::UserDataSource::File, true},
    OtpCase{7, program::UserDataSource::None, true},
};

/// A package ready for a burner: what goes out, with which profile, and for an OTP download
/// what the Ruz Iroziz must burn.
struct BurnerPackage {
    program::PkgSet set;
    program::BurnerProfile profile;
    std::optional<emulator::KbbPackage> otp;
    std::uint8_t kindByte = 0;
};

class Soak : public ::testing::Test {
protected:
    void SetUp() override {
        record = std::make_unique<program::testing::ScratchDir>();
        dongles.setRecordDirectory(record->path().string());
        dongles.plug(DongleKind::FlashBurnerLite);
        dongles.plug(DongleKind::KeyBurner);
        dongles.plug(DongleKind::Encryption);
        reopenChannel(RunKind::Flash);
        reopenChannel(RunKind::Otp);
        ASSERT_TRUE(hid.Connect());
    }

    emulator::BurnerEmulator& burner(RunKind kind) {
        return kind == RunKind::Otp ? dongles.keyBurner() : dongles.flashBurnerLite();
    }
    link::DongleChannel& channelFor(RunKind kind) { return kind == RunKind::Otp ? otpChannel : channel; }
    emulator::EncryptionEmulator& encryption() { return dongles.encryptionDongle(); }

    void reopenChannel(RunKind kind) {
        const DongleKind dongle = kind == RunKind::Otp ? DongleKind::KeyBurner : DongleKind::FlashBurnerLite;
        if (!dongles.isPlugged(dongle))
            dongles.plug(dongle);
        channelFor(kind).selectIdentity(kind == RunKind::Otp ? link::kKeyBurnerIds : link::kFlashBurnerLiteIds);
        ASSERT_TRUE(channelFor(kind).OpenDongle(dongles.path(dongle)));
    }

    std::vector<std::uint8_t> recorded(const char* name) const {
        std::ifstream in(record->path() / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    /// A flash package (the Quartz loader, a Code of random size, sometimes a Const) or a
    /// check-board package (the board loader and the key record).
    BurnerPackage package(RunKind kind, std::mt19937_64& rng, image::CodeArea& code, bool largest) {
        using namespace program;
        if (kind == RunKind::Otp)
            return otpPackage(rng, largest);
        static const SramRecord quartz = loaderRecord(res::loaderQuartz());
        static const SramRecord board = loaderRecord(res::loaderHelixBoard());
        UpgradeParts parts;
        KeyRecord key;
        image::DataArea constArea;
        if (kind == RunKind::CheckBoard) {
            OtpValues otp;
            storeCodeKey(*readCodeKey("5A-C3-96-E2"), otp, key);
            parts.loader = &board;
            parts.keyRecord = &key;
        } else {
            const auto size = largest
                                  ? kLargestCode
                                  : std::uint32_t(std::uniform_int_distribution<std::uint32_t>(300, kLargestCode)(rng));
            const bool withConst = largest || rng() % 3 == 0;
            const std::uint32_t constOffset = withConst ? (size & 0xFFF000) + 0x1000 : 0;
            code = formats::testing::makeCode(size, constOffset, 0);
            parts.loader = &quartz;
            parts.code = &code;
            if (withConst) {
                constArea = formats::testing::makeDataArea(0x800, constOffset, std::uint32_t(rng()), image::kConstId);
                parts.constArea = &constArea;
            }
        }
        auto set = buildUpgradePackage(parts);
        EXPECT_TRUE(set.ok());
        return {*set, flashProfile(), std::nullopt, 0};
    }

    /// An OTP press of a mode drawn at random, with a random key and random typed or file user
    /// data, prepared as both front ends prepare it.
    BurnerPackage otpPackage(std::mt19937_64& rng, bool largest) {
        using namespace program;
        const OtpCase drawn = largest ? kOtpCases[6] : kOtpCases[rng() % kOtpCases.size()];
        OtpValues otp;
        program::testing::ScriptedOtpFrontEnd frontEnd(otp);
        // A key the entry accepts: some values are forbidden and some Key IDs unusable.
        char keyText[24];
        std::array<std::uint8_t, 4> key{};
        do {
            const auto value = std::uint32_t(rng());
            std::snprintf(keyText, sizeof keyText, "%08X", unsigned(value));
            key = keyBytes(value);
        } while (!readCodeKey(keyText).ok());
        frontEnd.keyText = drawn.withKey ? keyText : "";
        emulator::KbbPackage expected{drawn.mode, std::nullopt, std::nullopt};
        if (drawn.withKey)
            expected.key = key;
        if (drawn.source == UserDataSource::Typed) {
            Bytes typed(8);
            for (auto& byte : typed)
                byte = std::uint8_t(rng());
            char text[32];
            std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X-%02X-%02X", typed[0], typed[1], typed[2],
                          typed[3], typed[4], typed[5], typed[6], typed[7]);
            frontEnd.typedText = text;
            expected.userData = typed;
        } else if (drawn.source == UserDataSource::File) {
            const std::size_t records =
                largest ? kLargestUserFileRecords
                        : std::uniform_int_distribution<std::size_t>(1, kLargestUserFileRecords)(rng);
            otp.user.FileData = userFile(records, rng);
            otp.user.Length = std::uint32_t(otp.user.FileData.size());
            expected.userData = otp.user.FileData;
        }
        OtpPreparation prepared = prepareOtpDownload({drawn.mode, int(drawn.source)}, otp, frontEnd);
        EXPECT_TRUE(prepared.kindByte.has_value()) << ::testing::PrintToString(frontEnd.logTexts);
        const std::uint8_t kindByte = prepared.kindByte.value_or(0);
        return {std::move(prepared.package), otpProfile(kindByte), expected, kindByte};
    }

    /// Bound of a burner run with the injected limits: every wait at its limit.
    Clock::duration burnerBound(std::size_t length) const {
        const auto blocks = long(length / link::protocol::kAckBlockSize);
        return channelLimits.read + burnerLimits.ready + (blocks + 1) * burnerLimits.blockAck + burnerLimits.verdict +
               4 * channelLimits.write + kSlack;
    }
    Clock::duration encryptionBound() const {
        return encryptionLimits.settle + encryptionLimits.blockBusy + 4 * (hidLimits.write + hidLimits.read) + kSlack;
    }

    /// One download with a fault drawn from `rng` (none when `clean`); after a failure, a clean
    /// one that must work. `largest`: the largest package of the soak.
    void burnerRun(RunKind kind, std::mt19937_64& rng, bool clean, bool largest = false) {
        image::CodeArea code;
        BurnerPackage prepared = package(kind, rng, code, largest);
        program::PkgSet& set = prepared.set;
        const auto plain = set.Data;
        const image::CodeArea codeBefore = code;
        const DrawnFault fault =
            clean ? DrawnFault{{}, "none (the run after a failure)", false}
                  : drawFault(rng, burnerReports(set.Length), DongleSort::Burner, burnerLimits.ready);
        SCOPED_TRACE(std::string(nameOf(kind)) + ", " + std::to_string(set.Length) +
                     " bytes, fault: " + fault.description);
        ++exchanges;
        emulator::BurnerEmulator& dongle = burner(kind);
        dongle.powerCycle(); // faults count reports from power-up
        dongle.setFaults(fault.faults);
        const auto goodBefore = dongle.verdictsGood();

        program::testing::RecordingListener listener;
        program::CancelFlag cancel{false};
        program::BurnerExchange exchange(channelFor(kind), listener, cancel, burnerLimits);
        const auto start = Clock::now();
        const Outcome outcome = exchange.run(prepared.profile, set);
        EXPECT_LT(Clock::now() - start, burnerBound(set.Length));
        EXPECT_EQ(code.Data, codeBefore.Data); // the areas are the caller's and stay as they were

        if (fault.failsTheRun) {
            // The burner may well have programmed the target (its verdict was lost, say); the user
            // is never told so without its verdict.
            EXPECT_NE(outcome, Outcome::Success);
            EXPECT_FALSE(listener.mentions(program::burner_lines::kSuccess));
            // A line says what went wrong.
            EXPECT_TRUE(listener.mentions("Handshake NG") || listener.mentions("【Warning】") ||
                        listener.mentions(program::burner_lines::kFail))
                << ::testing::PrintToString(listener.events);
        } else {
            ASSERT_EQ(outcome, Outcome::Success) << dongle.lastRefusal() << ::testing::PrintToString(listener.events);
            EXPECT_EQ(dongle.verdictsGood(), goodBefore + 1);
            // What the burner received is what was sent.
            EXPECT_EQ(recorded(kind == RunKind::Otp ? "key.kbb" : "lite.fbl"), plain);
            link::protocol::scramble(set.Data); // scrambled in place, and nothing else
            EXPECT_EQ(set.Data, plain);
            if (kind == RunKind::Otp) {
                const auto burned = dongle.programmedOtp();
                ASSERT_TRUE(burned.has_value());
                EXPECT_EQ(burned->package.mode, prepared.otp->mode);
                EXPECT_EQ(burned->package.userData, prepared.otp->userData);
                EXPECT_EQ(burned->package.key, prepared.otp->key);
                EXPECT_EQ(burned->fileKindByte, prepared.kindByte);
                return;
            }
            const auto programmed = dongle.programmedFlash();
            ASSERT_TRUE(programmed.has_value());
            if (kind == RunKind::CheckBoard) {
                EXPECT_EQ(programmed->children.size(), 2u);
            } else {
                const auto flash = programmed->flashImage();
                ASSERT_GE(flash.size(), code.Data.size());
                EXPECT_TRUE(std::equal(code.Data.begin(), code.Data.end(), flash.begin()));
            }
        }
        // A ready report that comes after the run gave up must not meet the next run's reads.
        if (fault.faults.readyDelay > burnerLimits.ready)
            std::this_thread::sleep_until(start + fault.faults.readyDelay + 20ms);
        dongle.setFaults({});
        const DongleKind plugged = kind == RunKind::Otp ? DongleKind::KeyBurner : DongleKind::FlashBurnerLite;
        if (!dongles.isPlugged(plugged) || !channelFor(kind).hasDevice())
            reopenChannel(kind); // plugged in again, as the user does after an unplug or a stalled write
        if (outcome != Outcome::Success)
            burnerRun(kind, rng, true, largest);
    }

    void encryptionRun(std::mt19937_64& rng, bool clean, bool largest = false) {
        const std::size_t length =
            largest ? kLargestEncryption : std::uniform_int_distribution<std::size_t>(300, kLargestEncryption)(rng);
        const Bytes plain = makeCode(length);
        const auto key = std::uint32_t(rng() | 1);
        const auto family = std::uint8_t(rng() % 2);
        program::EncryptionInput input = inputFor(plain, key, family);
        const DrawnFault fault =
            clean ? DrawnFault{{}, "none (the run after a failure)", false}
                  : drawFault(rng, encryptionReports(length, kBusyPolls), DongleSort::Encryption, {});
        SCOPED_TRACE("encryption, " + std::to_string(length) + " bytes, fault: " + fault.description);
        ++exchanges;
        encryption().powerCycle();
        encryption().setFaults(fault.faults);
        const auto finishedBefore = encryption().runsFinished();

        RecordingListener listener;
        program::CancelFlag cancel{false};
        program::EncryptionRun run(hid, input, encryptionLimits, listener, cancel);
        const auto start = Clock::now();
        const program::EncryptionResult result = run.run();
        EXPECT_LT(Clock::now() - start, encryptionBound());
        EXPECT_EQ(input.code, plain); // the run worked on its own copy

        const auto lines = listener.lines();
        if (fault.failsTheRun) {
            EXPECT_NE(result.outcome, Outcome::Success);
            EXPECT_TRUE(result.code.empty()); // nothing for the caller to apply: its Code stays
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), program::kEncryptionInterrupted);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), program::kEncryptionOk), 0);
        } else {
            ASSERT_EQ(result.outcome, Outcome::Success) << ::testing::PrintToString(lines);
            EXPECT_EQ(encryption().runsFinished(), finishedBefore + 1);
            EXPECT_EQ(encryption().plainCode(), plain); // what the dongle received is what was sent
            EXPECT_EQ(result.code, expectedEncryptedImage(plain, key, family, std::uint32_t(length)));
            EXPECT_EQ(lines.back(), program::kEncryptionOk);
        }
        encryption().setFaults({});
        if (!dongles.isPlugged(DongleKind::Encryption))
            dongles.plug(DongleKind::Encryption);
        hid.Connect();
        if (result.outcome != Outcome::Success)
            encryptionRun(rng, true, largest);
    }

    /// The same clean runs before each heap measurement, so both see the same dongle state.
    /// They carry the largest sizes of the soak: buffers that keep their capacity (the dongles'
    /// receive buffers) are then at their high-water mark both times.
    std::size_t heapAfterProbe() {
        std::mt19937_64 probe(7);
        burnerRun(RunKind::Flash, probe, true, true);
        burnerRun(RunKind::Otp, probe, true, true);
        encryptionRun(probe, true, true);
        return heapBytesInUse();
    }

    static constexpr unsigned kBusyPolls = 2; ///< the emulated encryption dongle's default
    std::size_t exchanges = 0;                ///< every run, the clean ones after failures included
    emulator::EmulatedHost host;
    emulator::EmulatedDongles dongles{host};
    std::unique_ptr<program::testing::ScratchDir> record;
    link::ChannelLimits channelLimits{50ms, 100ms, 100ms, 5ms};
    program::BurnerLimits burnerLimits{120ms, 120ms, 120ms};
    link::CHidLimits hidLimits{20ms, 40ms};
    program::EncryptionLimits encryptionLimits{0ms, 0ms, 120ms};
    link::DongleChannel channel{host, channelLimits};    ///< to the Ridod Evozid Lite
    link::DongleChannel otpChannel{host, channelLimits}; ///< to the Ruz Iroziz
    link::CHid hid{host, hidLimits};
};

TEST_F(Soak, RandomFaultsNeverGiveAFalseResultAndTheHeapStaysFlat) {
    const std::uint64_t seed = envNumber("VZ_SOAK_SEED", kDefaultSeed);
    const std::size_t runs = envNumber("VZ_SOAK_RUNS", kDefaultRuns);
    std::cout << "soak seed " << seed << " (VZ_SOAK_SEED), " << runs << " runs (VZ_SOAK_RUNS)" << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::mt19937_64 rng(seed);

    const std::size_t warmUp = std::min<std::size_t>(30, runs / 4);
    std::size_t heapBefore = 0;
    for (std::size_t i = 0; i < runs; ++i) {
        if (i == warmUp)
            heapBefore = heapAfterProbe();
        SCOPED_TRACE("run " + std::to_string(i) + " of seed " + std::to_string(seed));
        switch (rng() % 6) {
        case 0:
        case 1:
            burnerRun(RunKind::Flash, rng, false);
            break;
        case 2:
            burnerRun(RunKind::CheckBoard, rng, false);
            break;
        case 3:
            burnerRun(RunKind::Otp, rng, false);
            break;
        default:
            encryptionRun(rng, false);
            break;
        }
        if (HasFatalFailure())
            return;
    }
    const std::size_t heapAfter = heapAfterProbe();
    std::cout << exchanges << " exchanges; heap in use after the warm-up " << heapBefore << " bytes, at the end "
              << heapAfter << " bytes" << std::endl;
    EXPECT_LE(heapAfter, heapBefore + kHeapMargin);
}

TEST(SoakFaults, TheOracleKnowsWhichAnswersAnExchangeLooksAt) {
    // A 65,600-byte download: 3 + 1025 reports; report 1027 brings the block's "OK", report
    // 1028 (the last) the verdict.
    const ReportMap burner = burnerReports(65600);
    ASSERT_EQ(burner.total(), 1028u);
    EXPECT_EQ(burner.checked[0], bytes(0, 5));
    EXPECT_EQ(burner.checked[1], 0u); // the ready report is taken whatever it says
    EXPECT_EQ(burner.checked[1026], bytes(0, 2));
    EXPECT_EQ(burner.checked[1027], bytes(0, 6));
    EXPECT_EQ(burner.checked[500], 0u);
    EXPECT_EQ(burner.acknowledged, std::vector<std::uint64_t>{1027});
    // 5,900 bytes: WK, WF, 100 WD, 3 IS, 100 RD, 6 WD, 3 IS, 6 RD (the last carrying 20 bytes), WE.
    const ReportMap encryption = encryptionReports(5900, 2);
    ASSERT_EQ(encryption.total(), 221u);
    EXPECT_TRUE(encryption.ambiguous[102]);
    EXPECT_EQ(encryption.checked[105], bytes(0, 6) | bytes(8, 64));
    EXPECT_EQ(encryption.checked[219], bytes(0, 6) | bytes(8, 28));
    EXPECT_EQ(encryption.checked[220], bytes(0, 10));
    // Every "ES" is acknowledged: reports 3 to 102 and 206 to 211.
    ASSERT_EQ(encryption.acknowledged.size(), 106u);
    EXPECT_EQ(encryption.acknowledged.front(), 3u);
    EXPECT_EQ(encryption.acknowledged[100], 206u);
}

} // namespace
} // namespace vz::testing
