/*
 * Turns a ProgressSample into the text the Reporter redraws on a terminal. While total is zero it
 * gives a preparing line; after that it shows percent, byte counts, the average rate since the
 * transfer began and the time left at that rate.
 */
#include "progress_line.h"

#include <cstdio>

namespace vz::cli {

std::string progressLine(const ProgressSample& sample) {
    char text[128];
    if (sample.total == 0) {
        std::snprintf(text, sizeof text, "Preparing the target %3d%%", sample.percent);
        return text;
    }
    const double seconds = std::chrono::duration<double>(sample.elapsed).count();
    const double rate = seconds > 0 ? double(sample.bytes) / seconds : 0.0;
    std::string left = "--:--";
    // With zero elapsed time the rate stays 0 and the time left shows as "--:--".
    if (rate > 0) {
        // The remaining seconds are rounded by adding 0.5. For example, 2939000 − 1234567 =
        // 1704433 bytes at 120115 B/s is 14.19 s, which becomes 14 and prints as "0:14".
        const auto remaining = static_cast<unsigned long long>(double(sample.total - sample.bytes) / rate + 0.5);
        char t[32];
        std::snprintf(t, sizeof t, "%llu:%02llu", remaining / 60, remaining % 60);
        left = t;
    }
    std::snprintf(text, sizeof text, "%3d%%  %llu / %llu bytes  %.1f KiB/s  %s left", sample.percent,
                  static_cast<unsigned long long>(sample.bytes), static_cast<unsigned long long>(sample.total),
                  rate / 1024.0, left.c_str());
    return text;
}

} // namespace vz::cli
