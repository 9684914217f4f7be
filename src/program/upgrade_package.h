#pragma once
// The upgrade package ("FBL") that a flash or check-board download sends to the Ridod Evozid
// Lite. Little-endian throughout:
//
//   0   3  "FBL"
//   3   4  total length L (headers and trailing CRC included)
//   7   4  link speed in bit/s
//   11  1  PkgNum: 0xF0 + number of children (0..5)
//   12  .. children, each: Id (1), data length n (4), flash address (4), CRC-16 of the data (4),
//          then the n data bytes; always in the order 0xA1 loader, 0xB1 key record, 0xC1 Code,
//          0xD1 Const, 0xE1 Config, each only when present
//   L-4 4  CRC-16 of bytes 0..L-5
//
// The Code child covers the 24-bit length of the Code area, header words included, with its
// CRC computed here; the Const and Config children carry the areas' own CRCs.
//
// The burner stages the whole package in 4 MiB of RAM before it programs anything, so a larger
// package is refused before a byte is sent.

#include "package_set.h"
#include "records.h"

#include "image/areas.h"
#include "image/result.h"

#include <cstddef>
#include <cstdint>

namespace vz::program {

inline constexpr std::size_t kStagingAreaBytes = 4u << 20;
inline constexpr std::size_t kUpgradeHeaderBytes = 12;
inline constexpr std::size_t kChildHeaderBytes = 13;
inline constexpr std::size_t kTrailerBytes = 4;

/// Everything the package is made of; absent pieces are null (areas: Length 0 means absent).
struct UpgradeParts {
    std::uint32_t linkSpeed = 1200000;
    const SramRecord* loader = nullptr;   ///< sent when set and not empty
    const KeyRecord* keyRecord = nullptr; ///< sent when set
    const image::CodeArea* code = nullptr;
    const image::DataArea* constArea = nullptr;
    const image::DataArea* config = nullptr;
};

/// Bytes the package for `parts` takes (64 bits, so nothing can wrap).
std::uint64_t upgradePackageSize(const UpgradeParts& parts);

/// The message refusing a package of `size` bytes.
std::string packageTooLargeMessage(std::uint64_t size);

/// Builds the package set "FBL"; refused (with packageTooLargeMessage) when it would not fit
/// the burner's staging area. The children's descriptors fill PkgData[1..].
Result<PkgSet> buildUpgradePackage(const UpgradeParts& parts);

} // namespace vz::program
