/*
 * Serialises access to the single burner device behind one mutex, with a selected identity that
 * every report operation except WaitReadReport checks first. OpenDongle swaps the device and
 * caches its sanitised version text. Reads are split into short locked slices, so a re-open or a
 * cancel takes effect between slices. BeginReadReport only marks a read pending, and
 * WaitReadReport does the reading until a report arrives or the device goes away. The UTF-8
 * helpers here make a device string fit for one log line.
 */
#include "dongle_channel.h"

#include <algorithm>

namespace vz::link {

namespace {
using Clock = std::chrono::steady_clock;
} // namespace

// Characters are counted by their lead bytes (any byte not of the form 10xxxxxx), and the text is
// cut just before the lead that would be character maxChars+1. For example, "aé" with maxChars 1
// is cut before 0xC3 and gives "a"; a shorter text comes back whole.
std::string truncateUtf8(const std::string& text, std::size_t maxChars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = std::uint8_t(text[i]);
        if ((byte & 0xC0) != 0x80) { // a character starts here
            if (chars == maxChars)
                return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

namespace {
/// Characters that end a line in the log or reorder the text after them.
bool breaksTheLine(std::uint32_t code) {
    return code == 0x2028 || code == 0x2029 ||                     // line and paragraph separators
           (code >= 0x200B && code <= 0x200F) ||                   // zero-width and direction marks
           (code >= 0x202A && code <= 0x202E) ||                   // embeddings and overrides
           (code >= 0x2060 && code <= 0x206F) ||                   // isolates and invisible operators
           code == 0xFEFF || (code >= 0xFFF9 && code <= 0xFFFB) || // byte order mark, annotations
           (code & 0xFFFE) == 0xFFFE;                              // noncharacters
}

/// Length of the printable UTF-8 character at `i`, or 0 when none starts there.
std::size_t printableCharAt(const std::string& text, std::size_t i) {
    const auto lead = std::uint8_t(text[i]);
    // ASCII is printable from space upward, except DEL.
    if (lead < 0x80)
        return lead >= 0x20 && lead != 0x7F ? 1 : 0;
    // The lead's high bits give the length: 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4. A stray
    // continuation byte or a lead of 0xF8 and above gives 0.
    const std::size_t length = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size())
        return 0;
    // 0x7F >> length keeps the lead's payload bits: 5 for a 2-byte lead, 4 for 3, 3 for 4. For "é"
    // (C3 A9) that is 0x03, then 0x03 << 6 | 0x29 = 0xE9.
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = std::uint8_t(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (next & 0x3F);
    }
    constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (C0 80 decodes to 0, below the 0x80 minimum for two bytes), values
    // beyond the Unicode range and UTF-16 surrogates.
    const bool valid = code >= kShortest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    return valid && code >= 0xA0 && !breaksTheLine(code) ? length : 0; // 0x80..0x9F are controls as well
}
} // namespace

std::string versionText(const std::string& raw) {
    // find gives npos when there is no NUL, and substr then keeps the whole string.
    const std::string text = raw.substr(0, raw.find('\0'));
    std::string shown;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t length = printableCharAt(text, i)) {
            shown.append(text, i, length);
            i += length;
        } else {
            // Only one byte is consumed, so a broken three-byte sequence becomes up to three '?',
            // each counting toward the character limit.
            shown += '?';
            ++i;
        }
    }
    return truncateUtf8(shown, DongleChannel::kMaxVersionChars);
}

DongleChannel::DongleChannel(HidHost& host, ChannelLimits limits, TraceSink trace)
    : m_host(host), m_limits(limits), m_trace(std::move(trace)) {
    // A non-positive slice is raised to 1 ms so each sliced read waits, instead of readSliced
    // spinning on zero-length reads until the deadline.
    if (m_limits.slice <= Millis(0))
        m_limits.slice = Millis(1);
}

DongleChannel::~DongleChannel() {
    close();
}

void DongleChannel::trace(const std::string& text) const {
    if (m_trace)
        m_trace(text);
}

void DongleChannel::fail(ChannelError error) {
    m_lastError = error;
}

bool DongleChannel::OpenDongle(const std::string& path, Millis settle) {
    // The open, with its settle wait, runs before the lock is taken, so a worker in readSliced is
    // not held up; only the swap is locked.
    OpenResult opened = m_host.open(path, settle);
    std::lock_guard lock(m_mutex);
    if (m_device)
        m_device->close();
    // The old device is closed before the result is known, so a failed open leaves the channel
    // empty rather than on the old dongle.
    m_device = std::move(opened.device);
    if (!m_device) {
        m_openFailure = opened.failure;
        m_version.clear(); // never show the version of a dongle that is no longer open
        trace("OpenDongle failed: " + opened.failure.detail);
        return false;
    }
    m_openFailure.reset();
    m_version = versionText(m_device->indexedString(kVersionStringIndex));
    return true;
}

void DongleChannel::selectIdentity(DeviceIds ids) {
    std::lock_guard lock(m_mutex);
    m_selected = ids;
}

DeviceIds DongleChannel::selectedIdentity() const {
    std::lock_guard lock(m_mutex);
    return m_selected;
}

void DongleChannel::close() {
    std::lock_guard lock(m_mutex);
    if (m_device)
        m_device->close();
    m_device.reset();
}

bool DongleChannel::hasDevice() const {
    std::lock_guard lock(m_mutex);
    return m_device != nullptr;
}

std::string DongleChannel::version() const {
    std::lock_guard lock(m_mutex);
    return m_version;
}

ChannelError DongleChannel::lastError() const {
    return m_lastError;
}

std::optional<OpenFailure> DongleChannel::lastOpenFailure() const {
    std::lock_guard lock(m_mutex);
    return m_openFailure;
}

