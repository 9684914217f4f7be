/*
 * Checks Code and Const/Config files against their size rules, reads them whole, and installs a
 * read image into its area, deriving the header-driven fields for Code. It also decides what an
 * offset entry's text does. The read functions only produce bytes, so an area changes only when an
 * install call runs.
 */
#include "area_loading.h"

#include "crc16.h"
#include "hex_text.h"

namespace vz::image {

Status checkCodeFileSize(std::uint64_t size) {
    if (size > kMaxAreaFileSize || size < kMinCodeFileSize)
        return fail(messages::kCodeSize);
    // Reached only for sizes within range, so 0x1000000 gets this message while 0x1000001 gets
    // kCodeSize.
    if (size == kMaxAreaFileSize)
        return fail(messages::kCodeExactly16MiB);
    return {};
}

Status checkAreaFileSize(std::uint64_t size) {
    if (size > kMaxAreaFileSize || size < kMinAreaFileSize)
        return fail(messages::kAreaSize);
    return {};
}

namespace {
Result<std::vector<std::uint8_t>> readChecked(FileSource& file, const Status& sizeRule) {
    if (!sizeRule)
        return fail(sizeRule.error());
    std::vector<std::uint8_t> bytes;
    if (!readWhole(file, bytes))
        return fail(messages::kReadFailed);
    return bytes;
}
} // namespace

Result<std::vector<std::uint8_t>> readCodeFile(FileSource& file) {
    return readChecked(file, checkCodeFileSize(file.size()));
}

Result<std::vector<std::uint8_t>> readAreaFile(FileSource& file) {
    return readChecked(file, checkAreaFileSize(file.size()));
}

Status installCodeImage(CodeArea& code, DataArea& constArea, DataArea& config, std::vector<std::uint8_t> image) {
    // Checked here as well, before the move, so a refused image leaves all three areas untouched.
    if (Status size = checkCodeFileSize(image.size()); !size)
        return size;
    code.Data = std::move(image);
    std::uint8_t* bytes = code.Data.data();
    const auto size = static_cast<std::uint32_t>(code.Data.size());

    code.ConstAreaOffset = readLe32(bytes + header::CONSTDATA);
    constArea.AddrOffset = code.ConstAreaOffset;
    code.ConfigAreaOffset = readLe32(bytes + header::CONFIGDATA);
    config.AddrOffset = code.ConfigAreaOffset;

    code.Length = makeSizeWord(size);
    writeLe32(bytes + header::SizeWord, code.Length);
    // The CRC is taken after the size word is written, so it is computed over the image as it will
    // be stored.
    code.Crc = codeImageCrc(code.Data, code.length24());
    writeLe32(bytes + header::CrcWord, code.Crc);
    code.FastLength = code.length24();
    code.FastCrc = code.Crc;
    code.Id = kCodeId;
    code.AddrOffset = 0;
    return {};
}

void installAreaImage(DataArea& area, std::uint8_t id, std::vector<std::uint8_t> image) {
    area.Data = std::move(image);
    area.Length = static_cast<std::uint32_t>(area.Data.size());
    area.Crc = crc16(area.Data);
    area.Id = id;
}

OffsetEntryOutcome takeOffsetEntry(std::string_view text, const CodeArea& code, std::uint32_t codeDefault) {
    const auto value = parseHex32(text);
    if (!value)
        return {};
    // Any of the low 12 bits set means the value is not a multiple of 4096: 0x1800 is refused and
    // 0x2000 passes.
    if (*value & 0xFFF)
        return {OffsetEntryOutcome::Action::Refuse, *value, messages::kOffsetAlignment};
    // While Code is loaded, even an aligned value must match the offset its header expects.
    if (code.loaded() && *value != codeDefault)
        return {OffsetEntryOutcome::Action::Refuse, *value, messages::kOffsetDisagrees};
    return {OffsetEntryOutcome::Action::Accept, *value, {}};
}

} // namespace vz::image
