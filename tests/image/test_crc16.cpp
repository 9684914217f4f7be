// CRC-16/XMODEM: check values, chaining, the holes of the image CRCs, the size word, and
// every fast form against the byte-table form.

#include "image/crc16.h"
#include "image/crc16_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

namespace {

using vz::image::ByteSpan;
using namespace vz::image;

// Views the text's bytes without copying; the string must outlive the span.
ByteSpan bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Seeded mt19937 output, so a failing length, init and offset can be reproduced.
std::vector<std::uint8_t> randomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes)
        b = std::uint8_t(rng());
    return bytes;
}

using Kernel = std::uint16_t (*)(const std::uint8_t*, std::size_t, std::uint16_t);
// One CRC form under test, with a check that tells whether this processor can run it.
struct KernelCase {
    const char* name;
    Kernel kernel;
    bool (*supported)();
};

// Adapts the dispatching crc16 to the kernel signature, so it is tested alongside the explicit
// kernels.
std::uint16_t dispatched(const std::uint8_t* data, std::size_t n, std::uint16_t init) {
    return crc16({data, n}, init);
}
bool always() {
    return true;
}

const KernelCase kKernels[] = {
    {"dispatched", dispatched, always},
    {"clmul", kernels::crc16Clmul, kernels::cpuSupportsClmul},
    {"avx512", kernels::crc16Avx512, kernels::cpuSupportsAvx512Clmul},
};

class Crc16Kernel : public ::testing::TestWithParam<KernelCase> {
protected:
    // Forms the processor lacks are skipped instead of failed.
    void SetUp() override {
        if (!GetParam().supported())
            GTEST_SKIP() << GetParam().name << " is not supported by this processor";
    }
    std::uint16_t run(ByteSpan data, std::uint16_t init) const {
        return GetParam().kernel(data.data(), data.size(), init);
    }
};

// The table form and the dispatched form must agree on known inputs, and an empty span returns the
// init value unchanged.
TEST(Crc16, CheckValuesAndTable) {
    for (auto crc : {crc16Table, crc16}) {
        EXPECT_EQ(crc(bytesOf("123456789"), 0), 0x31C3);
        EXPECT_EQ(crc(bytesOf("abc"), 0), 0x9DD6);
        EXPECT_EQ(crc(ByteSpan{}, 0xBEEF), 0xBEEF);
    }
    const std::uint8_t one = 1, all = 255;
    // A single byte 1 from init 0 yields 0x1021, the polynomial itself.
    EXPECT_EQ(crc16Table({&one, 1}, 0), 0x1021); // table entry 1
    EXPECT_EQ(crc16Table({&all, 1}, 0), 0x1EF0); // table entry 255
}

TEST_P(Crc16Kernel, MatchesTableForEveryLengthInitAndAlignment) {
    const auto data = randomBytes(70000, 7);
    std::mt19937 rng(11);
    // Every length up to 1100 covers each tail and lane count; random ones reach the big loops.
    for (std::size_t n = 0; n <= 1100; ++n) {
        // A fresh init and a start offset from 0 to 63 on each length exercise unaligned starts.
        const std::uint16_t init = std::uint16_t(rng());
        const std::size_t offset = rng() % 64;
        ASSERT_EQ(run({data.data() + offset, n}, init), crc16Table({data.data() + offset, n}, init))
            << "length " << n << " init " << init << " offset " << offset;
    }
    for (int i = 0; i < 300; ++i) {
        const std::size_t n = rng() % 65000;
        const std::uint16_t init = std::uint16_t(rng());
        const std::size_t offset = rng() % 1000;
        ASSERT_EQ(run({data.data() + offset, n}, init), crc16Table({data.data() + offset, n}, init))
            << "length " << n << " init " << init << " offset " << offset;
    }
    // All-zero, all-one and single-bit init values are checked over the whole 70000 bytes.
    for (std::uint16_t init : {0x0000, 0xFFFF, 0x8000, 0x0001})
        EXPECT_EQ(run(data, init), crc16Table(data, init));
}

