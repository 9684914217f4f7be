#pragma once
// The progress line a terminal shows while a download runs: percent, bytes, rate and time left.

#include <chrono>
#include <cstdint>
#include <string>

namespace vz::cli {

struct ProgressSample {
    int percent = 0;
    std::uint64_t bytes = 0; ///< sent so far
    std::uint64_t total = 0; ///< 0 while the target is being prepared (no transfer yet)
    std::chrono::milliseconds elapsed{0};
};

/// "Preparing the target  25%" before the transfer, then
/// " 42%  1234567 / 2939000 bytes  117.3 KiB/s  0:14 left".
std::string progressLine(const ProgressSample& sample);

} // namespace vz::cli
