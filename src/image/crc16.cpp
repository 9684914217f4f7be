#include "crc16.h"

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

} // namespace

std::uint16_t crc16Table(ByteSpan data, std::uint16_t init) {
    std::uint16_t crc = init;
    for (std::uint8_t b : data)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kTable[(crc >> 8) ^ b]);
    return crc;
}

std::uint16_t crc16(ByteSpan data, std::uint16_t init) { return crc16Table(data, init); }

std::uint16_t codeImageCrc(ByteSpan image, std::uint32_t end) {
    const std::uint16_t head = crc16(image.first(188));
    return crc16(image.subspan(192, end - 192), head);
}

std::uint16_t embeddedAreaCrc(ByteSpan image) {
    const std::uint16_t head = crc16(image.first(4));
    return crc16(image.subspan(8), head);
}

std::uint32_t makeSizeWord(std::uint32_t length) {
    const std::uint32_t low = length & 0xFFFFFF;
    const std::uint32_t check = ((low & 0xFF) + ((low >> 8) & 0xFF) + ((low >> 16) & 0xFF)) & 0xFF;
    return low | (check << 24);
}

} // namespace vz::image
