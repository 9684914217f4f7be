/*
 * Turns the fast-CRC box's choice into a window length, checks that the Code is long enough for
 * the chosen text, and stamps the window into the in-memory Code image. applyFastCrcWindow keeps
 * FastLength and FastCrc in step with the size word and CRC word it writes, and refuses only when
 * the image buffer itself is too short.
 */
#include "fast_crc_window.h"

#include "crc16.h"
#include "hex_text.h"

namespace vz::image {

std::uint32_t fastCrcWindowLength(int index, std::uint32_t codeLength) {
    switch (index) {
    case 1:
        return 0x1000;
    case 2:
        return 0x8000;
    case 3:
        return 0x10000;
    default:
        return codeLength;
    }
}

Status checkFastCrcWindowFits(std::string_view text, std::uint32_t codeLength) {
    struct Limit {
        std::string_view text;
        std::uint32_t window;
        const char* message;
    };
    static constexpr Limit kLimits[] = {{"4KB", 0x1000, "FileSize is less than 4KB"},
                                        {"32KB", 0x8000, "FileSize is less than 32KB"},
                                        {"64KB", 0x10000, "FileSize is less than 64KB"}};
    for (const Limit& limit : kLimits)
        if (text == limit.text && codeLength < limit.window)
            return fail(limit.message);
    return {};
}

Status applyFastCrcWindow(CodeArea& code, std::uint32_t window) {
    if (window > code.Data.size() || code.Data.size() < header::MinimumCodeSize)
        return fail("The Code image is shorter than the CRC window.");
    code.FastLength = window;
    // The size word is written before the CRC is computed, so the CRC is taken over the image as
    // it now stands. For example, window 0x1000 gives the check byte 0x00 + 0x10 + 0x00 = 0x10 and
    // the word 0x10001000.
    writeLe32(code.Data.data() + header::SizeWord, makeSizeWord(window));
    code.FastCrc = codeImageCrc(code.Data, window);
    // The 16-bit CRC is stored as a 32-bit little-endian word, so its upper two bytes are zero.
    writeLe32(code.Data.data() + header::CrcWord, code.FastCrc);
    return {};
}

std::array<std::string, 4> codeSummaryLines(const CodeArea& code) {
    return {formatNumber("CodeSize:0x%08X", code.length24()),
            formatNumber("FastCodeSize:0x%08X", code.FastLength & 0xFFFFFF),
            formatNumber("FastCodeCrc:0x%08X", code.FastCrc),
            formatNumber("AllCodeCrc:0x%08X-------------------\n\n", code.Crc)};
}

} // namespace vz::image
