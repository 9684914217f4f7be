#pragma once
// The keystream scrambler that guards the "Unlock.FHD" block of an upgrade package file.
// The chip-family data blocks the tool ships are made so that unscrambling their first eight
// bytes yields kUnlockSignature in bytes 4..7; tools/make_family_blocks.cpp builds them.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vz::formats {

struct UnlockScrambleConstants {
    static constexpr std::uint32_t K1 = 0x5A17C3E9;
    static constexpr std::uint32_t K2 = 0x9E3779B9;
    static constexpr std::uint32_t K3 = 0x7F4A7C15;
    static constexpr std::uint32_t D = 3;          ///< divisor of the word recurrence
    static constexpr std::uint32_t StateWords = 8; ///< 32 keystream bytes
    static constexpr std::uint32_t M = 29;         ///< keystream modulus, at most StateWords * 4
};

inline constexpr std::array<std::uint8_t, 4> kUnlockSignature = {'F', 'H', 'D', '1'};

/// XORs `count` bytes of `source` with the keystream for `seed`, starting at keystream
/// position `position`, into `destination`. The same call scrambles and unscrambles;
/// source and destination may be the same buffer.
void unlockScramble(std::uint32_t seed, std::uint32_t position, const std::uint8_t* source, std::uint8_t* destination,
                    std::uint32_t count);

/// True when the first eight bytes of `block` unscramble (seed 0, position 0) to a
/// signature in bytes 4..7. `size` below 8 never passes.
bool unlockBlockIsGenuine(const std::uint8_t* block, std::size_t size);

} // namespace vz::formats
