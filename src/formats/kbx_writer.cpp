/*
 * Turns the loaded areas into an upgrade package in two steps. fillUpgradeTable records a block
 * for the tag, the family blob and each present area, pointing at their bytes without copying
 * them. buildUpgradeFile then writes the magic, the block count, and each block's id, length,
 * optional Obj word and data, followed by a CRC, into table.file. The areas and the blob must stay
 * alive and unchanged between the two calls; after the build, the table points only into its own
 * buffer.
 */
#include "kbx_writer.h"

#include "image/crc16.h"
#include "large_buffer.h"

#include <algorithm>
#include <new>

namespace vz::formats {
namespace {

// Sums in 64 bits so a large offset cannot wrap; the 4 is the Obj word. Example: with capacity
// 0x100000, offset 0xFF000 and length 0xFFC add up to exactly 0x100000 and fit, while one byte
// more fails.
bool fits(std::uint64_t offset, std::uint64_t length, std::uint32_t capacity) {
    return offset + length + 4 <= capacity;
}

void append(UpgradeFileTable& table, std::uint8_t id, std::uint32_t dataLength, const std::uint8_t* data,
            std::uint32_t obj) {
    UpgradeFileBlock& block = table.blocks[table.BlkCount++];
    block.Id = id;
    // Len counts the Obj word too, so a reader can skip a whole record from Len alone;
    // dataLengthOf takes the 4 back off.
    block.Len = blockHasObj(id) ? dataLength + 4 : dataLength;
    block.Data = data;
    block.Obj = obj;
}

std::size_t dataLengthOf(const UpgradeFileBlock& block) {
    return blockHasObj(block.Id) ? block.Len - 4 : block.Len;
}

} // namespace

Status fillUpgradeTable(UpgradeFileTable& table, const image::CodeArea& code, const image::DataArea& constArea,
                        const image::DataArea& config, std::span<const std::uint8_t> familyBlob,
                        std::uint32_t capacity) {
    table.BlkCount = 0;
    table.blocks = {};
    append(table, BlockTag, kKbxTag.size(), kKbxTag.data(), 0);
    append(table, BlockUnlock, std::uint32_t(familyBlob.size()), familyBlob.data(), 0);

    // A record's length never promises more bytes than its buffer holds.
    if (code.loaded()) {
        const std::uint32_t length = std::min<std::uint32_t>(code.length24(), std::uint32_t(code.Data.size()));
        append(table, BlockCode, length, code.Data.data(), 0);
        // The check uses the header length, not the clamped one, and the block is already appended
        // when it fails, so a failed table still lists the Code record.
        if (!fits(0, code.length24(), capacity))
            return fail(kFlashSizeError);
    }
    for (const image::DataArea* area : {&constArea, &config}) {
        if (!area->present())
            continue;
        const std::uint32_t length = std::min<std::uint32_t>(area->Length, std::uint32_t(area->Data.size()));
        append(table, area == &constArea ? BlockConst : BlockConfig, length, area->Data.data(), area->AddrOffset);
        if (!fits(area->AddrOffset, area->Length, capacity))
            return fail(kFlashSizeError);
    }
    return {};
}

Status buildUpgradeFile(UpgradeFileTable& table) {
    std::size_t size = kKbxHeadSize + kKbxCrcSize;
    for (std::size_t i = 0; i < table.BlkCount; ++i)
        size += 5 + std::size_t(table.blocks[i].Len);

    std::vector<std::uint8_t>& file = table.file;
    // The old buffer is dropped before the reserve, so a failed allocation leaves the table with
    // no file at all.
    file = {};
    try {
        reserveLargeBuffer(file, size);
    } catch (const std::bad_alloc&) {
        return fail(kNoMemoryError);
    }

    // Appended into the reserved room, so every byte is written once (no zero fill first).
    const auto appendLe32 = [&file](std::uint32_t v) {
        const std::uint8_t bytes[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                       std::uint8_t(v >> 24)};
        file.insert(file.end(), bytes, bytes + 4);
    };
    std::array<std::size_t, kKbxMaxBlocks> dataAt{};
    file.insert(file.end(), kKbxMagic.begin(), kKbxMagic.end());
    file.push_back(table.BlkCount);
    for (std::size_t i = 0; i < table.BlkCount; ++i) {
        const UpgradeFileBlock& block = table.blocks[i];
        file.push_back(block.Id);
        appendLe32(block.Len);
        if (blockHasObj(block.Id))
            appendLe32(block.Obj);
        dataAt[i] = file.size();
        const std::size_t length = dataLengthOf(block);
        if (length != 0)
            file.insert(file.end(), block.Data, block.Data + length);
    }
    // The CRC covers every byte written so far and is stored as a 32-bit little-endian word.
    table.Crc = image::crc16(file);
    appendLe32(table.Crc);
    // The table now describes its own buffer, whatever later happens to the areas.
    for (std::size_t i = 0; i < table.BlkCount; ++i)
        table.blocks[i].Data = file.data() + dataAt[i];
    return {};
}

} // namespace vz::formats
