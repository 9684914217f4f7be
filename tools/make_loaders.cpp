// Writes placeholder SRAM loader images into a directory:
//   make_loaders <dir>  ->  <dir>/loader_lumen.bin (49 504 bytes), loader_quartz.bin,
//                           loader_helix_fast.bin, loader_helix_board.bin (35 840 bytes each)
// The real loaders are programs for the target processor that this project does not have. The
// placeholders have the real sizes, so every package, CRC and transfer is exercised as with the
// real ones: an ASCII banner naming the image, then a fixed pseudo-random fill, the same bytes on
// every run. A build takes the real images instead with -DVZ_LOADER_DIR=<folder>.

#include "generated_bytes.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using vz::tools::writeBytes;

std::vector<std::uint8_t> makeLoader(std::size_t size, const std::string& name, std::uint32_t seed) {
    std::vector<std::uint8_t> image(size);
    vz::tools::fillFixed(image, seed);
    const std::string banner = "VIZOVEVUZ PLACEHOLDER SRAM LOADER " + name + " - NOT TARGET CODE";
    std::copy(banner.begin(), banner.end(), image.begin());
    return image;
}

} // namespace

int main(int argc, char** argv) {
    return vz::tools::runGenerator(argc, argv, "loaders", [](const std::string& dir) {
        return writeBytes(dir + "/loader_lumen.bin", makeLoader(49504, "LUMEN", 0xC160A1A1)) &&
               writeBytes(dir + "/loader_quartz.bin", makeLoader(35840, "QUARTZ", 0x8C00B2B2)) &&
               writeBytes(dir + "/loader_helix_fast.bin", makeLoader(35840, "HELIX FAST", 0x8C00C3C3)) &&
               writeBytes(dir + "/loader_helix_board.bin", makeLoader(35840, "HELIX BOARD", 0x8C00D4D4));
    });
}
