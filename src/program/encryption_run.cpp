/*
 * Runs the code encryption exchange with the dongle over CHid and turns how it ended into an
 * EncryptionResult. `run` first checks the input. It then sends the key and the length, and drives
 * each block through the `runBlock` lambda: pieces out, `pollBlock`, pieces back. Last, it checks
 * both CRCs. Every exit passes through `fail`, which picks the Outcome and writes the interrupt
 * line, or through `succeed`, which rebuilds the header. `exchange` and `answerIs` share the
 * `m_command` and `m_answer` buffers, and `m_lastReadFailed` carries the last read's result on to
 * `fail`. The cancel flag is read through `stopped` before each report and inside `pause`.
 */
#include "encryption_run.h"

#include "image/areas.h"
#include "image/crc16.h"
#include "link/dongle_protocol.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>
#include <thread>

namespace vz::program {

namespace proto = link::protocol;
using Clock = std::chrono::steady_clock;

namespace {

// Formats into a 160-byte buffer, so any longer text is cut at 159 characters.
std::string format(const char* pattern, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

std::string progressLine(unsigned percent) {
    return format("Encryption progress is --------- %u%%", percent);
}

// Whole seconds are shown as seconds: the default bound of 30000 ms reads "after 30 s", while 1500
// would read "after 1500 ms".
std::string blockNeverDoneLine(link::Millis bound) {
    const auto ms = static_cast<long long>(bound.count());
    return ms % 1000 == 0
               ? format("The dongle was still encrypting a block after %lld s: the encryption is given up.", ms / 1000)
               : format("The dongle was still encrypting a block after %lld ms: the encryption is given up.", ms);
}

/// Cancel is seen within this much of a pause.
constexpr link::Millis kPauseSlice{10};

} // namespace

// A Code shorter than 256 bytes (164 + 92) yields an all-zero header, so nothing is read past its
// end.
SavedCodeHeader savedCodeHeaderOf(const std::vector<std::uint8_t>& code) {
    SavedCodeHeader header{};
    if (code.size() >= kSavedHeaderOffset + kSavedHeaderBytes)
        std::copy_n(code.begin() + kSavedHeaderOffset, kSavedHeaderBytes, header.begin());
    return header;
}

// The write's result is not looked at. Only a read that succeeds and starts with the confirmation
// word counts as the right dongle.
bool checkEncryptDongle(link::CHid& hid) {
    link::Payload query{};
    proto::put(query, 0, proto::kQueryWord);
    hid.Write(query.data(), query.size());
    link::Payload answer{};
    return hid.Read(answer.data(), answer.size()) && proto::has(answer, 0, proto::kConfirmWord);
}

std::string encryptionFailureTag(EncryptionFailure failure) {
    const int number = int(failure);
    switch (failure) {
    case EncryptionFailure::None:
        return {};
    case EncryptionFailure::PlainCrcMismatch:
        return "No_Encrypt_Crc_Not_Match!-------------15";
    case EncryptionFailure::EncryptedCrcMismatch:
        return "Has_Encrypt_Crc_Not_Match!-------------16";
    case EncryptionFailure::BlockNeverDone:
        return "Block_Never_Done!-------------17";
    case EncryptionFailure::Stopped:
        return "Stopped!-------------18";
    case EncryptionFailure::InvalidInput:
        return "Invalid_Input!-------------19";
    // Failures without a named tag show their enum number as two digits. For example, KeyAnswer
    // (1) gives "-------------01" and EndAnswer (14) gives "-------------14".
    default:
        return format("-------------%02d", number);
    }
}

EncryptionRun::EncryptionRun(link::CHid& hid, EncryptionInput input, EncryptionLimits limits,
                             ExchangeListener& listener, const CancelFlag& cancel, link::TraceSink trace)
    : m_hid(hid), m_input(std::move(input)), m_limits(limits), m_listener(listener), m_cancel(cancel),
      m_trace(std::move(trace)) {}

void EncryptionRun::trace(const std::string& text) const {
    if (m_trace)
        m_trace(text);
}

bool EncryptionRun::stopped() const {
    return m_cancel.load(std::memory_order_relaxed);
}

// Returns true once the whole duration has passed, and false as soon as the cancel flag is seen,
// sleeping at most kPauseSlice at a time. A zero duration returns true at once, unless the flag is
// already set.
bool EncryptionRun::pause(link::Millis duration) {
    const auto end = Clock::now() + duration;
    while (!stopped()) {
        const auto now = Clock::now();
        if (now >= end)
            return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(end - now, kPauseSlice));
    }
    return false;
}

// Writes the command letters at byte 0, over the fields the caller already set in `m_command`.
// Callers here ignore the boolean. They learn of a failed read through the answer check, which a
// cleared answer never passes, and through `m_lastReadFailed` in `fail`.
bool EncryptionRun::exchange(std::string_view command) {
    proto::put(m_command, 0, command);
    m_hid.Write(m_command.data(), m_command.size());
    // Cleared before every read: a read that fails must not leave the previous answer to be
    // taken for this one.
    m_answer = {};
    m_lastReadFailed = !m_hid.Read(m_answer.data(), m_answer.size());
    return !m_lastReadFailed;
}

EncryptionRun::Check EncryptionRun::answerIs(std::string_view letters) const {
    return proto::has(m_answer, 0, letters) ? Check::Ok : Check::WrongLetters;
}

EncryptionRun::PollEnd EncryptionRun::pollBlock(unsigned attemptLimit, link::Millis pauseBefore, std::size_t block) {
    // "NAK" says the dongle is still at work and restarts the count of other answers; those end
    // the polling after `attemptLimit` of them, and the pieces are read anyway (a dongle that is
    // not done then fails the reads). Only the time bound ends the run here.
    unsigned counter = 0;
    const auto start = Clock::now();
    for (;;) {
        // The time bound is measured from the first call and tested before each pause and poll, so
        // a dongle that answers "NAK" for ever ends here after limits.blockBusy.
        if (Clock::now() - start >= m_limits.blockBusy) {
            trace(format("block %zu still busy after %lld ms", block,
                         static_cast<long long>(m_limits.blockBusy.count())));
            return PollEnd::NeverDone;
        }
        if (!pause(pauseBefore))
            return PollEnd::Stopped;
        exchange(proto::kIsDone);
        if (answerIs(proto::kStatus) == Check::Ok && proto::has(m_answer, 2, proto::kNak)) {
            trace("---NAK");
            counter = 1;
            continue;
        }
        if (answerIs(proto::kStatus) == Check::Ok && proto::has(m_answer, 2, proto::kAck)) {
            trace("ACK");
            return PollEnd::Done;
        }
        // Example with attemptLimit 200: without any "NAK", the 200th other answer ends the
        // polling as Done. After a "NAK" the counter restarts at 1, so 199 more answers are
        // needed. A failed read leaves the cleared answer, which counts as an other answer.
        if (++counter >= attemptLimit)
            return PollEnd::Done;
    }
}

// Every ending except InvalidInput writes the interrupt line, after any red reason line. The CRCs
// are copied as they stand, so they are still 0 when the run failed before "WE" was answered.
EncryptionResult EncryptionRun::fail(EncryptionFailure failure) {
    trace(encryptionFailureTag(failure));
    EncryptionResult result;
    result.failure = failure;
    result.crc1 = m_crc1;
    result.crc2 = m_crc2;
    switch (failure) {
    case EncryptionFailure::InvalidInput:
        result.outcome = Outcome::Refused;
        return result; // nothing was sent, nothing to interrupt
    case EncryptionFailure::Stopped:
        result.outcome = Outcome::Cancelled;
        m_listener.warning(kEncryptionStopped);
        break;
    case EncryptionFailure::BlockNeverDone:
        result.outcome = Outcome::TimedOut;
        m_listener.warning(blockNeverDoneLine(m_limits.blockBusy));
        break;
    case EncryptionFailure::NoMemory:
        result.outcome = Outcome::Refused; // the program could not hold the result; the dongle is not at fault
        break;
    default:
        // For answer and echo failures, a read that returned data means the dongle answered
        // wrongly. After a failed read, Connect decides: a dongle that can be reached was slow
        // (TimedOut), and one that cannot is Gone.
        if (!m_lastReadFailed)
            result.outcome = Outcome::DongleFailed;
        else // no answer: the dongle is either slow to answer or gone
            result.outcome = m_hid.Connect() ? Outcome::TimedOut : Outcome::Gone;
        break;
    }
    m_listener.line(kEncryptionInterrupted);
    return result;
}

EncryptionResult EncryptionRun::run() {
    using F = EncryptionFailure;
    const std::uint32_t length = m_input.length;
    const std::uint32_t window = m_input.fastCrcWindow;
    // The window refuses these before it starts a run; a run never sends what it cannot finish.
    if (length < image::header::MinimumCodeSize || m_input.code.size() < length ||
        window < image::header::MinimumCodeSize || window > length)
        return fail(F::InvalidInput);

    const auto plain = std::span<const std::uint8_t>(m_input.code).first(length);
    const std::uint16_t plainCrc = image::crc16(plain);
    trace(format("AllNoEncryCodeCrcTemp=%08X", unsigned(plainCrc)));

    m_listener.line(kEncryptionStart);
    if (!pause(m_limits.settle))
        return fail(F::Stopped);

    // Both buffers start zeroed, so any field that no command has set yet goes out as zero.
    m_command = {};
    m_answer = {};

    if (stopped())
        return fail(F::Stopped);
    // "WK" carries the key least significant byte first in bytes 2..5 and the family selector in
    // byte 6. The answer must echo the same key in its bytes 2..5.
    proto::putLe32(m_command, 2, m_input.key);
    m_command[6] = m_input.family;
    m_command[7] = 0;
    exchange(proto::kWriteKey);
    if (answerIs(proto::kKeyEcho) != Check::Ok)
        return fail(F::KeyAnswer);
    if (proto::le32(m_answer, 2) != m_input.key)
        return fail(F::KeyEcho);
    trace("code key sent OK!");

    if (stopped())
        return fail(F::Stopped);
    proto::putLe32(m_command, 2, length);
    exchange(proto::kWriteLength);
    if (answerIs(proto::kLengthEcho) != Check::Ok)
        return fail(F::LengthAnswer);
    if (proto::le32(m_answer, 2) != length)
        return fail(F::LengthEcho);
    trace(format("code filesize sent OK! %u", unsigned(length)));

    // For example, with 5,600-byte blocks, L = 12,000 gives 2 full blocks and a rest of 800 bytes,
    // which is sent as a third, shorter block.
    const std::size_t fullBlocks = length / proto::kBlockBytes;
    const std::size_t rest = length % proto::kBlockBytes;
    trace(format("N=%zu R=%zu", fullBlocks, rest));

    std::vector<std::uint8_t> encrypted;
    // The result buffer is taken before any piece is sent, so a lack of memory ends the run with
    // NoMemory after only the key and the length have gone out.
    try {
        encrypted.resize(length);
    } catch (const std::bad_alloc&) {
        return fail(F::NoMemory);
    }

    m_listener.progress(0);

    // One block: its pieces out, the wait for its encryption, its pieces back.
    struct BlockFailures {
        F writeAnswer, writeNotAck, readAnswer, readIndex;
    };
    auto runBlock = [&](std::size_t block, std::span<const std::uint8_t> bytes, unsigned pollLimit,
                        link::Millis pollPause, const BlockFailures& failures) -> F {
        // Pieces are rounded up: 800 bytes in 56-byte pieces make 15 pieces, the last carrying 16
        // bytes. Piece k's index is block * kPiecesPerBlock + k, counted over the whole run.
        const std::size_t pieces = (bytes.size() + proto::kPieceBytes - 1) / proto::kPieceBytes;
        const std::size_t firstIndex = block * proto::kPiecesPerBlock;
        for (std::size_t k = 0; k < pieces; ++k) {
            if (stopped())
                return F::Stopped;
            // Each "WD" report carries the piece index in bytes 2..5 and the piece's data from
            // byte 8 onward.
            proto::putLe32(m_command, 2, std::uint32_t(firstIndex + k));
            const auto piece = bytes.subspan(k * proto::kPieceBytes)
                                   .first(std::min(proto::kPieceBytes, bytes.size() - k * proto::kPieceBytes));
            // The tail of a short last piece is sent as zeros: the dongle knows the true length.
            std::fill(m_command.begin() + 8, m_command.end(), std::uint8_t(0));
            std::copy(piece.begin(), piece.end(), m_command.begin() + 8);
            exchange(proto::kWritePiece);
            if (answerIs(proto::kStatus) != Check::Ok)
                return failures.writeAnswer;
            if (!proto::has(m_answer, 2, proto::kAck))
                return failures.writeNotAck;
        }
        switch (pollBlock(pollLimit, pollPause, block)) {
        case PollEnd::Stopped:
            return F::Stopped;
        case PollEnd::NeverDone:
            return F::BlockNeverDone;
        case PollEnd::Done:
            break;
        }
        const std::size_t offset = block * proto::kBlockBytes;
        for (std::size_t k = 0; k < pieces; ++k) {
            if (stopped())
                return F::Stopped;
            const auto index = std::uint32_t(firstIndex + k);
            proto::putLe32(m_command, 2, index);
            exchange(proto::kReadPiece);
            if (answerIs(proto::kPieceEcho) != Check::Ok)
                return failures.readAnswer;
            if (proto::le32(m_answer, 2) != index)
                return failures.readIndex;
            // Each returned piece lands in `encrypted` at the offset its plain bytes had. Only
            // `count` bytes are taken from the answer, so the zero tail of a short piece is
            // dropped.
            const std::size_t at = k * proto::kPieceBytes;
            const std::size_t count = std::min(proto::kPieceBytes, bytes.size() - at);
            std::copy_n(m_answer.begin() + 8, count, encrypted.begin() + std::ptrdiff_t(offset + at));
        }
        return F::None;
    };

    // Full blocks allow 200 non-"NAK" poll answers and the last block 100. The last block also
    // polls with no pause.
    constexpr unsigned kFullBlockPolls = 200, kLastBlockPolls = 100;
    const BlockFailures fullFailures{F::FullWriteAnswer, F::FullWriteNotAck, F::FullReadAnswer, F::FullReadIndex};
    const BlockFailures lastFailures{F::LastWriteAnswer, F::LastWriteNotAck, F::LastReadAnswer, F::LastReadIndex};
    const auto steps = unsigned(fullBlocks + 1);
    for (std::size_t b = 0; b < fullBlocks; ++b) {
        const auto bytes = plain.subspan(b * proto::kBlockBytes, proto::kBlockBytes);
        // The trace shows the little-endian word at the CrcWord offset within each block's plain
        // bytes.
        trace(format("2017---------WR:%8X\n", unsigned(image::readLe32(bytes.data() + image::header::CrcWord))));
        if (const F failed = runBlock(b, bytes, kFullBlockPolls, m_limits.pollPause, fullFailures); failed != F::None)
            return fail(failed);
        m_listener.progress(int(100 * b / steps));
        m_listener.line(progressLine(unsigned(100 * (b + 1) / steps)));
    }
    if (rest != 0) {
        const auto bytes = plain.subspan(fullBlocks * proto::kBlockBytes);
        if (const F failed = runBlock(fullBlocks, bytes, kLastBlockPolls, link::Millis(0), lastFailures);
            failed != F::None)
            return fail(failed);
    }
    m_listener.progress(100);
    m_listener.line(progressLine(100));

    if (stopped())
        return fail(F::Stopped);
    exchange(proto::kEnd);
    if (answerIs(proto::kCrcAnswer) != Check::Ok)
        return fail(F::EndAnswer);
    // CRC1 sits in bytes 2..5 of the "EC" answer and CRC2 in bytes 6..9, both little-endian.
    m_crc1 = proto::le32(m_answer, 2);
    m_crc2 = proto::le32(m_answer, 6);
    trace(format("BeforeEncryCrc:0x%X\n", unsigned(m_crc1)));
    trace(format("AfterEncryCrc: 0x%X\n", unsigned(m_crc2)));

    const std::uint16_t encryptedCrc = image::crc16(encrypted);
    trace(format("未加密(计算) AllNoEncryCodeCrcTemp=%08x", unsigned(plainCrc)));
    trace(format("未加密(回传) Crc1:0x%x", unsigned(m_crc1)));
    trace(format("已加密(计算) AllHasEncryCodeCrcTemp=%08x", unsigned(encryptedCrc)));
    trace(format("已加密(回传) Crc2:0x%x", unsigned(m_crc2)));
    // Both computed CRCs are 16-bit, so a reported 32-bit word matches only when its upper half is
    // zero.
    if (m_crc1 != plainCrc)
        return fail(F::PlainCrcMismatch);
    // Checked over the received bytes before they go anywhere: on a mismatch the caller's
    // Code stays exactly as it was.
    if (m_crc2 != encryptedCrc)
        return fail(F::EncryptedCrcMismatch);
    return succeed(std::move(encrypted));
}

EncryptionResult EncryptionRun::succeed(std::vector<std::uint8_t> encrypted) {
    namespace hdr = image::header;
    EncryptionResult result;
    result.outcome = Outcome::Success;
    result.crc1 = m_crc1;
    result.crc2 = m_crc2;
    // The result takes over the whole input image. Bytes past `length` keep their plain values,
    // and the first `length` bytes are overwritten with the encrypted ones.
    result.code = std::move(m_input.code);
    std::copy(encrypted.begin(), encrypted.end(), result.code.begin());
    encrypted = {}; // the result buffer is released as soon as its bytes are in place

    // The plain header goes back, describing the fast-CRC window and marked encrypted.
    SavedCodeHeader header = m_input.savedCodeHeader;
    // Only SizeWord and the saved header's last byte change. SizeWord's position is taken relative
    // to 164 because the array starts at that byte of the Code.
    image::writeLe32(header.data() + (hdr::SizeWord - kSavedHeaderOffset), image::makeSizeWord(m_input.fastCrcWindow));
    header.back() = hdr::EncryptedValue;
    std::copy(header.begin(), header.end(), result.code.begin() + kSavedHeaderOffset);
    result.fastLength = m_input.fastCrcWindow;
    // The CRC is computed once the rebuilt header is in place, over the first fastCrcWindow bytes,
    // and is then written at CrcWord. The value stored in the image is the same one the result
    // reports as fastCrc.
    result.fastCrc = image::codeImageCrc(result.code, m_input.fastCrcWindow);
    image::writeLe32(result.code.data() + hdr::CrcWord, result.fastCrc);

    trace(format("加密前(回传) C1:0x%x", unsigned(m_crc1)));
    trace(format("加密后(回传) C2:0x%x", unsigned(m_crc2)));
    trace(format("加密后(计算) FastCodeCrc=%08x", unsigned(result.fastCrc)));
    trace(format("%x\n", unsigned(result.code[hdr::EncryptMark])));
    trace(kEncryptionOk);
    m_listener.line(kEncryptionOk);
    return result;
}

} // namespace vz::program
