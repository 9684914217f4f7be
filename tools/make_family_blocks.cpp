// Writes the chip-family data blocks A (1968 bytes) and B (3112 bytes) that the tool embeds
// and copies into every upgrade package file's "Unlock.FHD" block:
//   make_family_blocks <dir>  ->  <dir>/family_block_a.bin, <dir>/family_block_b.bin
// Bytes 0..7 are scrambled so that they unscramble to a family tag and the unlock signature;
// the rest is a fixed pseudo-random fill, so the output is the same on every run.

#include "formats/unlock_scramble.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> makeBlock(std::size_t size, std::uint32_t familyTag, std::uint32_t fillSeed) {
    std::vector<std::uint8_t> block(size);
    std::uint32_t x = fillSeed;
    for (auto& b : block) { // xorshift32: any fixed fill will do, it is opaque to the tool
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    std::uint8_t plain[8];
    for (int k = 0; k < 4; ++k)
        plain[k] = static_cast<std::uint8_t>(familyTag >> (8 * k));
    for (int k = 0; k < 4; ++k)
        plain[4 + k] = vz::formats::kUnlockSignature[k];
    vz::formats::unlockScramble(0, 0, plain, block.data(), 8);
    return block;
}

bool write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const bool ok = write(dir + "/family_block_a.bin", makeBlock(1968, 0x0A0A0A0A, 0x1968A5A5)) &&
                    write(dir + "/family_block_b.bin", makeBlock(3112, 0x0B0B0B0B, 0x3112C3C3));
    if (!ok)
        std::fprintf(stderr, "cannot write the blocks into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
