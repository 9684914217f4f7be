/*
 * Builds the byte packages the burner dongles accept and plays the host side of the two exchanges
 * the tests drive. makeFbl and makeKbb build a package with a 4-byte length at offset 3 and a
 * trailing CRC, and runBurnerDownload sends it over a DongleChannel. runBurnerDownload sends a
 * handshake, FILE and DOWN, then 64-byte data reports, and maps the first missing or wrong answer
 * to a DownloadResult. runEncryption runs a fixed command sequence over CHid: query, key, length,
 * per-block piece writes, done-polling and read-back, then a closing CRC check of both the plain
 * and the encrypted code.
 */
#pragma once
// The host's side of the dongle exchanges, reduced to what the tests need to drive the emulated
// dongles through any transport: a burner download and an encryption run.

#include "image/crc16.h"
#include "link/chid.h"
#include "link/dongle_channel.h"
#include "link/dongle_protocol.h"

#include <string>
#include <vector>

namespace vz::testing {

namespace proto = link::protocol;
using Bytes = std::vector<std::uint8_t>;

// Overwrites four existing bytes, least significant first, so b must already hold at + 4 bytes.
inline void le32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}
inline void appendLe32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

/// "FBL" package: loader (0xA1, 32 bytes) and the given Code/Const (address, data) areas.
struct Area {
    std::uint8_t id;
    std::uint32_t address;
    Bytes data;
};
// The 12-byte header keeps the total length at offset 3, the link speed at 7 and 0xF0 plus the
// area count at 11. Each area adds 13 header bytes: id, size, address and the CRC of its data,
// followed by the data itself. A single area of n bytes therefore yields 12 + 13 + n + 4 bytes.
inline Bytes makeFbl(const std::vector<Area>& areas, std::uint32_t linkSpeed = 1200000) {
    Bytes p{'F', 'B', 'L', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    le32(p, 7, linkSpeed);
    p[11] = std::uint8_t(0xF0 + areas.size());
    for (const Area& a : areas) {
        p.push_back(a.id);
        appendLe32(p, std::uint32_t(a.data.size()));
        appendLe32(p, a.address);
        appendLe32(p, image::crc16(a.data));
        p.insert(p.end(), a.data.begin(), a.data.end());
    }
    // The trailer is appended before the length is patched, so the length counts it. The length is
    // patched before the CRC is taken, so the CRC covers the length field.
    appendLe32(p, 0);
    le32(p, 3, std::uint32_t(p.size()));
    le32(p, p.size() - 4, image::crc16(std::span(p).first(p.size() - 4)));
    return p;
}

/// "KBB" package with optional user data and key.
inline Bytes makeKbb(std::uint8_t mode, const Bytes* user, const Bytes* key) {
    // Byte 7 packs the section count and 16 times the mode. Mode 3 with both user data and key
    // gives 2 + 48 = 50.
    Bytes p{'K', 'B', 'B', 0, 0, 0, 0, 0};
    std::uint8_t count = 0;
    // User data (type 5) always precedes the key (type 2), and a null pointer drops that section.
    // Unlike FBL areas, each section's CRC follows its data.
    for (auto [type, data] : {std::pair{std::uint8_t(5), user}, std::pair{std::uint8_t(2), key}}) {
        if (!data)
            continue;
        ++count;
        p.push_back(type);
        appendLe32(p, std::uint32_t(data->size()));
        p.insert(p.end(), data->begin(), data->end());
        appendLe32(p, image::crc16(*data));
    }
    p[7] = std::uint8_t(count + 16 * mode);
    appendLe32(p, 0);
    le32(p, 3, std::uint32_t(p.size()));
    le32(p, p.size() - 4, image::crc16(std::span(p).first(p.size() - 4)));
    return p;
}

inline link::Payload command(std::string_view word) {
    // The value-initialised payload is all zeros, so every byte after the word reads as zero.
    link::Payload p{};
    proto::put(p, 0, word);
    return p;
}

enum class DownloadResult { HandshakeNg, NoReadyReport, NoBlockAck, NoVerdict, Fail, Success };

/// Handshake, "FILE", ready report, "DOWN", data with an "OK" per 64 KiB, verdict.
inline DownloadResult runBurnerDownload(link::DongleChannel& channel, Bytes package, std::string_view operation,
                                        std::uint8_t kindByte = 0) {
    link::Payload p = command(proto::kHandshakeTag);
    proto::put(p, 5, operation);
    channel.WriteReport(p.data());
    link::Payload answer{};
    if (!channel.ReadReport(answer.data(), 64) || !proto::has(answer, 0, proto::kAckTag))
        return DownloadResult::HandshakeNg;
    const auto length = std::uint32_t(package.size());
    p = command(proto::kFileCommand);
    p[4] = kindByte;
    proto::putLe32(p, 5, length);
    channel.WriteReport(p.data());
    // The ready report goes through a pending read so that a slow answer can be waited for across
    // several timeouts. Its contents are not checked.
    if (!channel.BeginReadReport() || !channel.WaitReadReport(answer.data(), 64))
        return DownloadResult::NoReadyReport;
    // The CRC is taken over the unscrambled package without its trailer, so it must come before
    // scramble. The package is taken by value, so the caller's copy stays unscrambled.
    const std::uint32_t crc = image::crc16(std::span(package).first(package.size() - 4));
    proto::scramble(package);
    p = command(proto::kDownCommand);
    proto::putLe32(p, 4, length);
    proto::putLe32(p, 8, crc);
    channel.WriteReport(p.data());
    // The last report is zero-padded when the package length is not a multiple of 64.
    for (std::size_t at = 0; at < package.size(); at += 64) {
        link::Payload data{};
        std::copy_n(package.begin() + std::ptrdiff_t(at), std::min<std::size_t>(64, package.size() - at), data.begin());
        if (!channel.WriteReport(data.data()))
            return DownloadResult::Fail;
        // An "OK" is expected only after a full report that ends on a block boundary. A
        // 131072-byte package is acknowledged after the reports at 65472 and 131008, and a partial
        // last report never triggers an acknowledgement.
        if ((at + 64) % proto::kAckBlockSize == 0 && at + 64 <= package.size()) {
            if (!channel.ReadReport(answer.data(), 64) || !proto::has(answer, 0, proto::kBlockAck))
                return DownloadResult::NoBlockAck;
        }
    }
    if (!channel.ReadReport(answer.data(), 64))
        return DownloadResult::NoVerdict;
    return proto::has(answer, 0, proto::kVerdictGood) ? DownloadResult::Success : DownloadResult::Fail;
}

/// One command and its answer over CHid; false when no answer came.
inline bool exchange(link::CHid& hid, link::Payload& cmd, link::Payload& answer) {
    hid.Write(cmd.data(), 64);
    // Clearing the answer keeps the previous answer's bytes from being read as this one.
    answer.fill(0);
    return hid.Read(answer.data(), 64);
}

/// A whole encryption run; the encrypted Code, or empty on any wrong answer.
inline Bytes runEncryption(link::CHid& hid, const Bytes& code, std::uint32_t key, std::uint8_t family,
                           int maxPolls = 200) {
    link::Payload cmd{}, answer{};
    cmd = command(proto::kQueryWord);
    if (!exchange(hid, cmd, answer) || !proto::has(answer, 0, proto::kConfirmWord))
        return {};
    cmd.fill(0);
    proto::put(cmd, 0, proto::kWriteKey);
    proto::putLe32(cmd, 2, key);
    cmd[6] = family;
    // The key must be echoed back unchanged at offset 2, and a mismatch ends the run.
    if (!exchange(hid, cmd, answer) || !proto::has(answer, 0, proto::kKeyEcho) || proto::le32(answer, 2) != key)
        return {};
    const auto length = std::uint32_t(code.size());
    proto::put(cmd, 0, proto::kWriteLength);
    proto::putLe32(cmd, 2, length);
    if (!exchange(hid, cmd, answer) || !proto::has(answer, 0, proto::kLengthEcho) || proto::le32(answer, 2) != length)
        return {};
    Bytes out(code.size());
    // Blocks are rounded up, so any remainder gets a short final block. Empty code gives no blocks
    // and goes straight to the end command.
    const std::size_t blocks = (code.size() + proto::kBlockBytes - 1) / proto::kBlockBytes;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t start = b * proto::kBlockBytes;
        const std::size_t bytes = std::min(proto::kBlockBytes, code.size() - start);
        const std::size_t pieces = (bytes + proto::kPieceBytes - 1) / proto::kPieceBytes;
        for (std::size_t j = 0; j < pieces; ++j) {
            proto::put(cmd, 0, proto::kWritePiece);
            // Pieces are numbered 100 times the block plus the piece, so block 1, piece 3 is 103.
            // The same number must come back in the read-back echo.
            proto::putLe32(cmd, 2, std::uint32_t(100 * b + j));
            // Zeroing from offset 8 pads a short last piece instead of leaving bytes from the
            // previous one.
            std::fill(cmd.begin() + 8, cmd.end(), 0);
            const std::size_t at = start + j * proto::kPieceBytes;
            std::copy_n(code.begin() + std::ptrdiff_t(at), std::min(proto::kPieceBytes, code.size() - at),
                        cmd.begin() + 8);
            if (!exchange(hid, cmd, answer) || !proto::has(answer, 0, proto::kStatus) ||
                !proto::has(answer, 2, proto::kAck))
                return {};
        }
        int polls = 0;
        // A poll without an answer or without an acknowledgement is simply retried. Only reaching
        // maxPolls ends the run.
        for (;; ++polls) {
            if (polls >= maxPolls)
                return {};
            cmd = command(proto::kIsDone);
            if (exchange(hid, cmd, answer) && proto::has(answer, 0, proto::kStatus) &&
                proto::has(answer, 2, proto::kAck))
                break;
        }
        for (std::size_t j = 0; j < pieces; ++j) {
            cmd = command(proto::kReadPiece);
            proto::putLe32(cmd, 2, std::uint32_t(100 * b + j));
            if (!exchange(hid, cmd, answer) || !proto::has(answer, 0, proto::kPieceEcho) ||
                proto::le32(answer, 2) != 100 * b + j)
                return {};
            const std::size_t at = start + j * proto::kPieceBytes;
            // Only the bytes still inside the code are copied, so the padding of a short last
            // piece is dropped.
            std::copy_n(answer.begin() + 8, std::min(proto::kPieceBytes, code.size() - at),
                        out.begin() + std::ptrdiff_t(at));
        }
    }
    cmd = command(proto::kEnd);
    if (!exchange(hid, cmd, answer) || !proto::has(answer, 0, proto::kCrcAnswer))
        return {};
    // The dongle must report the CRC of the plain code at offset 2 and the CRC of the encrypted
    // result at offset 6.
    if (proto::le32(answer, 2) != image::crc16(code) || proto::le32(answer, 6) != image::crc16(out))
        return {};
    return out;
}

} // namespace vz::testing
