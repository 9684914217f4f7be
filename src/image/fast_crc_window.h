#pragma once
// The fast-CRC window: how many leading bytes of the Code the target's start-up check covers.
// Choosing a window rewrites the size word and the CRC word of the in-memory Code image; the
// whole-image Length and Crc never change.

#include "areas.h"
#include "result.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vz::image {

/// Entries of the fast-CRC box, by index: "All", "4KB", "32KB", "64KB".
inline constexpr std::array<const char*, 4> kFastCrcEntries = {"All", "4KB", "32KB", "64KB"};

/// Window length of entry `index`: the whole Code (`codeLength`) for index 0, 4 KB, 32 KB or
/// 64 KB for 1 to 3. Any other index (an empty box) means the whole Code.
std::uint32_t fastCrcWindowLength(int index, std::uint32_t codeLength);

/// Whether a Code of `codeLength` bytes is long enough for the entry named `text`; the error
/// is the log line "FileSize is less than 4KB" (32KB, 64KB). "All" and other texts always fit.
Status checkFastCrcWindowFits(std::string_view text, std::uint32_t codeLength);

/// Sets FastLength to `window`, writes its size word into the image's SizeWord and then the
/// image's CRC over the window into CrcWord and FastCrc. Refused, changing nothing, when the
/// image holds fewer than `window` bytes or fewer than the header's 256.
Status applyFastCrcWindow(CodeArea& code, std::uint32_t window);

/// The four log lines that follow a window change.
std::array<std::string, 4> codeSummaryLines(const CodeArea& code);

} // namespace vz::image