bool DongleChannel::guard(const char* failTrace) {
    // Passes only when a device is open, reports its ids and they equal the selected ones; every
    // other case records Guard.
    const auto ids = m_device ? m_device->ids() : std::nullopt;
    if (ids && *ids == m_selected)
        return true;
    trace(failTrace);
    fail(ChannelError::Guard);
    return false;
}

bool DongleChannel::WriteReport(const std::uint8_t* payload) {
    if (!payload)
        return false;
    std::lock_guard lock(m_mutex);
    if (!guard("error0"))
        return false;
    Payload report;
    // Exactly kPayloadSize bytes are copied, so the payload must hold that many.
    std::copy_n(payload, kPayloadSize, report.begin());
    switch (m_device->write(report, m_limits.write)) {
    case IoStatus::Ok:
        fail(ChannelError::None);
        return true;
    case IoStatus::Timeout:
        // A timed-out write drops the device, so later calls fail the guard until the next
        // OpenDongle; Gone and other failures keep it.
        m_device->close();
        m_device.reset();
        trace("error1");
        fail(ChannelError::Timeout);
        return false;
    case IoStatus::Gone:
        fail(ChannelError::Gone);
        return false;
    default:
        fail(ChannelError::Failed);
        return false;
    }
}

IoStatus DongleChannel::readSliced(Payload& report, Millis limit, const std::atomic<bool>* cancel) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        // A cancel is reported as Timeout; callers tell the two apart by checking the flag again.
        if (cancel && cancel->load())
            return IoStatus::Timeout;
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        if (left <= Millis(0))
            return IoStatus::Timeout;
        IoStatus status;
        {
            // The lock is held for one slice only, so OpenDongle can swap the device between
            // slices and the next slice reads from the new one. With a 1000 ms limit and 50 ms
            // slices, the loop makes at most about 20 locked reads.
            std::lock_guard lock(m_mutex);
            if (!m_device)
                return IoStatus::Gone;
            status = m_device->read(report, std::min(left, m_limits.slice));
        }
        if (status != IoStatus::Timeout)
            return status;
    }
}

bool DongleChannel::ReadReport(std::uint8_t* buffer, std::size_t count) {
    return ReadReportWithin(buffer, count, m_limits.read, nullptr);
}

bool DongleChannel::ReadReportWithin(std::uint8_t* buffer, std::size_t count, Millis limit,
                                     const std::atomic<bool>* cancel) {
    if (!buffer || count == 0 || count > kPayloadSize)
        return false;
    {
        std::lock_guard lock(m_mutex);
        // The guard runs once, and the lock is released before waiting; later slices check only
        // that a device still exists.
        if (!guard("RD: PID VID Err!"))
            return false;
    }
    Payload report{};
    const IoStatus status = readSliced(report, limit, cancel);
    if (status == IoStatus::Ok) {
        std::copy_n(report.begin(), count, buffer);
        fail(ChannelError::None);
        return true;
    }
    // A set cancel flag wins: even if the deadline had passed as well, the error is Cancelled.
    if (status == IoStatus::Timeout && cancel && cancel->load()) {
        fail(ChannelError::Cancelled);
    } else if (status == IoStatus::Timeout) {
        trace("RD: OverTime Err!");
        fail(ChannelError::Timeout);
    } else {
        fail(status == IoStatus::Gone ? ChannelError::Gone : ChannelError::Failed);
    }
    return false;
}

void DongleChannel::discardInput() {
    // Bounded: a device that never stops sending cannot hold the caller here.
    constexpr int kMostReports = 4096;
    std::lock_guard lock(m_mutex);
    m_readPending = false;
    if (!m_device)
        return;
    Payload report{};
    // A zero wait returns at once when nothing is queued, so the loop stops at the first read that
    // is not Ok.
    for (int i = 0; i < kMostReports && m_device->read(report, Millis(0)) == IoStatus::Ok; ++i)
        trace("discarded a report that came unasked");
}

bool DongleChannel::BeginReadReport() {
    std::lock_guard lock(m_mutex);
    if (!guard("RD: PID VID Err!"))
        return false;
    // No read is issued here: the report is taken by WaitReadReport, which refuses to run without
    // this flag.
    m_readPending = true;
    trace("GetLastError()=997"); // the read is now pending, as an overlapped read would report
    fail(ChannelError::None);
    return true;
}

bool DongleChannel::WaitReadReport(std::uint8_t* buffer, std::size_t count, const std::atomic<bool>* cancel,
                                   std::optional<Millis> within) {
    if (!buffer || count == 0 || count > kPayloadSize)
        return false;
    if (!m_readPending) {
        fail(ChannelError::NoPendingRead);
        return false;
    }
    Payload report{};
    // Example: a within of 200 ms and a waitRead of 1000 ms give a 200 ms wait; without within,
    // waitRead applies.
    const Millis limit = within ? std::min(*within, m_limits.waitRead) : m_limits.waitRead;
    const IoStatus status = readSliced(report, limit, cancel);
    if (status == IoStatus::Ok) {
        m_readPending = false;
        std::copy_n(report.begin(), count, buffer);
        fail(ChannelError::None);
        return true;
    }
    // Timeout and cancel keep the read pending, so the caller may wait again for the same report.
    if (status == IoStatus::Timeout) {
        const bool cancelled = cancel && cancel->load();
        if (!cancelled)
            trace("RD: OverTime Err!");
        fail(cancelled ? ChannelError::Cancelled : ChannelError::Timeout);
        return false;
    }
    m_readPending = false; // the device went away: nothing is pending any more
    fail(status == IoStatus::Gone ? ChannelError::Gone : ChannelError::Failed);
    return false;
}

} // namespace vz::link