TEST_P(Crc16Kernel, ChainsAtEverySplit) {
    const auto data = randomBytes(5000, 3);
    std::mt19937 rng(5);
    for (int i = 0; i < 400; ++i) {
        const std::size_t n = rng() % data.size();
        // The split ranges from 0 to n inclusive, so empty first and empty second parts are both
        // covered.
        const std::size_t split = n ? rng() % (n + 1) : 0;
        const std::uint16_t init = std::uint16_t(rng());
        const ByteSpan whole(data.data(), n);
        const std::uint16_t first = run(whole.first(split), init);
        // Chaining holds when the CRC of the second part, started from the CRC of the first,
        // equals the CRC of the whole.
        ASSERT_EQ(run(whole.subspan(split), first), crc16Table(whole, init)) << "length " << n << " split " << split;
    }
}

TEST_P(Crc16Kernel, LargeImage) {
    // 16 MiB plus 77 bytes, so a large input ends with a tail shorter than a full block.
    const auto data = randomBytes((16u << 20) + 77, 9);
    EXPECT_EQ(run(data, 0), crc16Table(data, 0));
}

// Names each instance after its form, so failures show which kernel broke.
INSTANTIATE_TEST_SUITE_P(Forms, Crc16Kernel, ::testing::ValuesIn(kKernels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CodeImageCrc, LeavesOutItsOwnCrcWordOnly) {
    auto image = randomBytes(1000, 1);
    const std::uint32_t end = 600;
    // Only bytes 0 to 599 are covered, with bytes 188 to 191 left out.
    const std::uint16_t reference = codeImageCrc(image, end);

    std::vector<std::uint8_t> expected(image.begin(), image.begin() + 188);
    expected.insert(expected.end(), image.begin() + 192, image.begin() + end);
    EXPECT_EQ(reference, crc16Table(expected, 0));

    for (std::size_t hole = 188; hole < 192; ++hole) {
        auto changed = image;
        changed[hole] ^= 0x5A;
        EXPECT_EQ(codeImageCrc(changed, end), reference) << hole;
    }
    // Bytes just outside the hole, plus the first and last covered bytes, must each change the
    // CRC.
    for (std::size_t at : {0, 187, 192, 599}) {
        auto changed = image;
        changed[at] ^= 0x01;
        EXPECT_NE(codeImageCrc(changed, end), reference) << at;
    }
    auto beyond = image;
    // The byte at end lies outside the covered range, so changing it keeps the CRC.
    beyond[end] ^= 0xFF;
    EXPECT_EQ(codeImageCrc(beyond, end), reference);
}

TEST(CodeImageCrc, StaysInsideAShortImage) {
    const auto image = randomBytes(300, 2);
    // An end past the image is cut to the image size. With end 100 the hole at 188 is never
    // reached, so the result is a plain CRC of the first 100 bytes.
    EXPECT_EQ(codeImageCrc(image, 100000), codeImageCrc(image, 300));
    EXPECT_EQ(codeImageCrc(image, 100), crc16Table(ByteSpan(image).first(100), 0));
}

// embeddedAreaCrc covers the whole image except bytes 4 to 7.
TEST(EmbeddedAreaCrc, LeavesOutBytesFourToSeven) {
    auto image = randomBytes(4096, 4);
    const std::uint16_t reference = embeddedAreaCrc(image);
    std::vector<std::uint8_t> expected(image.begin(), image.begin() + 4);
    expected.insert(expected.end(), image.begin() + 8, image.end());
    EXPECT_EQ(reference, crc16Table(expected, 0));
    for (std::size_t hole = 4; hole < 8; ++hole) {
        auto changed = image;
        changed[hole] ^= 0xA5;
        EXPECT_EQ(embeddedAreaCrc(changed), reference);
    }
    for (std::size_t at : {0, 3, 8, 4095}) {
        auto changed = image;
        changed[at] ^= 0x80;
        EXPECT_NE(embeddedAreaCrc(changed), reference) << at;
    }
}

TEST(SizeWord, Examples) {
    struct Row {
        std::uint32_t length, word;
    };
    // The low 24 bits of each word repeat the length, while the top byte varies with it; a length
    // of 0x1000000 yields a word of 0.
    for (const Row& row : {Row{0x012345, 0x69012345}, Row{0x1000, 0x10001000}, Row{0x10000, 0x01010000},
                           Row{0x1000000, 0}, Row{0xFFFFFF, 0xFDFFFFFF}, Row{256, 0x01000100}})
        EXPECT_EQ(makeSizeWord(row.length), row.word) << std::hex << row.length;
}

} // namespace
