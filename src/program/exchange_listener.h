#pragma once
// What a dongle exchange (burner download, encryption run) tells its front end while it runs,
// and how it ended. The exchanges are plain synchronous code; they call the listener on their
// own thread, in exactly the order the user must see the events. The window turns the calls
// into queued signals and widget updates, the command line into terminal lines or JSON.

#include <atomic>
#include <string_view>

namespace vz::program {

class ExchangeListener {
public:
    virtual ~ExchangeListener() = default;
    /// Appends one log line in the current colour (black).
    virtual void line(std::string_view text) = 0;
    /// Appends one red log line; the next line is black again.
    virtual void warning(std::string_view text) = 0;
    /// Clears the log: the visible report of an exchange starts after its handshake.
    virtual void clearLog() = 0;
    /// Moves the log's view to its last line.
    virtual void scrollToEnd() {}
    /// Progress bar value, 0..100.
    virtual void progress(int value) = 0;
};

/// How an exchange ended. Only `Success` means the dongle confirmed the work.
enum class Outcome {
    Success,
    Refused,      ///< the inputs were refused before anything was sent
    DongleFailed, ///< the dongle answered, but with a failure (handshake, verdict, interrupt)
    TimedOut,     ///< a time limit passed without the dongle's answer
    Gone,         ///< the dongle was unplugged or could not be reached
    Cancelled,    ///< stopped by the user
};

/// Set from any thread to stop a running exchange; the exchange checks it between reports.
using CancelFlag = std::atomic<bool>;

} // namespace vz::program
