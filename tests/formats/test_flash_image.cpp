/*
 * Checks that buildFlashImage lays out the Code, Const and Config areas in one flash image. Code
 * starts at 0 and each data area starts at its AddrOffset. Gaps are filled with 0xFF, the image
 * ends at the highest area end, and an area beyond 16 MiB is refused. It also checks that
 * codeBinBytes returns the leading bytes of the code area, never more than its length word or its
 * buffer allows.
 */
#include "fixtures.h"
#include "formats/flash_image.h"

#include <gtest/gtest.h>

namespace vz::formats {
namespace {

using testing::makeCode;
using testing::makeDataArea;

// Tests the half-open range [from, to).
bool allErased(const std::vector<std::uint8_t>& image, std::size_t from, std::size_t to) {
    return std::all_of(image.begin() + std::ptrdiff_t(from), image.begin() + std::ptrdiff_t(to),
                       [](std::uint8_t b) { return b == 0xFF; });
}

// The code covers 0 to 0x3000 and the const covers 0x10000 to 0x11000, so the image is 0x11000
// bytes and the space between them is erased.
TEST(FlashImage, GapsBetweenAreasAreErasedAndImageEndsWithTheLastArea) {
    const auto code = makeCode(0x3000, 0x10000);
    const auto constArea = makeDataArea(0x1000, 0x10000);
    auto image = buildFlashImage(code, constArea, {});
    ASSERT_TRUE(image.ok());
    ASSERT_EQ(image->size(), 0x11000u);
    EXPECT_TRUE(std::equal(code.Data.begin(), code.Data.end(), image->begin()));
    EXPECT_TRUE(allErased(*image, 0x3000, 0x10000));
    EXPECT_TRUE(std::equal(constArea.Data.begin(), constArea.Data.end(), image->begin() + 0x10000));
}

// With no code, the image still starts at address 0. A config of 0x1000 bytes at 0x8000 makes an
// image of 0x9000 bytes.
TEST(FlashImage, ConfigAloneIsPrecededByErasedFlash) {
    const auto config = makeDataArea(0x1000, 0x8000, 3, image::kConfigId);
    auto image = buildFlashImage({}, {}, config);
    ASSERT_TRUE(image.ok());
    ASSERT_EQ(image->size(), 0x9000u);
    EXPECT_TRUE(allErased(*image, 0, 0x8000));
    EXPECT_EQ((*image)[0x8000], config.Data[0]);
}

// The area ends are 0x1000, 0x41000 (const) and 0x21000 (config). The size follows the largest
// end, not the area passed last.
TEST(FlashImage, ImageEndIsTheHighestAreaEndWhateverTheOrder) {
    const auto code = makeCode(0x1000);
    const auto constArea = makeDataArea(0x1000, 0x40000, 1);
    const auto config = makeDataArea(0x1000, 0x20000, 2, image::kConfigId);
    auto image = buildFlashImage(code, constArea, config);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image->size(), 0x41000u);
}

// 0xFFFFF000 + 0x1000 wraps to 0 in 32 bits, so this checks that the end is not computed modulo
// 2^32. The second call ends at 0xFFF000 + 0x1000 = 0x1000000.
TEST(FlashImage, AreaBeyond16MBIsRefusedNotWritten) {
    const auto constArea = makeDataArea(0x1000, 0xFFFFF000);
    EXPECT_FALSE(buildFlashImage({}, constArea, {}).ok());
    EXPECT_TRUE(buildFlashImage({}, makeDataArea(0x1000, 0xFFF000), {}).ok()) << "ending exactly at 16 MiB is fine";
}

TEST(CodeBin, IsTheFirstLBytesWithTheWrittenHeader) {
    auto code = makeCode(0x3000);
    const auto bytes = codeBinBytes(code);
    ASSERT_EQ(bytes.size(), 0x3000u);
    // In this image the size word sits at byte 164 and the CRC word at byte 188, as makeCode wrote
    // them.
    EXPECT_EQ(image::readLe32(&bytes[164]), image::makeSizeWord(0x3000));
    EXPECT_EQ(image::readLe32(&bytes[188]), code.Crc);
    // The CRC is 16 bits stored in a 32-bit little-endian word, so its upper two bytes are zero.
    EXPECT_EQ(bytes[190], 0);
    EXPECT_EQ(bytes[191], 0);

    // The output length follows the decoded size word, and also the buffer when the buffer is
    // shorter. A default-constructed area gives nothing.
    code.Length = image::makeSizeWord(0x1000); // a record never hands out more than its buffer
    EXPECT_EQ(codeBinBytes(code).size(), 0x1000u);
    code.Data.resize(0x800);
    EXPECT_EQ(codeBinBytes(code).size(), 0x800u);
    EXPECT_TRUE(codeBinBytes({}).empty());
}

} // namespace
} // namespace vz::formats
