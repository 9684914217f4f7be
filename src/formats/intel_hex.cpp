#include "intel_hex.h"

#include "file_messages.h"
#include "flash_image.h"
#include "safe_file.h"

#include <array>
#include <cstring>
#include <vector>

namespace vz::formats {
namespace {

constexpr std::array<char, 512> makeDigitPairs() {
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<char, 512> pairs{};
    for (int i = 0; i < 256; ++i) {
        pairs[2 * i] = digits[i >> 4];
        pairs[2 * i + 1] = digits[i & 15];
    }
    return pairs;
}
constexpr auto kDigitPairs = makeDigitPairs();

inline char* putByte(char* out, std::uint8_t b) {
    std::memcpy(out, &kDigitPairs[2 * b], 2);
    return out + 2;
}

/// One record: colon, count, address, type, data, checksum, CR LF.
inline char* putRecord(char* out, std::uint8_t type, std::uint16_t address, const std::uint8_t* data,
                       std::uint8_t count) {
    *out++ = ':';
    std::uint8_t sum = std::uint8_t(count + (address >> 8) + (address & 0xFF) + type);
    out = putByte(out, count);
    out = putByte(out, std::uint8_t(address >> 8));
    out = putByte(out, std::uint8_t(address));
    out = putByte(out, type);
    for (std::uint8_t i = 0; i < count; ++i) {
        sum = std::uint8_t(sum + data[i]);
        out = putByte(out, data[i]);
    }
    out = putByte(out, std::uint8_t(-sum));
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

inline char* putExtendedAddress(char* out, std::uint64_t address) {
    const std::uint8_t upper[2] = {std::uint8_t(address >> 24), std::uint8_t(address >> 16)};
    return putRecord(out, 0x04, 0, upper, 2);
}

constexpr std::size_t kExtendedRecordChars = 17;
constexpr std::size_t kEndRecordChars = 13;
constexpr std::uint8_t kEndOfFile[1] = {0};

/// Formats at most this many bytes of an area per call, so the text of one piece stays below
/// a known size (about 184 KiB) and the buffer can be reused.
constexpr std::uint32_t kPiece = 0x10000;
constexpr std::size_t kBufferSize = 384 * 1024;

} // namespace

void bytesToHex(const std::uint8_t* data, std::size_t count, char* out) {
    for (std::size_t i = 0; i < count; ++i)
        out = putByte(out, data[i]);
}

std::size_t hexEncodedSize(std::uint32_t start, std::uint32_t length, bool endRecord) {
    std::size_t chars = endRecord ? kEndRecordChars : 0;
    if (length == 0)
        return chars;
    const std::uint64_t end = std::uint64_t(start) + length;
    // One extended address record for the start and one per 64 KiB boundary after it.
    const std::uint64_t segments = ((end - 1) >> 16) - (start >> 16) + 1;
    // One data record per 16-byte line touched.
    const std::uint64_t records = ((end - 1) >> 4) - (start >> 4) + 1;
    return chars + std::size_t(segments * kExtendedRecordChars + records * 13 + std::uint64_t(length) * 2);
}

std::size_t hexEncodeArea(std::uint32_t start, const std::uint8_t* data, std::uint32_t length, char* out,
                          bool endRecord) {
    char* const begin = out;
    const std::uint64_t end = std::uint64_t(start) + length;
    std::uint64_t address = start;
    if (length != 0 && address % 0x10000 != 0)
        out = putExtendedAddress(out, address);
    while (address < end) {
        if (address % 0x10000 == 0)
            out = putExtendedAddress(out, address);
        const std::uint64_t lineEnd = std::min<std::uint64_t>((address | 15) + 1, end);
        const auto count = std::uint8_t(lineEnd - address);
        out = putRecord(out, 0x00, std::uint16_t(address), data, count);
        data += count;
        address = lineEnd;
    }
    if (endRecord)
        out = putRecord(out, 0x01, 0, kEndOfFile, 0);
    return std::size_t(out - begin);
}

bool writeFlashHex(const image::CodeArea& code, const image::DataArea& constArea, const image::DataArea& config,
                   const TextSink& sink) {
    const std::vector<FlashPiece> pieces = flashPieces(code, constArea, config);
    for (const FlashPiece& piece : pieces)
        if (std::uint64_t(piece.offset) + piece.bytes.size() > 0x100000000u)
            return false; // beyond 32-bit addressing; the layout rules never let such an area through
    std::vector<char> buffer(kBufferSize);
    std::size_t used = 0;
    const std::size_t worstPiece = hexEncodedSize(1, kPiece, true); // an unaligned start costs most
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const FlashPiece& area = pieces[p];
        const bool last = p + 1 == pieces.size();
        std::uint32_t done = 0;
        while (done < area.bytes.size()) {
            // Pieces end at 64 KiB boundaries: each then starts with its own extended address
            // record, exactly as when the whole area is encoded in one go.
            const std::uint64_t address = std::uint64_t(area.offset) + done;
            const std::uint32_t length =
                std::uint32_t(std::min<std::uint64_t>(kPiece - address % kPiece, area.bytes.size() - done));
            if (kBufferSize - used < worstPiece) {
                if (!sink({buffer.data(), used}))
                    return false;
                used = 0;
            }
            const bool endHere = last && done + length == area.bytes.size();
            used +=
                hexEncodeArea(std::uint32_t(address), area.bytes.data() + done, length, buffer.data() + used, endHere);
            done += length;
        }
    }
    if (pieces.empty()) {
        used += hexEncodeArea(0, nullptr, 0, buffer.data(), true);
    }
    return used == 0 || sink({buffer.data(), used});
}

Status writeFlashHexFile(const std::filesystem::path& path, const image::CodeArea& code,
                         const image::DataArea& constArea, const image::DataArea& config) {
    SafeFileWriter writer(path);
    if (const Status opened = writer.open(); !opened)
        return opened;
    const bool written =
        writeFlashHex(code, constArea, config, [&writer](std::string_view piece) { return writer.write(piece).ok(); });
    return written ? writer.commit() : fail(messages::kWriteError);
}

} // namespace vz::formats
