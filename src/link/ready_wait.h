#pragma once
// The wait between the two phases of a burner download: after the "FILE" command the burner
// prepares the target (a whole-chip erase can take minutes) and then sends one report, whose
// content does not matter. The window's worker (`Scan`) and the command line wait through this
// one function.

#include "dongle_channel.h"

#include <atomic>
#include <functional>
#include <string>

namespace vz::link {

enum class ReadyWait { Ready, Gone, TimedOut, Cancelled };

/// Begins a read of the burner's next report and waits for it for `limit` in all, in steps of
/// the channel's `waitRead` limit (so the bound is kept to within one step). `begun` runs once
/// the read has started. A cancel flag ends the wait at once. After anything but Ready the
/// begun read is dropped, so no later exchange can receive its report.
ReadyWait waitForReadyReport(DongleChannel& channel, Millis limit, const std::atomic<bool>* cancel,
                             const std::function<void()>& begun = {});

/// The line that tells the user why a wait ended without the report (not for Ready/Cancelled).
std::string readyWaitLine(ReadyWait result, Millis limit);

} // namespace vz::link
