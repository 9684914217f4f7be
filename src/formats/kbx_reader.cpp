/*
 * Parses an upgrade package held in a byte vector and loads its Code, Const and Config blocks into
 * the caller's areas. importUpgradeFile checks the head, walkBlocks records each block's id,
 * offset and data span inside table.file, and a second pass hands the blocks in file order to
 * loadCode, loadDataArea or the Unlock.FHD check. Each loader builds a fresh area, checks its CRC
 * and only then moves it into place and tells the listener; a failed check empties the area
 * instead. The first failing block ends the import, so later blocks are left untouched.
 */
#include "kbx_reader.h"

#include "file_messages.h"
#include "image/crc16.h"
#include "large_buffer.h"
#include "unlock_scramble.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

namespace vz::formats {
namespace {

using image::readLe32;

std::string hexTrace(const char* format, std::uint32_t a, std::uint32_t b) {
    char line[96];
    // snprintf cuts off a line longer than 95 characters instead of overrunning the buffer.
    std::snprintf(line, sizeof line, format, unsigned(a), unsigned(b));
    return line;
}

/// Walks the block heads; false (with a trace) when the file does not hold what they promise.
bool walkBlocks(UpgradeFileTable& table, KbxImportListener& listener) {
    const std::vector<std::uint8_t>& file = table.file;
    const std::size_t end = file.size();
    std::size_t at = kKbxHeadSize;
    for (std::size_t i = 0; i < table.BlkCount; ++i) {
        UpgradeFileBlock& block = table.blocks[i];
        // at never passes end, since every step was checked against the bytes left, so end - at
        // cannot wrap; the 5-byte head (Id and Len) must fit.
        if (end - at < 5) {
            listener.trace("02 error");
            return false;
        }
        block.Id = file[at];
        std::uint64_t length = readLe32(&file[at + 1]);
        at += 5;
        // Example: a Code block with Len 0x104 holds 4 bytes of Obj and then 0x100 data bytes, so
        // Len is stored as 0x100.
        if (blockHasObj(block.Id)) {
            if (length < 4 || end - at < 4) {
                listener.trace("02 error");
                return false;
            }
            block.Obj = readLe32(&file[at]);
            at += 4;
            length -= 4;
        }
        // A block whose data runs past the file end refuses the whole file; no area has been
        // touched yet.
        if (length > end - at) {
            listener.trace("02 error");
            return false;
        }
        block.Len = std::uint32_t(length);
        // Points into table.file, so it stays valid only while that vector is neither replaced nor
        // resized.
        block.Data = file.data() + at;
        at += std::size_t(length);
    }
    return true;
}

/// The Crc a file load stores: the CRC of the image while its header describes the whole image.
/// A file written with a shorter fast-CRC window carries that window's SizeWord instead, which
/// the CRC covers, so the whole-image SizeWord is put in its place for the count.
std::uint16_t wholeImageCrc(std::span<const std::uint8_t> image) {
    using image::header::CrcWord;
    using image::header::SizeWord;
    std::array<std::uint8_t, 4> sizeWord{};
    image::writeLe32(sizeWord.data(), image::makeSizeWord(std::uint32_t(image.size())));
    // CRC-16 chained over four spans: the bytes before SizeWord, the substituted size word, the
    // bytes between SizeWord and CrcWord, and everything after CrcWord, so the CrcWord's own bytes
    // are left out. loadCode calls this only after its length check, so every subspan lies inside
    // the image.
    std::uint16_t crc = image::crc16(image.first(SizeWord));
    crc = image::crc16(sizeWord, crc);
    crc = image::crc16(image.subspan(SizeWord + 4, CrcWord - SizeWord - 4), crc);
    return image::crc16(image.subspan(CrcWord + 4), crc);
}

/// An area as the caller's reset leaves it: empty, with its package identifier.
template <typename Area>
void empty(Area& area) {
    // The identifier survives the reset; every other field returns to its default.
    const std::uint8_t id = area.Id;
    area = {};
    area.Id = id;
}

bool loadCode(const UpgradeFileBlock& block, image::CodeArea& code, KbxImportListener& listener) {
    // Checked before any header field is read, because the offsets read below lie inside the first
    // 256 bytes.
    if (block.Len < image::header::MinimumCodeSize) {
        listener.trace("02 package too short");
        return false;
    }
    // Built in a local copy, so the caller's area stays untouched until every check has passed.
    image::CodeArea read;
    read.Id = code.Id;
    read.Length = block.Len;
    reserveLargeBuffer(read.Data, block.Len);
    read.Data.assign(block.Data, block.Data + block.Len);
    read.ConstAreaOffset = readLe32(&read.Data[image::header::CONSTDATA]);
    read.ConfigAreaOffset = readLe32(&read.Data[image::header::CONFIGDATA]);
    read.Crc = wholeImageCrc(read.Data);
    // A window shorter than the header it sits in would vouch for almost nothing (a zeroed
    // SizeWord and CrcWord would pass), so it counts as a failed check.
    const std::uint32_t window = std::min(readLe32(&read.Data[image::header::SizeWord]) & 0xFFFFFF, block.Len);
    // Example: a SizeWord whose low 24 bits say 0x8000 on a 0x10000-byte block checks the CrcWord
    // over the first 0x8000 bytes; a larger value is clamped to the block length.
    read.FastLength = window;
    read.FastCrc = image::codeImageCrc(read.Data, window);
    if (window < image::header::MinimumCodeSize || read.FastCrc != readLe32(&read.Data[image::header::CrcWord])) {
        listener.trace("02 package Fail!!");
        empty(code);
        listener.crcRefused(BlockCode, kCodeCrcRefusal);
        return false;
    }
    // Moved in only now; the area's Data is its own copy, independent of table.file.
    code = std::move(read);
    listener.codeLoaded(code, code.Data[image::header::EncryptMark] == image::header::EncryptedValue);
    return true;
}

bool loadDataArea(const UpgradeFileBlock& block, image::DataArea& area, KbxImportListener& listener) {
    const bool isConst = block.Id == BlockConst;
    // Bytes 4..7 carry the area's own CRC, so a shorter block cannot hold it.
    if (block.Len < 8) {
        listener.trace(isConst ? "04 package too short" : "05 package too short");
        return false;
    }
    image::DataArea read;
    read.Id = area.Id;
    read.Length = block.Len;
    reserveLargeBuffer(read.Data, block.Len);
    read.Data.assign(block.Data, block.Data + block.Len);
    read.AddrOffset = block.Obj;
    // Both values are traced before they are compared.
    const std::uint32_t embedded = image::embeddedAreaCrc(read.Data);
    const std::uint32_t carried = readLe32(&read.Data[4]);
    listener.trace(hexTrace(isConst ? "04-m_constAreaPara.Crc:%X  -- Now:%X" : "05-m_configAreaPara.Crc:%X  -- Now:%X",
                            embedded, carried));
    if (embedded != carried) {
        listener.trace(isConst ? "04 package Fail!!" : "05 package Fail!!");
        empty(area);
        listener.crcRefused(block.Id, isConst ? kConstCrcRefusal : kConfigCrcRefusal);
        return false;
    }
    read.Crc = image::crc16(read.Data); // what a file load stores, and the download sends
    area = std::move(read);
    if (isConst)
        listener.constLoaded(area);
    else
        listener.configLoaded(area);
    return true;
}

} // namespace

KbxImportEnd importUpgradeFile(std::vector<std::uint8_t> file, UpgradeFileTable& table, image::CodeArea& code,
                               image::DataArea& constArea, image::DataArea& config, KbxImportListener& listener) {
    // The table takes the bytes first and drops its previous blocks and Crc, so a failed import
    // never leaves blocks from an earlier one.
    table.file = std::move(file);
    table.BlkCount = 0;
    table.blocks = {};
    table.Crc = 0;
    const std::vector<std::uint8_t>& bytes = table.file;

    if (bytes.size() < kKbxHeadSize) {
        listener.trace("01 error-00");
        return KbxImportEnd::FormatError;
    }
    if (!std::equal(kKbxMagic.begin(), kKbxMagic.end(), bytes.begin())) {
        listener.trace("01 error-01");
        return KbxImportEnd::FormatError;
    }
    // table.blocks holds only kKbxMaxBlocks entries, so a larger count is refused before the walk.
    if (bytes[4] > kKbxMaxBlocks) {
        listener.trace("01 error-02");
        return KbxImportEnd::FormatError;
    }
    table.BlkCount = bytes[4];
    // A head with count 0 is not an error, but nothing is loaded.
    if (table.BlkCount == 0)
        return KbxImportEnd::NoBlocks;
    // Every head is walked before any block is loaded, so a truncated file changes no area.
    if (!walkBlocks(table, listener))
        return KbxImportEnd::FormatError;

    for (std::size_t i = 0; i < table.BlkCount; ++i) {
        const UpgradeFileBlock& block = table.blocks[i];
        switch (block.Id) {
        case BlockCode:
            if (!loadCode(block, code, listener))
                return block.Len < image::header::MinimumCodeSize ? KbxImportEnd::FormatError : KbxImportEnd::CrcError;
            break;
        case BlockUnlock:
            if (block.Len < 8) {
                listener.trace("03 package too short");
                return KbxImportEnd::FormatError;
            }
            if (!unlockBlockIsGenuine(block.Data, block.Len)) {
                listener.unlockRefused(kUnlockRefusal);
                return KbxImportEnd::UnlockRefused;
            }
            break;
        case BlockConst:
        case BlockConfig:
            if (!loadDataArea(block, block.Id == BlockConst ? constArea : config, listener))
                return block.Len < 8 ? KbxImportEnd::FormatError : KbxImportEnd::CrcError;
            break;
        default:
            break; // the tag and unknown blocks carry nothing to load
        }
    }
    return KbxImportEnd::Complete;
}

const char* kbxReadFailureMessage(ReadFailure failure) {
    switch (failure) {
    case ReadFailure::Open:
        return messages::kOpenError;
    case ReadFailure::TooLarge:
        return messages::kKbxTooLarge;
    case ReadFailure::ShortRead:
        return messages::kReadError;
    case ReadFailure::None:
        break;
    }
    // ReadFailure::None has no message, so callers get null.
    return nullptr;
}

} // namespace vz::formats
