#pragma once
// The values the program and the dongles must agree on, kept in this one place for both the
// program's side of the exchanges and the emulated dongles.
//
// Choices of this tool (the hardware leaves them to us):
// - burner handshake tag "VZHS?" and acknowledgement tag "VZHS!" (the handshake tag with its
//   fifth byte changed);
// - the ready report of a burner carries "READY" (the program ignores its content);
// - encryption dongle query word "VZQ?" and confirmation word "VZOK";
// - the 229-byte transfer scramble table is the data file resources/data/transfer_scramble.bin,
//   embedded into the program (vz_resources). It was made once with xorshift32
//   (x ^= x << 13; x ^= x >> 17; x ^= x << 5) seeded with 0x565A3154, taking the low byte of each
//   step and skipping zero bytes so that every position changes the data.

#include "hid_device.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace vz::link::protocol {

// ---- burners (Ridod Evozid Lite, Ruz Iroziz) -------------------------------------------------
constexpr std::string_view kHandshakeTag = "VZHS?";
constexpr std::string_view kAckTag = "VZHS!";
constexpr std::string_view kOperationFlash = "FLASH"; ///< Ridod Evozid Lite
constexpr std::string_view kOperationEfuse = "EFUSE"; ///< Ruz Iroziz
constexpr std::string_view kFileCommand = "FILE";
constexpr std::string_view kDownCommand = "DOWN";
constexpr std::string_view kReadyReport = "READY";
constexpr std::string_view kBlockAck = "OK";
constexpr std::string_view kVerdictGood = "READOK";
constexpr std::string_view kVerdictBad = "READNG";
constexpr std::size_t kAckBlockSize = 65536;
constexpr std::size_t kScrambleTableSize = 229;

/// The transfer scramble table (229 bytes).
std::span<const std::uint8_t, kScrambleTableSize> scrambleTable();

/// XORs `data` with the table, byte i of `data` taken as package byte `offset + i`. Its own inverse.
void scramble(std::span<std::uint8_t> data, std::size_t offset = 0);

// ---- encryption dongle ---------------------------------------------------------------------------
constexpr std::string_view kQueryWord = "VZQ?";
constexpr std::string_view kConfirmWord = "VZOK";
constexpr std::string_view kWriteKey = "WK", kKeyEcho = "EK";
constexpr std::string_view kWriteLength = "WF", kLengthEcho = "EF";
constexpr std::string_view kWritePiece = "WD", kStatus = "ES";
constexpr std::string_view kIsDone = "IS";
constexpr std::string_view kReadPiece = "RD", kPieceEcho = "ED";
constexpr std::string_view kEnd = "WE", kCrcAnswer = "EC";
constexpr std::string_view kAck = "ACK", kNak = "NAK";
constexpr std::size_t kPieceBytes = 56;
constexpr std::size_t kPiecesPerBlock = 100;
constexpr std::size_t kBlockBytes = kPieceBytes * kPiecesPerBlock; // 5600

// ---- helpers for building and reading payloads ----------------------------------------------
inline void put(Payload& p, std::size_t at, std::string_view text) {
    for (std::size_t i = 0; i < text.size() && at + i < p.size(); ++i)
        p[at + i] = std::uint8_t(text[i]);
}
inline bool has(const Payload& p, std::size_t at, std::string_view text) {
    if (at + text.size() > p.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (p[at + i] != std::uint8_t(text[i]))
            return false;
    return true;
}
inline void putLe32(Payload& p, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}
inline std::uint32_t le32(const Payload& p, std::size_t at) {
    return std::uint32_t(p[at]) | std::uint32_t(p[at + 1]) << 8 | std::uint32_t(p[at + 2]) << 16 |
           std::uint32_t(p[at + 3]) << 24;
}

} // namespace vz::link::protocol
