// The fast-CRC window: which entries fit a Code, and the header it writes.

#include "image/area_loading.h"
#include "image/crc16.h"
#include "image/fast_crc_window.h"

#include <gtest/gtest.h>

namespace {

using namespace vz::image;
using vz::Status;

// Each byte is set to `i ^ (i >> 8)`, so the content changes from one 256-byte block to the next;
// for example, byte 0x102 holds 0x03. Const and config areas are created only because
// installCodeImage needs them, and they are then thrown away. EXPECT_TRUE records a failed install
// without stopping, so a caller can still get a code object that is only partly loaded.
CodeArea loadedCode(std::uint32_t size) {
    std::vector<std::uint8_t> image(size);
    for (std::uint32_t i = 0; i < size; ++i)
        image[i] = std::uint8_t(i ^ (i >> 8));
    CodeArea code;
    DataArea constArea, config;
    EXPECT_TRUE(installCodeImage(code, constArea, config, std::move(image)).ok());
    return code;
}

// Index 0 and the out-of-range index -1 both return the whole code length that was passed in.
// Indexes 1 to 3 return the fixed sizes 4 KB, 32 KB and 64 KB, whatever the code length is.
TEST(FastCrcWindow, LengthsByIndex) {
    EXPECT_EQ(fastCrcWindowLength(0, 0x3000), 0x3000u);
    EXPECT_EQ(fastCrcWindowLength(1, 0x3000), 0x1000u);
    EXPECT_EQ(fastCrcWindowLength(2, 0x3000), 0x8000u);
    EXPECT_EQ(fastCrcWindowLength(3, 0x3000), 0x10000u);
    EXPECT_EQ(fastCrcWindowLength(-1, 0x3000), 0x3000u);
}

// Each size label is checked at one byte below its size, which fails and names that size, and at
// exactly its size, which passes. "All" and "Other" are accepted even at length 0, so only the
// sized labels depend on the length.
TEST(FastCrcWindow, EntryMustFitTheCode) {
    struct Row {
        const char* text;
        std::uint32_t length;
        const char* message; ///< nullptr: fits
    };
    const Row rows[] = {
        {"4KB", 4095, "FileSize is less than 4KB"},
        {"4KB", 4096, nullptr},
        {"32KB", 32767, "FileSize is less than 32KB"},
        {"32KB", 32768, nullptr},
        {"64KB", 65535, "FileSize is less than 64KB"},
        {"64KB", 65536, nullptr},
        {"4KB", 0, "FileSize is less than 4KB"},
        {"All", 0, nullptr},
        {"Other", 0, nullptr},
    };
    for (const Row& row : rows) {
        const Status status = checkFastCrcWindowFits(row.text, row.length);
        // The label and the length are added to the failure output because the rows share one
        // loop, and they show which row failed.
        EXPECT_EQ(status.ok(), row.message == nullptr) << row.text << " " << row.length;
        if (row.message) {
            EXPECT_EQ(status.error(), row.message);
        }
    }
}

// A 0x3000-byte code gets a 4 KB window and then gets the whole window back. The size word in the
// header changes, but length24() still returns 0x3000, so the size word does not control the
// length that length24() reports.
TEST(FastCrcWindow, FourKilobytesThenAllOnA0x3000Code) {
    CodeArea code = loadedCode(0x3000);
    const std::uint32_t wholeCrc = code.Crc;
    ASSERT_TRUE(applyFastCrcWindow(code, 0x1000).ok());
    EXPECT_EQ(code.FastLength, 0x1000u);
    EXPECT_EQ(readLe32(code.Data.data() + header::SizeWord), 0x10001000u);

    // The window CRC covers the new size word: bytes 0-187 and 192-4095 as they are now.
    std::vector<std::uint8_t> covered(code.Data.begin(), code.Data.begin() + 188);
    covered.insert(covered.end(), code.Data.begin() + 192, code.Data.begin() + 0x1000);
    // The window CRC is a crc16Table with seed 0 over the bytes gathered above, and it is written
    // into the header's CRC word.
    EXPECT_EQ(code.FastCrc, crc16Table(covered, 0));
    EXPECT_EQ(readLe32(code.Data.data() + header::CrcWord), code.FastCrc);
    EXPECT_EQ(code.Crc, wholeCrc);
    EXPECT_EQ(code.length24(), 0x3000u);

    // Going back to index 0 puts back the whole-length size word. FastCrc then equals the CRC
    // taken when the code was loaded, so the whole-code CRC is worked out in the same way, over
    // the same header bytes.
    ASSERT_TRUE(applyFastCrcWindow(code, fastCrcWindowLength(0, code.length24())).ok());
    EXPECT_EQ(readLe32(code.Data.data() + header::SizeWord), makeSizeWord(0x3000));
    EXPECT_EQ(code.FastCrc, wholeCrc);
    EXPECT_EQ(readLe32(code.Data.data() + header::CrcWord), wholeCrc);
}

TEST(FastCrcWindow, WindowOfTheWholeFourKilobyteCode) {
    CodeArea code = loadedCode(0x1000);
    ASSERT_TRUE(applyFastCrcWindow(code, 0x1000).ok());
    // When the window covers the whole image, the window CRC and the whole-code CRC are the same.
    EXPECT_EQ(code.FastCrc, code.Crc);
}

// The 32 KB window is larger than the 4 KB image, so the call fails. Data, FastLength and FastCrc
// all stay as they were, which means the size check runs before anything is written.
TEST(FastCrcWindow, WindowBeyondTheImageChangesNothing) {
    CodeArea code = loadedCode(0x1000);
    const CodeArea before = code;
    EXPECT_FALSE(applyFastCrcWindow(code, 0x8000).ok());
    EXPECT_EQ(code.Data, before.Data);
    EXPECT_EQ(code.FastLength, before.FastLength);
    EXPECT_EQ(code.FastCrc, before.FastCrc);
}

// Each value is printed as "0x" and eight upper-case hex digits. The last line ends with a dashed
// rule and two newlines. The Length set through makeSizeWord(0x12345) prints as CodeSize
// 0x00012345.
TEST(FastCrcWindow, SummaryLines) {
    CodeArea code;
    code.Length = makeSizeWord(0x12345);
    code.FastLength = 0x1000;
    code.FastCrc = 0xBEEF;
    code.Crc = 0x1234;
    const auto lines = codeSummaryLines(code);
    EXPECT_EQ(lines[0], "CodeSize:0x00012345");
    EXPECT_EQ(lines[1], "FastCodeSize:0x00001000");
    EXPECT_EQ(lines[2], "FastCodeCrc:0x0000BEEF");
    EXPECT_EQ(lines[3], "AllCodeCrc:0x00001234-------------------\n\n");
}

} // namespace
