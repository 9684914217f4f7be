#pragma once
// The program package ("KBB") that an OTP download sends to the Ruz Iroziz. Little-endian:
//
//   0   3  "KBB"
//   3   4  total length T (the trailing CRC included)
//   7   1  PkgNum: number of children (0..2) in bits 0-3, operating mode in bits 4-7
//   8   .. children, each: type (1), data length n (4), the n data bytes, CRC-16 of the data (4);
//          the user data (type 5) first, then the key (type 2), each only when present
//   T-4 4  CRC-16 of bytes 0..T-5
//
// The user data is either the eight typed bytes or the loaded user file exactly as loaded; the
// key child carries the key itself, least significant byte first (the chip burns the key, not
// its Key ID). Totals: 12 bytes without children, 25 with the key, 29 with typed data, 42 with
// both, n + 21 for a user file of n bytes, n + 34 with the key.

#include "package_set.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace vz::program {

inline constexpr std::uint8_t kUserDataChildType = 5;
inline constexpr std::uint8_t kKeyChildType = 2;
inline constexpr std::size_t kProgramHeaderBytes = 8;
/// Type and length before a child's data, its CRC after it.
inline constexpr std::size_t kProgramChildFrameBytes = 1 + 4 + 4;

/// A debug trace line (never shown to the user).
using ProgramTrace = std::function<void(const std::string&)>;

struct ProgramParts {
    std::uint8_t mode = 0; ///< kept in bits 4-7 of PkgNum
    std::optional<std::span<const std::uint8_t>> userData;
    std::optional<std::array<std::uint8_t, 4>> key; ///< least significant byte first
};

/// Builds the set "KBB"; PkgData[1..] describe the children in the order added (Id = type).
/// The traces name lengths and CRCs, but nothing computed from the key: the key child's CRC
/// and, when the key is in the package, the package's CRC would each give away 16 bits of it.
PkgSet buildProgramPackage(const ProgramParts& parts, const ProgramTrace& trace = {});

} // namespace vz::program
