/*
 * Checks unlockScramble, which maps source bytes to destination bytes under a key and a stream
 * position, and undoes itself when called again with the same key and position. Its output on zero
 * input repeats every UnlockScrambleConstants::M bytes. unlockBlockIsGenuine accepts a scrambled
 * 8-byte block whose bytes 4 to 7 came from kUnlockSignature.
 */
#include "formats/unlock_scramble.h"

#include <gtest/gtest.h>

#include <array>

namespace vz::formats {
namespace {

TEST(UnlockScramble, SameCallUndoesItselfAtAnyPosition) {
    std::array<std::uint8_t, 64> plain{};
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = std::uint8_t(i * 7 + 1);
    // Position 1000 lies past the 64-byte buffer, so the position counts as a stream offset and
    // not as an index into the buffer.
    for (std::uint32_t position : {0u, 5u, 28u, 1000u}) {
        std::array<std::uint8_t, 64> scrambled{}, back{};
        unlockScramble(0x1234, position, plain.data(), scrambled.data(), 64);
        EXPECT_NE(scrambled, plain);
        unlockScramble(0x1234, position, scrambled.data(), back.data(), 64);
        EXPECT_EQ(back, plain) << position;
    }
}

TEST(UnlockScramble, KeystreamRepeatsWithTheModulus) {
    // Scrambling zeros with key 0 exposes the raw output, which over 2 * M bytes must repeat with
    // period M.
    std::array<std::uint8_t, 2 * UnlockScrambleConstants::M> zeros{}, key{};
    unlockScramble(0, 0, zeros.data(), key.data(), std::uint32_t(key.size()));
    for (std::size_t i = 0; i < UnlockScrambleConstants::M; ++i)
        EXPECT_EQ(key[i], key[i + UnlockScrambleConstants::M]);
}

TEST(UnlockScramble, GenuineBlockNeedsAllFourSignatureBytesAndEightBytes) {
    std::uint8_t plain[8] = {
        1, 2, 3, 4, kUnlockSignature[0], kUnlockSignature[1], kUnlockSignature[2], kUnlockSignature[3]};
    std::uint8_t block[8];
    unlockScramble(0, 0, plain, block, 8);
    EXPECT_TRUE(unlockBlockIsGenuine(block, 8));
    // Seven bytes are refused even though the first seven are unchanged.
    EXPECT_FALSE(unlockBlockIsGenuine(block, 7));
    // Flipping one bit in any of bytes 4 to 7 must make the block fail, so all four signature
    // bytes are checked.
    for (int k = 4; k < 8; ++k) {
        std::uint8_t changed[8];
        std::copy(block, block + 8, changed);
        changed[k] ^= 0x01;
        EXPECT_FALSE(unlockBlockIsGenuine(changed, 8)) << k;
    }
}

} // namespace
} // namespace vz::formats
