#pragma once
// Flash capacity and the one rule set that checks the areas fit the SPI flash and sit where
// the Code image expects them. Five operations run it, with small differences.

#include "areas.h"
#include "result.h"

#include <cstdint>

namespace vz::image {

enum class LayoutCaller { FlashDownload, UpgradeFileExport, FlashBinExport, FlashHexExport };

/// Entries of the capacity box; the window starts on kDefaultCapacityIndex (2MB).
inline constexpr int kCapacityEntries = 8;
inline constexpr int kDefaultCapacityIndex = 4;

/// Capacity in bytes of entry `capacityIndex` (0..7: 128KB .. 16MB) of the capacity box;
/// 0 for any other index.
std::uint32_t flashCapacity(int capacityIndex);

/// Runs the rules in order for `caller`; the error is the first failing rule's message.
/// The flash download reads its offsets from the entries first: the caller stores them into
/// the areas' AddrOffset before calling.
Status checkFlashLayout(const CodeArea& code, const DataArea& constArea, const DataArea& config, std::uint32_t capacity,
                        LayoutCaller caller);

/// The code-bin export's only rule: the Code must fit the capacity (its own message).
Status checkCodeBinCapacity(const CodeArea& code, std::uint32_t capacity);

} // namespace vz::image
