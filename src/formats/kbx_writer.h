#pragma once
// Writing the upgrade package file: fill the block table from the areas, then build the bytes.

#include "image/areas.h"
#include "image/result.h"
#include "kbx_format.h"

#include <cstdint>
#include <span>

namespace vz::formats {

inline constexpr const char* kFlashSizeError = "Flash size error";
inline constexpr const char* kNoMemoryError = "No memory!\n内存不足！";

/// Fills `table` with the tag, the Unlock.FHD block (`familyBlob`, may be empty) and every present
/// area, in file order. Fails with kFlashSizeError when an area plus its 4-byte Obj does not fit
/// `capacity` (sums are exact, never wrapped). The table keeps pointers to the areas' and the
/// blob's bytes until buildUpgradeFile() copies them.
Status fillUpgradeTable(UpgradeFileTable& table, const image::CodeArea& code, const image::DataArea& constArea,
                        const image::DataArea& config, std::span<const std::uint8_t> familyBlob,
                        std::uint32_t capacity);

/// Builds the file bytes from the table's entries into table.file, stores the file CRC and
/// re-points every entry into the new buffer. Fails with kNoMemoryError when the buffer cannot be
/// allocated; the table's previous file is then released.
Status buildUpgradeFile(UpgradeFileTable& table);

} // namespace vz::formats
