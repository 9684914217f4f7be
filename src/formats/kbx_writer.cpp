#include "kbx_writer.h"

#include "image/crc16.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vz::formats {
namespace {

bool fits(std::uint64_t offset, std::uint64_t length, std::uint32_t capacity) {
    return offset + length + 4 <= capacity;
}

void append(UpgradeFileTable& table, std::uint8_t id, std::uint32_t dataLength, const std::uint8_t* data,
            std::uint32_t obj) {
    UpgradeFileBlock& block = table.blocks[table.BlkCount++];
    block.Id = id;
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

    table.file.clear();
    table.file.shrink_to_fit();
    try {
        table.file.resize(size);
    } catch (const std::bad_alloc&) {
        table.file = {};
        return fail(kNoMemoryError);
    }

    std::uint8_t* out = table.file.data();
    out = std::copy(kKbxMagic.begin(), kKbxMagic.end(), out);
    *out++ = table.BlkCount;
    for (std::size_t i = 0; i < table.BlkCount; ++i) {
        UpgradeFileBlock& block = table.blocks[i];
        *out++ = block.Id;
        image::writeLe32(out, block.Len);
        out += 4;
        if (blockHasObj(block.Id)) {
            image::writeLe32(out, block.Obj);
            out += 4;
        }
        const std::size_t length = dataLengthOf(block);
        if (length != 0)
            std::memcpy(out, block.Data, length);
        block.Data = out; // the table now owns what it describes
        out += length;
    }
    const std::size_t covered = size - kKbxCrcSize;
    table.Crc = image::crc16({table.file.data(), covered});
    image::writeLe32(table.file.data() + covered, table.Crc);
    return {};
}

} // namespace vz::formats
