#pragma once
// CRC-16/XMODEM (polynomial 0x1021, MSB first, no reflection, no final XOR) and the
// integrity values built on it. Every checksum the tool shows, stores or sends is this CRC.

#include <cstddef>
#include <cstdint>
#include <span>

namespace vz::image {

using ByteSpan = std::span<const std::uint8_t>;

/// CRC of `data` starting from `init`; chaining: crc16(b, crc16(a)) == crc16(a + b).
/// Uses the fastest form the processor supports (carry-less-multiply folding on x86-64 with
/// PCLMULQDQ or VPCLMULQDQ/AVX-512), chosen at run time; the result is always that of
/// crc16Table. No allocation, no copy of the input.
std::uint16_t crc16(ByteSpan data, std::uint16_t init = 0);

/// The byte-at-a-time 256-entry table form. Always correct and portable; crc16() must agree
/// with it for every input.
std::uint16_t crc16Table(ByteSpan data, std::uint16_t init = 0);

/// CRC of a Code image over bytes [0, end) without bytes 188..191, where the image keeps its
/// own CRC word. `end` should be at least 192; it is cut to image.size(), and below 192 only
/// the bytes before the hole count.
std::uint16_t codeImageCrc(ByteSpan image, std::uint32_t end);

/// CRC of a Const or Config image without bytes 4..7, where it keeps its own CRC.
/// An image shorter than 8 bytes gives the CRC of its bytes before the hole.
std::uint16_t embeddedAreaCrc(ByteSpan image);

/// Bits 0-23: length & 0xFFFFFF; bits 24-31: sum of the three low bytes modulo 256.
std::uint32_t makeSizeWord(std::uint32_t length);

} // namespace vz::image
