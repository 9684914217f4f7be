// Writes placeholder SRAM loader images into a directory:
//   make_loaders <dir>  ->  <dir>/loader_lumen.bin (49 504 bytes), loader_quartz.bin,
//                           loader_helix_fast.bin, loader_helix_board.bin (35 840 bytes each)
// The real loaders are programs for the target processor that this project does not have. The
// placeholders have the real sizes, so every package, CRC and transfer is exercised as with the
// real ones: an ASCII banner naming the image, then a fixed pseudo-random fill, the same bytes on
// every run. A build takes the real images instead with -DVZ_LOADER_DIR=<folder>.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> makeLoader(std::size_t size, const std::string& name, std::uint32_t seed) {
    std::vector<std::uint8_t> image(size);
    std::uint32_t x = seed;
    for (auto& b : image) { // xorshift32
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    const std::string banner = "VIZOVEVUZ PLACEHOLDER SRAM LOADER " + name + " - NOT TARGET CODE";
    std::copy(banner.begin(), banner.end(), image.begin());
    return image;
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
    const bool ok = write(dir + "/loader_lumen.bin", makeLoader(49504, "LUMEN", 0xC160A1A1)) &&
                    write(dir + "/loader_quartz.bin", makeLoader(35840, "QUARTZ", 0x8C00B2B2)) &&
                    write(dir + "/loader_helix_fast.bin", makeLoader(35840, "HELIX FAST", 0x8C00C3C3)) &&
                    write(dir + "/loader_helix_board.bin", makeLoader(35840, "HELIX BOARD", 0x8C00D4D4));
    if (!ok)
        std::fprintf(stderr, "cannot write the loaders into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
