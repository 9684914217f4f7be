/*
 * Derives a short keystream from a 32-bit seed and XORs data with it, cycling through the first M
 * bytes of the stream. The genuineness check unscrambles a block's first eight bytes with seed 0
 * and compares bytes 4..7 with the signature.
 */
#include "unlock_scramble.h"

#include <algorithm>
#include <cstddef>

namespace vz::formats {
namespace {

using C = UnlockScrambleConstants;

std::array<std::uint8_t, C::StateWords * 4> keystream(std::uint32_t seed) {
    std::array<std::uint32_t, C::StateWords> w{};
    w[0] = (seed - C::K1) ^ C::K2;
    w[1] = ((w[0] + seed) ^ C::K3) >> 1;
    std::uint32_t t = C::K3;
    std::uint32_t u = C::K2;
    for (std::uint32_t i = 2; i < C::StateWords; ++i) {
        const std::uint32_t a = w[i - 2];
        const std::uint32_t b = w[i - 1];
        const std::uint32_t p = ~t ^ a ^ (~b + u);
        const std::uint32_t q = ((a - b) + p) ^ ~u;
        const std::uint32_t r = ((b - a) + q) ^ ~t;
        // The two following words are still zero when word i is made; they stay in the sum
        // so the recurrence reads exactly as the firmware's.
        const std::uint32_t next1 = i + 1 < C::StateWords ? w[i + 1] : 0;
        const std::uint32_t next2 = i + 2 < C::StateWords ? w[i + 2] : 0;
        w[i] = (r + next1 + next2) / C::D;
        u = t ^ w[0];
        t = t ^ w[0] ^ w[1];
    }
    std::array<std::uint8_t, C::StateWords * 4> bytes{};
    for (std::uint32_t i = 0; i < C::StateWords; ++i)
        for (int k = 0; k < 4; ++k)
            bytes[i * 4 + k] = static_cast<std::uint8_t>(w[i] >> (8 * k));
    return bytes;
}

static_assert(C::M <= C::StateWords * 4);

} // namespace

void unlockScramble(std::uint32_t seed, std::uint32_t position, const std::uint8_t* source, std::uint8_t* destination,
                    std::uint32_t count) {
    const auto key = keystream(seed);
    for (std::uint32_t j = 0; j < count; ++j)
        destination[j] = source[j] ^ key[(std::uint64_t(position) + j) % C::M];
}

bool unlockBlockIsGenuine(const std::uint8_t* block, std::size_t size) {
    if (size < 8)
        return false;
    std::uint8_t plain[8];
    unlockScramble(0, 0, block, plain, 8);
    return std::equal(kUnlockSignature.begin(), kUnlockSignature.end(), plain + 4);
}

} // namespace vz::formats
