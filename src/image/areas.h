#pragma once
// The three flash areas the user prepares: Code (always at flash offset 0), Const and Config.
// Field names are the ones the debug traces and the firmware documentation use.

#include <cstdint>
#include <vector>

namespace vz::image {

/// Offsets of the Code image header fields (all little-endian).
namespace header {
inline constexpr std::uint32_t SizeWord = 164;   // 0xA4, size word of the CRC-covered length
inline constexpr std::uint32_t CONSTDATA = 176;  // 0xB0, Const start address expected by the firmware
inline constexpr std::uint32_t CrcWord = 188;    // 0xBC, codeImageCrc over SizeWord's length
inline constexpr std::uint32_t CONFIGDATA = 216; // 0xD8, Config start address expected by the firmware
inline constexpr std::uint32_t EncryptMark = 255;
inline constexpr std::uint8_t EncryptedValue = 0x55;
inline constexpr std::uint32_t MinimumCodeSize = 256; // the header reaches offset 255
} // namespace header

inline constexpr std::uint8_t kCodeId = 0xC1;
inline constexpr std::uint8_t kConstId = 0xD1;
inline constexpr std::uint8_t kConfigId = 0xE1;

struct CodeArea {
    std::uint8_t Id = 0;
    std::vector<std::uint8_t> Data; ///< the image, exactly the file's size; empty when none
    std::uint32_t Length = 0;       ///< size word after a file load, plain length after an import
    std::uint32_t Crc = 0;
    std::uint32_t FastLength = 0;
    std::uint32_t FastCrc = 0;
    std::uint32_t AddrOffset = 0;
    std::uint32_t ConstAreaOffset = 0;
    std::uint32_t ConfigAreaOffset = 0;

    /// The Code length in bytes (every reader uses only the low 24 bits of Length).
    std::uint32_t length24() const { return Length & 0xFFFFFF; }
    bool loaded() const { return Length != 0; }
};

/// Const or Config area.
struct DataArea {
    std::uint8_t Id = 0;
    std::uint32_t Length = 0; ///< non-zero means present
    std::uint32_t AddrOffset = 0;
    std::vector<std::uint8_t> Data;
    std::uint32_t Crc = 0;

    bool present() const { return Length != 0; }
};

/// Little-endian helpers for image headers and packages.
inline std::uint32_t readLe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline void writeLe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

} // namespace vz::image
