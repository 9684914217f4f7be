#pragma once
// The 16 MiB job the format benchmarks and the command-line driver share: a Code image of
// 8 MiB at offset 0 and a Const image right behind it, with valid header fields and CRCs.

#include "image/areas.h"
#include "image/crc16.h"

#include <cstdint>
#include <vector>

namespace vz::bench {

inline constexpr std::uint32_t kCodeSize = 0x800000;

inline std::vector<std::uint8_t> pseudoRandom(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    std::uint64_t x = seed | 1;
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        for (int k = 0; k < 8; ++k)
            bytes[i + k] = std::uint8_t(x >> (8 * k));
    }
    return bytes;
}

/// Header fields as a Code file load writes them.
inline void prepareCode(image::CodeArea& code, std::vector<std::uint8_t> bytes) {
    const auto size = std::uint32_t(bytes.size());
    code.Data = std::move(bytes);
    image::writeLe32(&code.Data[image::header::CONSTDATA], kCodeSize);
    image::writeLe32(&code.Data[image::header::CONFIGDATA], 0);
    code.Data[image::header::EncryptMark] = 0;
    code.Length = image::makeSizeWord(size);
    image::writeLe32(&code.Data[image::header::SizeWord], code.Length);
    code.Crc = image::codeImageCrc(code.Data, size);
    image::writeLe32(&code.Data[image::header::CrcWord], code.Crc);
    code.ConstAreaOffset = kCodeSize;
    code.Id = image::kCodeId;
}

/// A Const image carrying its own CRC at 4..7, as the firmware build makes it.
inline void prepareConst(image::DataArea& area, std::vector<std::uint8_t> bytes, std::uint32_t offset) {
    area.Data = std::move(bytes);
    image::writeLe32(&area.Data[4], image::embeddedAreaCrc(area.Data));
    area.Length = std::uint32_t(area.Data.size());
    area.AddrOffset = offset;
    area.Crc = image::crc16(area.Data);
    area.Id = image::kConstId;
}

struct Workload {
    image::CodeArea code;
    image::DataArea constArea;
    image::DataArea config;
};

/// The Const area fills the rest of 16 MiB, less `shortBy` bytes (an upgrade package file must
/// stay within the reader's 16 MiB limit, so the KBX job leaves room for its block heads).
inline Workload makeWorkload(std::uint32_t shortBy) {
    Workload w;
    prepareCode(w.code, pseudoRandom(kCodeSize, 1));
    prepareConst(w.constArea, pseudoRandom(0x1000000 - kCodeSize - shortBy, 2), kCodeSize);
    return w;
}

/// Room for the block heads and the Unlock.FHD block inside the reader's limit.
inline constexpr std::uint32_t kKbxRoom = 0x1000;

} // namespace vz::bench
