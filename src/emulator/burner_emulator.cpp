/*
 * Runs either burner model as one state machine. A handshake with the model's operation word moves
 * Idle to Accepted, FILE moves it to Preparing (storing the kind and length), and a DOWN whose
 * length fits moves it to Receiving. Data reports are then collected until the announced length,
 * after which verdict checks and parses the package. answer and verdict run with the base class's
 * mutex held, and the getters take that same mutex so another thread can read results. record
 * copies each finished transfer into files when a directory is set.
 */
#include "burner_emulator.h"

#include "formats/safe_file.h"
#include "image/crc16.h"
#include "link/dongle_ids.h"
#include "link/dongle_protocol.h"

#include <algorithm>
#include <cstdio>

namespace vz::emulator {

namespace proto = link::protocol;

BurnerEmulator::BurnerEmulator(BurnerModel model, std::string version)
    : m_model(model), m_version(std::move(version)) {}

// Any model other than FlashBurnerLite reports the key burner's ids.
DeviceIds BurnerEmulator::ids() const {
    return m_model == BurnerModel::FlashBurnerLite ? link::kFlashBurnerLiteIds : link::kKeyBurnerIds;
}

std::string BurnerEmulator::name() const {
    return m_model == BurnerModel::FlashBurnerLite ? "Ridod Evozid Lite" : "Ruz Iroziz";
}

std::string BurnerEmulator::version() const {
    return m_version;
}

// Clears only the transfer in progress; the programmed packages, counters and refusal text
// survive, so a power cycle keeps what was burned.
void BurnerEmulator::resetState() {
    m_state = State::Idle;
    m_received.clear();
}

// A report counts as a handshake only when it has the tag at byte 0, this model's operation word
// at byte 5, and nothing but zero bytes from byte 10 to the end.
bool BurnerEmulator::isHandshake(const Payload& report) const {
    const auto operation = m_model == BurnerModel::FlashBurnerLite ? proto::kOperationFlash : proto::kOperationEfuse;
    if (!proto::has(report, 0, proto::kHandshakeTag) || !proto::has(report, 5, operation))
        return false;
    return std::all_of(report.begin() + 10, report.end(), [](std::uint8_t b) { return b == 0; });
}

std::vector<Reply> BurnerEmulator::answer(const Payload& report) {
    // After this reset the report falls through to the handshake branch below, so the new download
    // is acknowledged at once.
    if (m_state == State::Receiving && isHandshake(report)) {
        m_received.clear();
        m_state = State::Idle; // the host gave up the old transfer
    }
    if (m_state == State::Receiving) {
        // The last report may carry fewer useful bytes than the payload holds. For example, if
        // kPayloadSize is 64 and 100 bytes were announced, the first report gives 64 bytes and the
        // second gives 36, and the rest of the second report is dropped.
        const std::size_t take = std::min<std::size_t>(link::kPayloadSize, m_downLength - m_received.size());
        m_received.insert(m_received.end(), report.begin(), report.begin() + std::ptrdiff_t(take));
        std::vector<Reply> replies;
        // An acknowledgement goes out only after each full block. When the length is an exact
        // multiple of the block size, the last report gets both the acknowledgement and the
        // verdict, in that order.
        if (m_received.size() % proto::kAckBlockSize == 0)
            replies.push_back({Millis(0), payloadOf(proto::kBlockAck)});
        if (m_received.size() == m_downLength) {
            const auto final = verdict();
            replies.insert(replies.end(), final.begin(), final.end());
        }
        return replies;
    }
    // A handshake carrying the wrong operation word also drops any accepted or prepared transfer.
    if (proto::has(report, 0, proto::kHandshakeTag)) {
        const auto operation =
            m_model == BurnerModel::FlashBurnerLite ? proto::kOperationFlash : proto::kOperationEfuse;
        if (!proto::has(report, 5, operation)) {
            m_state = State::Idle; // not our kind of download: no answer
            return {};
        }
        m_state = State::Accepted;
        return {{Millis(0), payloadOf(proto::kAckTag)}};
    }
    // The kind byte is at offset 4, and the little-endian length starts at offset 5.
    if (m_state == State::Accepted && proto::has(report, 0, proto::kFileCommand)) {
        m_fileKind = report[4];
        m_fileLength = proto::le32(report, 5);
        m_state = State::Preparing;
        return {{m_faults.readyDelay, payloadOf(proto::kReadyReport)}};
    }
    if (m_state == State::Preparing && proto::has(report, 0, proto::kDownCommand)) {
        m_downLength = proto::le32(report, 4);
        m_downCrc = proto::le32(report, 8);
        m_received.clear();
        // This refusal skips verdict(), so nothing is recorded and the previously programmed
        // package stays. It still counts as a bad verdict.
        if (m_downLength == 0 || m_downLength > kMaxPackageBytes || m_downLength != m_fileLength) {
            m_state = State::Idle;
            m_refusal = "package length differs from the announced one or is out of range";
            ++m_bad;
            return {{Millis(0), payloadOf(proto::kVerdictBad)}};
        }
        m_received.reserve(m_downLength);
        m_state = State::Receiving;
        // DOWN gets no reply of its own; the next reports are package data.
        return {};
    }
    return {}; // anything out of order is ignored, as a device would
}

// State goes to Idle first, so every outcome ends the transfer. The received bytes are passed
// through scramble in place, and the checks, parsing and record all see the result. The CRC covers
// all but the last four bytes: for a 100-byte package, bytes 0 to 95 are compared with the DOWN
// value. A refused package leaves any earlier programmed result in place.
std::vector<Reply> BurnerEmulator::verdict() {
    m_state = State::Idle;
    proto::scramble(m_received);
    std::string refusal;
    if (m_received.size() < 4) {
        refusal = "package too short";
    } else if (image::crc16(std::span(m_received).first(m_received.size() - 4)) != m_downCrc) {
        refusal = "package CRC differs from the DOWN command";
    } else if (m_model == BurnerModel::FlashBurnerLite) {
        auto parsed = parseFbl(m_received);
        if (parsed)
            m_flash = std::move(*parsed);
        else
            refusal = parsed.error();
    } else {
        auto parsed = parseKbb(m_received);
        if (parsed)
            m_otp = ProgrammedOtp{std::move(*parsed), m_fileKind};
        else
            refusal = parsed.error();
    }
    // Must run before m_received is cleared, because record writes those bytes.
    record(refusal.empty());
    m_received.clear();
    m_refusal = refusal;
    if (!refusal.empty()) {
        ++m_bad;
        return {{Millis(0), payloadOf(proto::kVerdictBad)}};
    }
    ++m_good;
    return {{Millis(0), payloadOf(proto::kVerdictGood)}};
}

void BurnerEmulator::setRecordDirectory(std::filesystem::path directory) {
    std::lock_guard lock(m_mutex);
    m_recordDirectory = std::move(directory);
}

// Runs under the lock held by answer. Every write error is ignored. On a refusal the lite burner
// deletes its old flash image, so a stale image is never left beside a new package.
void BurnerEmulator::record(bool programmed) const {
    if (m_recordDirectory.empty())
        return;
    // A record that cannot be written must not change what the burner answers.
    if (m_model == BurnerModel::FlashBurnerLite) {
        (void)formats::writeFileSafely(m_recordDirectory / "lite.fbl", m_received);
        std::error_code ignored;
        if (programmed && m_flash)
            (void)formats::writeFileSafely(m_recordDirectory / "lite-flash.bin", m_flash->flashImage());
        else
            std::filesystem::remove(m_recordDirectory / "lite-flash.bin", ignored);
        return;
    }
    (void)formats::writeFileSafely(m_recordDirectory / "key.kbb", m_received);
    // Holds "0x", two hex digits, the newline and the terminator: six of the eight bytes.
    char kind[8];
    std::snprintf(kind, sizeof kind, "0x%02X\n", m_fileKind);
    const std::string_view line(kind);
    (void)formats::writeFileSafely(m_recordDirectory / "key.kind",
                                   std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
}

std::optional<FblPackage> BurnerEmulator::programmedFlash() const {
    std::lock_guard lock(m_mutex);
    return m_flash;
}

std::optional<ProgrammedOtp> BurnerEmulator::programmedOtp() const {
    std::lock_guard lock(m_mutex);
    return m_otp;
}

std::string BurnerEmulator::lastRefusal() const {
    std::lock_guard lock(m_mutex);
    return m_refusal;
}

std::uint32_t BurnerEmulator::verdictsGood() const {
    std::lock_guard lock(m_mutex);
    return m_good;
}

std::uint32_t BurnerEmulator::verdictsBad() const {
    std::lock_guard lock(m_mutex);
    return m_bad;
}

} // namespace vz::emulator
