#pragma once
// The upgrade package file (".KBX"): everything needed to program a target's flash in one file.
//
//   offset 0   "KBO" 0x12                         magic
//   offset 4   BlkCount                            blocks that follow (the writer emits 2..5, readers take <= 10)
//   offset 5   blocks, back to back:
//                Id (1) | Len (4) | [Obj (4), ids 2..5 only] | data
//              Len counts the data bytes, plus the 4 bytes of Obj for ids 2..5.
//   size - 4   crc16 (init 0) of every byte before it, as a 32-bit word (upper half zero)
//
// All numbers are little-endian. Block ids: 1 tag, 3 "Unlock.FHD" (the chip-family data block),
// 2 Code, 4 Const, 5 Config; the writer emits them in the order 1, 3, 2, 4, 5.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vz::formats {

inline constexpr std::array<std::uint8_t, 4> kKbxMagic = {'K', 'B', 'O', 0x12};
inline constexpr std::array<std::uint8_t, 3> kKbxTag = {0x35, 0xBA, 0x69};
inline constexpr std::size_t kKbxHeadSize = 5;
inline constexpr std::size_t kKbxCrcSize = 4;
inline constexpr std::size_t kKbxMaxBlocks = 10;
/// The reader refuses larger files.
inline constexpr std::size_t kKbxMaxFileSize = 0x1000000;

enum KbxBlockId : std::uint8_t { BlockTag = 1, BlockCode = 2, BlockUnlock = 3, BlockConst = 4, BlockConfig = 5 };

/// Blocks 2..5 carry a flash offset (`Obj`) in front of their data.
constexpr bool blockHasObj(std::uint8_t id) {
    return id >= BlockCode && id <= BlockConfig;
}

struct UpgradeFileBlock {
    std::uint8_t Id = 0;
    /// The writer holds the file's Len (data + 4 for ids 2..5); the reader the number of data bytes.
    std::uint32_t Len = 0;
    /// The block's bytes, not owned. After a build or an import it points into the table's own
    /// file buffer, so it stays valid while the table lives, whatever happens to the areas.
    const std::uint8_t* Data = nullptr;
    std::uint32_t Obj = 0;
};

/// The blocks of the last export or import and the file bytes that the last build produced or
/// the last import read; each build or import replaces all of it.
struct UpgradeFileTable {
    std::uint8_t BlkCount = 0;
    std::array<UpgradeFileBlock, kKbxMaxBlocks> blocks{};
    std::uint32_t Crc = 0; ///< file CRC of the last build
    std::vector<std::uint8_t> file;
};

} // namespace vz::formats
