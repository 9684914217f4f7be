#pragma once
// `DongleChannel`: the one channel to the burner dongle (Ridod Evozid Lite or Ruz Iroziz) that
// the watcher opened last. The window's transfers use it on the user-interface thread, the
// transfer worker (`Scan`) waits on it for the burner's ready report.
//
// Every report operation first passes the identity guard: the open device must still be there
// and carry the identity the watcher selected, so that after an unplug every call fails at once.
//
// Unlike a bare handle, the channel is safe against a hot-plug re-open from the user-interface
// thread while the worker waits: the device is replaced under a lock, and waits take the lock
// only for short slices (`ChannelLimits::slice`). A begun read stays pending across timeouts of
// `WaitReadReport`; after a re-open it continues on the new device.

#include "hid_device.h"
#include "link_limits.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

namespace vz::link {

/// Why the last operation of the channel failed.
enum class ChannelError { None, Guard, Timeout, Gone, Failed, Cancelled, NoPendingRead };

class DongleChannel {
public:
    static constexpr std::size_t kMaxVersionChars = 31;

    explicit DongleChannel(HidHost& host, ChannelLimits limits = {}, TraceSink trace = {});
    ~DongleChannel();
    DongleChannel(const DongleChannel&) = delete;
    DongleChannel& operator=(const DongleChannel&) = delete;

    /// Opens `path`, replacing the current device, and reads its version text (string
    /// descriptor 3, at most 31 characters). On failure the channel has no device.
    bool OpenDongle(const std::string& path, Millis settle = Millis(0));
    /// One report with these 64 payload bytes.
    bool WriteReport(const std::uint8_t* payload);
    /// One report; its first `count` (1..64) payload bytes to `buffer`. Untouched on failure.
    bool ReadReport(std::uint8_t* buffer, std::size_t count);
    /// The same with a limit of the caller's (an exchange's remaining time) and a `cancel` flag
    /// that ends the wait early (lastError() is then Cancelled).
    bool ReadReportWithin(std::uint8_t* buffer, std::size_t count, Millis limit, const std::atomic<bool>* cancel);
    /// Drops the input reports that are already waiting (a late answer to an exchange that was
    /// stopped or timed out) and forgets a begun read, so that the next exchange reads only
    /// answers to its own commands.
    void discardInput();
    /// Starts waiting for the next report (see `WaitReadReport`).
    bool BeginReadReport();
    /// Waits for the read begun by `BeginReadReport`, at most `ChannelLimits::waitRead` or
    /// `within` when that is shorter. A timeout leaves it pending; a `cancel` flag that becomes
    /// true ends the wait early (the read stays pending as well).
    bool WaitReadReport(std::uint8_t* buffer, std::size_t count, const std::atomic<bool>* cancel = nullptr,
                        std::optional<Millis> within = std::nullopt);

    void selectIdentity(DeviceIds ids);
    DeviceIds selectedIdentity() const;
    void close();
    bool hasDevice() const;
    const ChannelLimits& limits() const { return m_limits; }
    /// Version text of the dongle opened last (UTF-8, at most 31 characters).
    std::string version() const;
    ChannelError lastError() const;
    /// Why the last `OpenDongle` failed, when it did.
    std::optional<OpenFailure> lastOpenFailure() const;

private:
    bool guard(const char* failTrace); // call with the lock held
    IoStatus readSliced(Payload& report, Millis limit, const std::atomic<bool>* cancel);
    void trace(const std::string& text) const;
    void fail(ChannelError error);

    HidHost& m_host;
    ChannelLimits m_limits;
    TraceSink m_trace;
    mutable std::mutex m_mutex;
    std::unique_ptr<HidDevice> m_device;
    DeviceIds m_selected;
    std::string m_version;
    std::optional<OpenFailure> m_openFailure;
    std::atomic<ChannelError> m_lastError{ChannelError::None};
    std::atomic<bool> m_readPending{false};
};

/// `text` cut to at most `maxChars` UTF-8 characters (never inside a character).
std::string truncateUtf8(const std::string& text, std::size_t maxChars);

/// String descriptor 3: a burner's version text.
inline constexpr int kVersionStringIndex = 3;
/// A version text as the log may show it: up to its first NUL, every byte that is not part of a
/// printable UTF-8 character (controls, line separators, direction overrides, broken sequences)
/// as '?', at most 31 characters. The
/// descriptor comes from the device and goes into a log line: a line break or an escape in it
/// would forge or garble the lines after it.
std::string versionText(const std::string& raw);

} // namespace vz::link
