// Writes the chip-family data blocks A (1968 bytes) and B (3112 bytes) that the tool embeds
// and copies into every upgrade package file's "Unlock.FHD" block:
//   make_family_blocks <dir>  ->  <dir>/family_block_a.bin, <dir>/family_block_b.bin
// Bytes 0..7 are scrambled so that they unscramble to a family tag and the unlock signature;
// the rest is a fixed pseudo-random fill, so the output is the same on every run.

#include "generated_bytes.h"

#include "formats/unlock_scramble.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using vz::tools::writeBytes;

std::vector<std::uint8_t> makeBlock(std::size_t size, std::uint32_t familyTag, std::uint32_t fillSeed) {
    std::vector<std::uint8_t> block(size);
    vz::tools::fillFixed(block, fillSeed); // opaque to the tool
    std::uint8_t plain[8];
    for (int k = 0; k < 4; ++k)
        plain[k] = static_cast<std::uint8_t>(familyTag >> (8 * k));
    for (int k = 0; k < 4; ++k)
        plain[4 + k] = vz::formats::kUnlockSignature[k];
    vz::formats::unlockScramble(0, 0, plain, block.data(), 8);
    return block;
}

} // namespace

int main(int argc, char** argv) {
    return vz::tools::runGenerator(argc, argv, "blocks", [](const std::string& dir) {
        return writeBytes(dir + "/family_block_a.bin", makeBlock(1968, 0x0A0A0A0A, 0x1968A5A5)) &&
               writeBytes(dir + "/family_block_b.bin", makeBlock(3112, 0x0B0B0B0B, 0x3112C3C3));
    });
}
