#pragma once
// Tiny area images with valid header fields and CRCs, built in the test.

#include "image/areas.h"
#include "image/crc16.h"

#include <cstdint>
#include <vector>

namespace vz::formats::testing {

inline std::vector<std::uint8_t> patternBytes(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = seed | 1;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = std::uint8_t(x);
    }
    return bytes;
}

/// A Code area as a file load leaves it: size word and CRC written into the header.
inline image::CodeArea makeCode(std::uint32_t size, std::uint32_t constOffset = 0, std::uint32_t configOffset = 0,
                                std::uint32_t seed = 7) {
    image::CodeArea code;
    code.Data = patternBytes(size, seed);
    image::writeLe32(&code.Data[image::header::CONSTDATA], constOffset);
    image::writeLe32(&code.Data[image::header::CONFIGDATA], configOffset);
    code.Data[image::header::EncryptMark] = 0;
    code.Length = image::makeSizeWord(size);
    image::writeLe32(&code.Data[image::header::SizeWord], code.Length);
    code.Crc = image::codeImageCrc(code.Data, size);
    image::writeLe32(&code.Data[image::header::CrcWord], code.Crc);
    code.Id = image::kCodeId;
    code.ConstAreaOffset = constOffset;
    code.ConfigAreaOffset = configOffset;
    return code;
}

/// A Const or Config area whose bytes 4..7 hold its embedded CRC.
inline image::DataArea makeDataArea(std::uint32_t size, std::uint32_t offset, std::uint32_t seed = 11,
                                    std::uint8_t id = image::kConstId) {
    image::DataArea area;
    area.Data = patternBytes(size, seed);
    image::writeLe32(&area.Data[4], image::embeddedAreaCrc(area.Data));
    area.Length = size;
    area.AddrOffset = offset;
    area.Crc = image::crc16(area.Data);
    area.Id = id;
    return area;
}

} // namespace vz::formats::testing
