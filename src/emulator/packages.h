#pragma once
// The burners' own reading of the packages they receive (after undoing the transfer scramble):
// the upgrade package "FBL" of the Ridod Evozid Lite and the program package "KBB" of the Ruz
// Iroziz. Both are checked completely (magic, length field, every child's bounds and CRC, the
// trailing CRC) before anything is taken from them.

#include "image/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vz::emulator {

using Bytes = std::vector<std::uint8_t>;

struct FblChild {
    std::uint8_t id = 0; ///< 0xA1 loader, 0xB1 key record, 0xC1 Code, 0xD1 Const, 0xE1 Config
    std::uint32_t address = 0;
    std::uint32_t crc = 0;
    Bytes data;
};

struct FblPackage {
    std::uint32_t linkSpeed = 0;
    std::vector<FblChild> children;

    const FblChild* child(std::uint8_t id) const;
    /// The flash as the burner programs it: Code, Const and Config at their addresses, 0xFF
    /// between them, up to the end of the highest area. Empty without areas.
    Bytes flashImage() const;
};

struct KbbPackage {
    std::uint8_t mode = 0;
    std::optional<Bytes> userData;
    std::optional<std::array<std::uint8_t, 4>> key; ///< least significant byte first
};

/// Largest package a burner accepts (the program's own packages stay far below).
constexpr std::size_t kMaxPackageBytes = 16u << 20;

Result<FblPackage> parseFbl(std::span<const std::uint8_t> package);
Result<KbbPackage> parseKbb(std::span<const std::uint8_t> package);

} // namespace vz::emulator
