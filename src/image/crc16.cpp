#include "crc16.h"

#include "crc16_kernels.h"

#include <algorithm>
#include <array>

namespace vz::image {
namespace {

constexpr std::array<std::uint16_t, 256> makeTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        table[i] = crc;
    }
    return table;
}

constexpr auto kTable = makeTable();
static_assert(kTable[1] == 0x1021 && kTable[255] == 0x1EF0);

using Kernel = std::uint16_t (*)(const std::uint8_t*, std::size_t, std::uint16_t);

/// The fastest form this processor runs. Chosen once: the answer cannot change while the
/// process lives, so the cached pointer is a fact about the machine, not program state.
Kernel fastestKernel() {
    static const Kernel chosen = [] {
        if (kernels::cpuSupportsAvx512Clmul())
            return &kernels::crc16Avx512;
        if (kernels::cpuSupportsClmul())
            return &kernels::crc16Clmul;
        return &kernels::crc16Table;
    }();
    return chosen;
}

// Below this the table form wins: the folding forms have a fixed start-up and finish cost.
constexpr std::size_t kShortInput = 64;

} // namespace

std::uint16_t kernels::crc16Table(const std::uint8_t* data, std::size_t length, std::uint16_t init) {
    std::uint16_t crc = init;
    for (std::size_t i = 0; i < length; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kTable[(crc >> 8) ^ data[i]]);
    return crc;
}

std::uint16_t crc16Table(ByteSpan data, std::uint16_t init) {
    return kernels::crc16Table(data.data(), data.size(), init);
}

std::uint16_t crc16(ByteSpan data, std::uint16_t init) {
    if (data.size() < kShortInput)
        return kernels::crc16Table(data.data(), data.size(), init);
    return fastestKernel()(data.data(), data.size(), init);
}

// Both hole-skipping forms stay inside the image whatever `end` or the size say, so a short
// or damaged image gives a wrong CRC (which its reader then rejects) rather than a bad read.
std::uint16_t codeImageCrc(ByteSpan image, std::uint32_t end) {
    const std::size_t stop = std::min<std::size_t>(end, image.size());
    const std::uint16_t head = crc16(image.first(std::min<std::size_t>(stop, 188)));
    if (stop <= 192)
        return head;
    return crc16(image.subspan(192, stop - 192), head);
}

std::uint16_t embeddedAreaCrc(ByteSpan image) {
    const std::uint16_t head = crc16(image.first(std::min<std::size_t>(image.size(), 4)));
    if (image.size() <= 8)
        return head;
    return crc16(image.subspan(8), head);
}

std::uint32_t makeSizeWord(std::uint32_t length) {
    const std::uint32_t low = length & 0xFFFFFF;
    const std::uint32_t check = ((low & 0xFF) + ((low >> 8) & 0xFF) + ((low >> 16) & 0xFF)) & 0xFF;
    return low | (check << 24);
}

} // namespace vz::image
