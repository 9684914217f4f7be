#pragma once
// Emulated host with the three dongles and short time limits, for the link-layer tests.

#include "emulated_dongles.h"
#include "emulated_host.h"
#include "link/chid.h"
#include "link/dongle_channel.h"
#include "link/dongle_ids.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vz::testing {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline link::ChannelLimits shortChannelLimits() {
    return {100ms, 150ms, 200ms, 10ms};
}
inline link::CHidLimits shortCHidLimits() {
    return {50ms, 100ms};
}

inline long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

} // namespace vz::testing
