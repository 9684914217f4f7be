#pragma once
// The whole flash as the loaded areas describe it, and the Code image on its own.
//
// The binary image starts at flash offset 0, holds Code at 0, Const at its offset and Config at
// its offset, and 0xFF (erased flash) everywhere else; it ends with the last byte of the highest
// area, not padded to the capacity. Where areas overlap (the layout rules refuse that before any
// export) the later one in the order Code, Const, Config wins.

#include "image/areas.h"
#include "image/result.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vz::formats {

/// One present area: its flash offset and exactly the bytes its record holds.
struct FlashPiece {
    std::uint32_t offset = 0;
    std::span<const std::uint8_t> bytes;
};

/// The present areas in the order Code, Const, Config. A record's length is never taken beyond
/// the bytes its buffer holds.
std::vector<FlashPiece> flashPieces(const image::CodeArea& code, const image::DataArea& constArea,
                                    const image::DataArea& config);

/// Largest image the exports build: the largest flash the capacity box offers.
inline constexpr std::uint64_t kMaxFlashImageSize = 0x1000000;

/// The binary image. Fails with a message when an area would end beyond 16 MiB (the layout rules
/// keep every area inside the capacity, so only a caller that skipped them sees it) or when the
/// buffer cannot be allocated.
Result<std::vector<std::uint8_t>> buildFlashImage(const image::CodeArea& code, const image::DataArea& constArea,
                                                  const image::DataArea& config);

/// The code bin: the first L bytes of the Code image (L = low 24 bits of Length), header fields
/// as the tool wrote them; empty when no Code is loaded.
std::span<const std::uint8_t> codeBinBytes(const image::CodeArea& code);

} // namespace vz::formats
