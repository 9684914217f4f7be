/*
 * Drives one download through a burner dongle over a DongleChannel. It announces the download,
 * waits for the target to be ready, then streams the package in 64-byte reports and reads the
 * burner's verdict. Every phase returns an Outcome, and the first one that is not Success ends
 * `run`. Failures in the transfer phase go through failTransfer, so each such end writes its log
 * lines and the separator. A lost channel goes through lostChannel, which turns a cancel into
 * Cancelled before it maps the channel error.
 */
#include "burner_exchange.h"

#include "link/dongle_protocol.h"
#include "link/ready_wait.h"

#include <algorithm>
#include <cstdio>

namespace vz::program {

namespace proto = link::protocol;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// The number of data reports between two block acknowledgements, used by the block loop in
// transfer.
constexpr std::size_t kReportsPerBlock = proto::kAckBlockSize / link::kPayloadSize; // 1024

long long seconds(milliseconds limit) {
    return std::chrono::duration_cast<std::chrono::seconds>(limit).count();
}

// Clamped at zero so that a passed deadline gives a zero read window, never a negative one. It
// also ends the wait loops.
milliseconds left(Clock::time_point deadline) {
    return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

// Kind 0 (program) takes the separator with one more blank line; any other kind takes the upgrade
// one.
const char* separatorOf(int kind) {
    return kind == 0 ? burner_lines::kSeparatorProgram : burner_lines::kSeparatorUpgrade;
}

/// How a failed channel operation ends an exchange.
Outcome outcomeOf(link::ChannelError error) {
    // Cancelled and Timeout keep their meaning; every other channel error counts as the burner
    // being gone.
    switch (error) {
    case link::ChannelError::Cancelled:
        return Outcome::Cancelled;
    case link::ChannelError::Timeout:
        return Outcome::TimedOut;
    default:
        return Outcome::Gone;
    }
}

} // namespace

BurnerProfile flashProfile() {
    // Fields in order: operation, burner name, kind byte 0, the length line shown, progress 0
    // after "FILE", then transfer kind 1 (upgrade).
    return {proto::kOperationFlash, "Ridod Evozid", 0x00, true, 0, 1};
}

// The kind byte comes from the caller, no length line is shown, progress is 5 after "FILE", and
// transfer kind is 0 (program).
BurnerProfile otpProfile(std::uint8_t kindByte) {
    return {proto::kOperationEfuse, "Var Ivariv", kindByte, false, 5, 0};
}

BurnerExchange::BurnerExchange(link::DongleChannel& channel, ExchangeListener& listener, const CancelFlag& cancel,
                               BurnerLimits limits)
    : m_channel(channel), m_listener(listener), m_cancel(cancel), m_limits(limits) {}

std::string BurnerExchange::writtenLine(std::uint64_t written, std::uint64_t total) {
    char line[96];
    std::snprintf(line, sizeof line, "---Write %llu / %llu Bytes Data to Flash", (unsigned long long)written,
                  (unsigned long long)total);
    return line;
}

// A cancel seen here, on the channel or on the flag, gives Cancelled with no warning. Callers then
// write the stop line themselves.
Outcome BurnerExchange::lostChannel(const std::string& what) {
    const link::ChannelError error = m_channel.lastError();
    if (error == link::ChannelError::Cancelled || cancelled())
        return Outcome::Cancelled; // the caller says that the user stopped it
    m_listener.warning("【Warning】The burner " + what +
                       ": it was unplugged or stopped answering. Plug it in again and restart the download.");
    return outcomeOf(error);
}

// Order: discard stale input, check the cancel flag, send the handshake, read one answer, clear
// the log, then send "FILE".
Outcome BurnerExchange::announce(const BurnerProfile& profile, const PkgSet& set) {
    m_channel.discardInput(); // a late answer of an ended exchange must not pass for ours
    if (cancelled()) {
        m_listener.warning(burner_lines::kStopped);
        return Outcome::Cancelled;
    }
    link::Payload report{};
    proto::put(report, 0, proto::kHandshakeTag);
    proto::put(report, 5, profile.operation);
    // A handshake that cannot be written shows up as the missing answer, as with any burner
    // that does not answer.
    (void)m_channel.WriteReport(report.data());

    link::Payload answer{};
    const std::string burner(profile.burnerName);
    // Only one report is read. Whatever arrives first is taken as the handshake answer.
    if (!m_channel.ReadReportWithin(answer.data(), answer.size(), m_channel.limits().read, &m_cancel)) {
        if (m_channel.lastError() == link::ChannelError::Cancelled) {
            m_listener.warning(burner_lines::kStopped);
            return Outcome::Cancelled;
        }
        m_listener.line("Handshake NG with " + burner);
        return outcomeOf(m_channel.lastError());
    }
    // An answer that does not start with the acknowledgement tag means the burner refused, not
    // that it is missing.
    if (!proto::has(answer, 0, proto::kAckTag)) {
        m_listener.line("Handshake NG with " + burner);
        return Outcome::DongleFailed;
    }
    m_listener.line("Handshake OK with " + burner);
    m_listener.clearLog();

    report.fill(0);
    proto::put(report, 0, proto::kFileCommand);
    // "FILE" layout: command at 0, kind byte at 4, the package length little-endian from byte 5.
    report[4] = profile.kindByte;
    proto::putLe32(report, 5, set.Length);
    if (!m_channel.WriteReport(report.data())) {
        const Outcome outcome = lostChannel("did not take the \"FILE\" command");
        if (outcome == Outcome::Cancelled)
            m_listener.warning(burner_lines::kStopped);
        return outcome;
    }
    if (profile.announceLength)
        m_listener.line("TotalPkgLength = " + std::to_string(set.Length) + " bytes");
    m_listener.line("Start to init device's flash");
    m_listener.line("Please wait for a moment...");
    m_listener.progress(profile.progressAfterFile);
    return Outcome::Success;
}

Outcome BurnerExchange::waitReady() {
    using link::ReadyWait;
    // The lambda reports progress 25 while the wait goes on; 100 is reported only once the ready
    // report comes.
    const ReadyWait result =
        link::waitForReadyReport(m_channel, m_limits.ready, &m_cancel, [this] { m_listener.progress(25); });
    switch (result) {
    case ReadyWait::Ready:
        m_listener.progress(100);
        return Outcome::Success;
    case ReadyWait::Cancelled:
        m_listener.warning(burner_lines::kStopped);
        return Outcome::Cancelled;
    // Gone and TimedOut both warn with the same helper line, but they return different Outcomes.
    // TimedOut leaves the switch and ends below.
    case ReadyWait::Gone:
        m_listener.warning(link::readyWaitLine(result, m_limits.ready));
        return Outcome::Gone;
    case ReadyWait::TimedOut:
        break;
    }
    m_listener.warning(link::readyWaitLine(result, m_limits.ready));
    return Outcome::TimedOut;
}

// A cancel writes only the stop warning. Any other failure writes the optional reason and the fail
// line, and resets progress only for kind 0. Every path ends with the kind's separator.
Outcome BurnerExchange::failTransfer(Outcome outcome, const std::string& why, int kind) {
    if (outcome == Outcome::Cancelled) {
        m_listener.warning(burner_lines::kStopped);
    } else {
        if (!why.empty())
            m_listener.warning(why);
        m_listener.line(burner_lines::kFail);
        if (kind == 0)
            m_listener.progress(0);
    }
    m_listener.line(separatorOf(kind));
    return outcome;
}

void BurnerExchange::dropAnswersBeforeTheVerdict() {
    // Every block's "OK" has been taken by now, so whatever the burner sent meanwhile answers
    // nothing: a verdict can only answer the last report, and one that came before it must not
    // pass for it.
    m_channel.discardInput();
}

// Writes `count` consecutive 64-byte reports from `data` and advances `sent` by 64 each. The
// cancel flag is checked before every report.
Outcome BurnerExchange::sendReports(const std::uint8_t* data, std::size_t count, std::uint64_t& sent,
                                    std::uint64_t total) {
    link::Payload report{};
    for (std::size_t r = 0; r < count; ++r) {
        if (cancelled())
            return Outcome::Cancelled;
        std::copy_n(data + r * link::kPayloadSize, link::kPayloadSize, report.begin());
        // This write reaches or passes `total`, so it is the last data report. Stale input is
        // dropped just before it. Example: total 130 turns true at sent 128.
        if (sent + link::kPayloadSize >= total)
            dropAnswersBeforeTheVerdict();
        if (!m_channel.WriteReport(report.data())) {
            const Outcome outcome =
                lostChannel("did not take data report " + std::to_string(sent / link::kPayloadSize + 1) + " of " +
                            std::to_string((total + 63) / 64));
            return outcome == Outcome::Success ? Outcome::Gone : outcome;
        }
        sent += link::kPayloadSize;
    }
    return Outcome::Success;
}

// Waits up to blockAck in total for one report that starts with the block acknowledgement tag.
// Other reports are skipped, and a single read's timeout just retries until the deadline.
Outcome BurnerExchange::awaitBlockAck(std::size_t block, std::size_t blocks) {
    const auto deadline = Clock::now() + m_limits.blockAck;
    link::Payload answer{};
    while (left(deadline) > milliseconds(0)) {
        if (m_channel.ReadReportWithin(answer.data(), answer.size(), left(deadline), &m_cancel)) {
            if (proto::has(answer, 0, proto::kBlockAck))
                return Outcome::Success;
            continue; // anything else is no acknowledgement
        }
        const link::ChannelError error = m_channel.lastError();
        if (error == link::ChannelError::Cancelled)
            return Outcome::Cancelled;
        if (error != link::ChannelError::Timeout)
            return lostChannel("was lost while block " + std::to_string(block) + " was being acknowledged");
    }
    // Block numbers start at 1, so block 2 covers bytes 65536 to 131071.
    const std::uint64_t first = std::uint64_t(block - 1) * proto::kAckBlockSize;
    m_listener.warning("【Warning】Block " + std::to_string(block) + " of " + std::to_string(blocks) + " (bytes " +
                       std::to_string(first) + " to " + std::to_string(first + proto::kAckBlockSize - 1) +
                       ") was not acknowledged by the burner within " + std::to_string(seconds(m_limits.blockAck)) +
                       " s.");
    return Outcome::TimedOut;
}

// Unlike the block wait, the first report read decides. Any report that does not start with the
// good-verdict tag fails the download as DongleFailed.
Outcome BurnerExchange::awaitVerdict(int kind) {
    const auto deadline = Clock::now() + m_limits.verdict;
    link::Payload answer{};
    while (left(deadline) > milliseconds(0)) {
        if (m_channel.ReadReportWithin(answer.data(), answer.size(), left(deadline), &m_cancel)) {
            if (proto::has(answer, 0, proto::kVerdictGood)) {
                m_listener.line(burner_lines::kSuccess);
                m_listener.line(separatorOf(kind));
                return Outcome::Success;
            }
            return failTransfer(Outcome::DongleFailed, {}, kind);
        }
        const link::ChannelError error = m_channel.lastError();
        if (error == link::ChannelError::Cancelled)
            return failTransfer(Outcome::Cancelled, {}, kind);
        if (error != link::ChannelError::Timeout) {
            return failTransfer(lostChannel("was lost while its verdict was awaited"), {}, kind);
        }
    }
    return failTransfer(Outcome::TimedOut,
                        "【Warning】The burner gave no verdict within " + std::to_string(seconds(m_limits.verdict)) +
                            " s after the last data.",
                        kind);
}

Outcome BurnerExchange::transfer(PkgSet& set, int kind) {
    // The kind is checked before scrambling, so a refused set's data stays unchanged.
    if (kind != 0 && kind != 1) {
        m_listener.line(burner_lines::kIllegalCommand);
        return Outcome::Refused;
    }
    m_listener.line(burner_lines::kInitOk);
    m_listener.line(burner_lines::kStartDownload);

    // Only bytes that are both announced and present are sent. "DOWN" still carries set.Length.
    const std::size_t total = std::min<std::size_t>(set.Length, set.Data.size());
    // Scrambles in place. Every read of `data` below sees the scrambled bytes.
    proto::scramble(std::span(set.Data).first(total));

    link::Payload report{};
    proto::put(report, 0, proto::kDownCommand);
    // "DOWN" layout: command at 0, length little-endian at 4, CRC at 8.
    proto::putLe32(report, 4, set.Length);
    proto::putLe32(report, 8, set.Crc);
    if (!m_channel.WriteReport(report.data()))
        return failTransfer(lostChannel("did not take the \"DOWN\" command"), {}, kind);
    m_listener.progress(0);

    // Splits the data into whole blocks, whole reports after them, and a short tail. Example:
    // total 70000 gives 1 block, 69 reports and a tail of 48 bytes.
    const std::size_t blocks = total / proto::kAckBlockSize;
    const std::size_t wholeReports = (total % proto::kAckBlockSize) / link::kPayloadSize;
    const std::size_t tail = total % link::kPayloadSize;
    const std::uint8_t* data = set.Data.data();
    std::uint64_t sent = 0;

    for (std::size_t k = 1; k <= blocks; ++k) {
        // Each block's reports go out first, then its acknowledgement is awaited before the next
        // block starts.
        Outcome outcome = sendReports(data + (k - 1) * proto::kAckBlockSize, kReportsPerBlock, sent, total);
        if (outcome == Outcome::Success)
            outcome = awaitBlockAck(k, blocks);
        if (outcome != Outcome::Success)
            return failTransfer(outcome, {}, kind);
        m_listener.scrollToEnd();
        m_listener.line(writtenLine(k * proto::kAckBlockSize, set.Length));
        if (k >= 2)
            m_listener.progress(int(100 * (k - 2) / blocks)); // the bar lags two blocks behind
    }

    if (Outcome outcome = sendReports(data + blocks * proto::kAckBlockSize, wholeReports, sent, total);
        outcome != Outcome::Success)
        return failTransfer(outcome, {}, kind);
    m_listener.scrollToEnd();
    // Counts whole reports only. In the 70000 example this line shows 69952.
    m_listener.line(writtenLine(blocks * proto::kAckBlockSize + wholeReports * link::kPayloadSize, set.Length));

    if (tail > 0) {
        // The bytes after the package's last ones repeat the previous report's, as a burner
        // ignores them anyway.
        if (wholeReports + blocks > 0)
            std::copy_n(data + total - tail - link::kPayloadSize, link::kPayloadSize, report.begin());
        else
            report.fill(0);
        // The tail overwrites the front of the report. The rest keeps the previous 64 bytes, or
        // zeros when no report came before.
        std::copy_n(data + total - tail, tail, report.begin());
        if (cancelled())
            return failTransfer(Outcome::Cancelled, {}, kind);
        dropAnswersBeforeTheVerdict();
        if (!m_channel.WriteReport(report.data()))
            return failTransfer(lostChannel("did not take the last data report"), {}, kind);
    }
    m_listener.scrollToEnd();
    m_listener.line(writtenLine(set.Length, set.Length));

    m_listener.progress(100);
    m_listener.line(burner_lines::kAllSent);
    if (cancelled())
        return failTransfer(Outcome::Cancelled, {}, kind);
    return awaitVerdict(kind);
}

// Each phase runs only after the one before it succeeded; its Outcome is returned otherwise.
Outcome BurnerExchange::run(const BurnerProfile& profile, PkgSet& set) {
    if (Outcome outcome = announce(profile, set); outcome != Outcome::Success)
        return outcome;
    if (Outcome outcome = waitReady(); outcome != Outcome::Success)
        return outcome;
    return transfer(set, profile.transferKind);
}

} // namespace vz::program
