/*
 * Waits for a burner's ready report in deadline-bounded steps and turns a failed wait into a user
 * line. The read is begun once and then waited on repeatedly until it succeeds, is cancelled,
 * fails other than by timeout, or the deadline passes.
 */
#include "ready_wait.h"

#include <chrono>

namespace vz::link {

// The limit is truncated to whole seconds: 90500 ms reads "90 s". Every result other than TimedOut
// gets the "gone" text.
std::string readyWaitLine(ReadyWait result, Millis limit) {
    if (result == ReadyWait::TimedOut)
        return "【Warning】The burner did not report the target ready within " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
               " s. Check the target and its connection, then restart the download.";
    return "【Warning】The burner is gone, so its ready report cannot come. Plug it in again and restart the "
           "download.";
}

ReadyWait waitForReadyReport(DongleChannel& channel, Millis limit, const std::atomic<bool>* cancel,
                             const std::function<void()>& begun) {
    if (!channel.BeginReadReport())
        return ReadyWait::Gone;
    if (begun)
        begun();
    // The deadline starts after `begun` has run, so time spent in that callback does not count.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::uint8_t report[kPayloadSize];
    ReadyWait result = ReadyWait::TimedOut;
    for (;;) {
        // Each wait is cut at the deadline, so that the whole wait keeps its bound even when
        // the bound is no multiple of the channel's own wait.
        const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
        // Once the deadline has passed, `left` is zero or negative; the floor of 1 ms keeps the
        // channel from being given a non-positive limit, and the deadline check below then ends
        // the loop.
        if (channel.WaitReadReport(report, sizeof report, cancel, std::max(left, Millis(1))))
            return ReadyWait::Ready;
        const ChannelError error = channel.lastError();
        // The flag is checked as well, so a cancel that coincides with a timeout still counts as
        // Cancelled.
        if (error == ChannelError::Cancelled || (cancel && cancel->load())) {
            result = ReadyWait::Cancelled;
            break;
        }
        // Any error other than Timeout is treated as the burner being gone.
        if (error != ChannelError::Timeout) {
            result = ReadyWait::Gone;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
    }
    // Runs on every outcome except Ready.
    channel.discardInput();
    return result;
}

} // namespace vz::link
