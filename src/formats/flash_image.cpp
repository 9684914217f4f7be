/*
 * Turns the loaded Code, Const and Config areas into flash pieces and lays them into one binary
 * image. flashPieces lists each present area with its offset and byte span. buildFlashImage sizes
 * the image from the highest piece end, fills it with 0xFF and copies the pieces in list order, so
 * a later piece overwrites an earlier one where they overlap.
 */
#include "flash_image.h"

#include "large_buffer.h"

#include <algorithm>
#include <new>

namespace vz::formats {

std::vector<FlashPiece> flashPieces(const image::CodeArea& code, const image::DataArea& constArea,
                                    const image::DataArea& config) {
    std::vector<FlashPiece> pieces;
    if (code.loaded())
        pieces.push_back({0, codeBinBytes(code)});
    for (const image::DataArea* area : {&constArea, &config}) {
        if (!area->present())
            continue;
        // Example: a Const record with Length 0x2000 whose Data holds only 0x1800 bytes gives a
        // 0x1800-byte piece.
        const std::size_t length = std::min<std::size_t>(area->Length, area->Data.size());
        pieces.push_back({area->AddrOffset, {area->Data.data(), length}});
    }
    return pieces;
}

Result<std::vector<std::uint8_t>> buildFlashImage(const image::CodeArea& code, const image::DataArea& constArea,
                                                  const image::DataArea& config) {
    const std::vector<FlashPiece> pieces = flashPieces(code, constArea, config);
    std::uint64_t end = 0;
    for (const FlashPiece& piece : pieces)
        end = std::max<std::uint64_t>(end, std::uint64_t(piece.offset) + piece.bytes.size());
    if (end > kMaxFlashImageSize)
        return fail("The areas reach beyond 16MB of flash!");

    std::vector<std::uint8_t> image;
    try {
        reserveLargeBuffer(image, std::size_t(end));
        image.assign(std::size_t(end), 0xFF);
    } catch (const std::bad_alloc&) {
        return fail("No memory!\n内存不足！");
    }
    for (const FlashPiece& piece : pieces)
        std::copy(piece.bytes.begin(), piece.bytes.end(), image.begin() + piece.offset);
    return image;
}

std::span<const std::uint8_t> codeBinBytes(const image::CodeArea& code) {
    const std::size_t length = std::min<std::size_t>(code.length24(), code.Data.size());
    return {code.Data.data(), length};
}

} // namespace vz::formats
