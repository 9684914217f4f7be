/*
 * Checks that fillUpgradeTable followed by buildUpgradeFile produces a file made of four magic
 * bytes, a block count byte, a run of blocks, and a four-byte CRC trailer. Each block is an id
 * byte and a little-endian 32-bit length. Blocks with ids 2 to 5 also carry a four-byte Obj word,
 * and that word is counted in the length. parseBlocks walks the written bytes on its own, and each
 * test compares the blocks it finds with the areas and family bytes that went into the table.
 * fillUpgradeTable applies the flash size rule before anything is built.
 */
#include "fixtures.h"
#include "formats/kbx_writer.h"
#include "image/crc16.h"

#include <gtest/gtest.h>

namespace vz::formats {
namespace {

using testing::makeCode;
using testing::makeDataArea;

// The flash size handed to fillUpgradeTable in every test, 0x200000 bytes.
constexpr std::uint32_t k2MB = 0x200000;

struct ParsedBlock {
    std::uint8_t id;
    std::uint32_t len;
    std::uint32_t obj;
    std::vector<std::uint8_t> data;
};

/// An independent walk of a written file: the test's own reading of the layout.
std::vector<ParsedBlock> parseBlocks(const std::vector<std::uint8_t>& file) {
    std::vector<ParsedBlock> blocks;
    // Block data starts after the four magic bytes and the count byte at offset 4.
    std::size_t at = 5;
    for (int i = 0; i < file.at(4); ++i) {
        ParsedBlock b{};
        b.id = file.at(at);
        b.len = image::readLe32(&file.at(at + 1));
        at += 5;
        std::uint32_t dataLength = b.len;
        // For ids 2 to 5 the Obj word sits inside len, so a len of 0x3004 leaves 0x3000 data
        // bytes.
        if (b.id >= 2 && b.id <= 5) {
            b.obj = image::readLe32(&file.at(at));
            at += 4;
            dataLength -= 4;
        }
        b.data.assign(file.begin() + at, file.begin() + at + dataLength);
        at += dataLength;
        blocks.push_back(b);
    }
    // The walk must stop exactly four bytes before the end, so any length that is off by even one
    // byte shows up here.
    EXPECT_EQ(at + 4, file.size()) << "the CRC trailer follows the last block";
    return blocks;
}

// Deterministic bytes of the requested size from patternBytes with seed 99, used as the family
// data.
std::vector<std::uint8_t> blob(std::size_t size) {
    return testing::patternBytes(size, 99);
}

TEST(KbxWriter, CodeOnlyFileHasTagUnlockAndCodeBlocksInOrder) {
    const auto code = makeCode(0x3000, 0x10000, 0x20000);
    const auto family = blob(1968);
    UpgradeFileTable table;
    ASSERT_TRUE(fillUpgradeTable(table, code, {}, {}, family, k2MB));
    ASSERT_TRUE(buildUpgradeFile(table));

    const auto& file = table.file;
    // The expected size is the 5-byte header, plus an unlock block of 5 + 3, a family block of 5 +
    // 1968 + 4 for Obj, a code block of 5 + 0x3004, and the 4-byte trailer.
    EXPECT_EQ(file.size(), 5u + (5 + 3) + (5 + 1968 + 4) + (5 + 0x3004) + 4);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 4),
              (std::vector<std::uint8_t>{'K', 'B', 'O', 0x12}));
    EXPECT_EQ(file[4], 3);
    EXPECT_EQ(table.BlkCount, 3);

    const auto blocks = parseBlocks(file);
    ASSERT_EQ(blocks.size(), 3u);
    // The order is fixed: the unlock block (id 1) comes first, then the family block (id 3), then
    // the code block (id 2).
    EXPECT_EQ(blocks[0].id, 1);
    EXPECT_EQ(blocks[0].len, 3u);
    EXPECT_EQ(blocks[0].data, (std::vector<std::uint8_t>{0x35, 0xBA, 0x69}));
    EXPECT_EQ(blocks[1].id, 3);
    EXPECT_EQ(blocks[1].len, 1968u + 4);
    // The family block's Obj is 0 here, and the code block's Obj is also 0 for a Code area.
    EXPECT_EQ(blocks[1].obj, 0u);
    EXPECT_EQ(blocks[1].data, family);
    EXPECT_EQ(blocks[2].id, 2);
    EXPECT_EQ(blocks[2].len, 0x3004u);
    EXPECT_EQ(blocks[2].obj, 0u);
    EXPECT_EQ(blocks[2].data, code.Data);
}

// Const and config follow the code block as ids 4 and 5, and each Obj holds that area's flash
// offset.
TEST(KbxWriter, EveryAreaGivesFiveBlocksWithOffsetsInObj) {
    const auto code = makeCode(0x3000, 0x10000, 0x20000);
    const auto constArea = makeDataArea(0x1000, 0x10000, 3);
    const auto config = makeDataArea(0x2000, 0x20000, 4, image::kConfigId);
    const auto family = blob(3112);
    UpgradeFileTable table;
    ASSERT_TRUE(fillUpgradeTable(table, code, constArea, config, family, k2MB));
    ASSERT_TRUE(buildUpgradeFile(table));

    const auto blocks = parseBlocks(table.file);
    ASSERT_EQ(blocks.size(), 5u);
    const std::uint8_t ids[] = {1, 3, 2, 4, 5};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(blocks[i].id, ids[i]) << "block " << i;
    EXPECT_EQ(blocks[3].len, 0x1004u);
    EXPECT_EQ(blocks[3].obj, 0x10000u);
    EXPECT_EQ(blocks[3].data, constArea.Data);
    EXPECT_EQ(blocks[4].len, 0x2004u);
    EXPECT_EQ(blocks[4].obj, 0x20000u);
    EXPECT_EQ(blocks[4].data, config.Data);
}

// With no Code and no family bytes, the family block is still written, holding only its Obj word,
// so the file has three blocks and const becomes the third.
TEST(KbxWriter, ConstWithoutCodeAndNoFamilyBlob) {
    const auto constArea = makeDataArea(0x1000, 0x10000);
    UpgradeFileTable table;
    ASSERT_TRUE(fillUpgradeTable(table, {}, constArea, {}, {}, k2MB));
    ASSERT_TRUE(buildUpgradeFile(table));
    const auto blocks = parseBlocks(table.file);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[1].id, 3);
    EXPECT_EQ(blocks[1].len, 4u) << "no chip family: only the Obj field";
    EXPECT_TRUE(blocks[1].data.empty());
    EXPECT_EQ(blocks[2].id, 4);
}

// The trailer is the CRC-16 of every byte before it, stored low byte first and followed by two
// zero bytes; table.Crc keeps the same value.
TEST(KbxWriter, TrailerIsCrcOfEverythingBeforeIt) {
    const auto code = makeCode(0x1234, 0, 0);
    UpgradeFileTable table;
    const auto family = blob(1968); // the table points at it until the build
    ASSERT_TRUE(fillUpgradeTable(table, code, {}, {}, family, k2MB));
    ASSERT_TRUE(buildUpgradeFile(table));
    const auto& file = table.file;
    const std::uint16_t expected = image::crc16({file.data(), file.size() - 4});
    EXPECT_EQ(file[file.size() - 4], expected & 0xFF);
    EXPECT_EQ(file[file.size() - 3], expected >> 8);
    EXPECT_EQ(file[file.size() - 2], 0);
    EXPECT_EQ(file[file.size() - 1], 0);
    EXPECT_EQ(table.Crc, expected);
}

// Each case checks where an area ends against the flash size: an area that ends exactly at
// 0x200000 is refused, and code 4 bytes shorter is accepted.
TEST(KbxWriter, AreaEndingAtTheFlashEndIsRefusedForItsObjField) {
    struct Case {
        const char* name;
        std::uint32_t codeSize;
        std::uint32_t constOffset, constSize;
        std::uint32_t configOffset, configSize;
        bool ok;
    };
    const Case cases[] = {
        {"code fills the flash", k2MB, 0, 0, 0, 0, false},
        {"code leaves four bytes", k2MB - 4, 0, 0, 0, 0, true},
        {"const ends at the flash end", 0x3000, k2MB - 0x1000, 0x1000, 0, 0, false},
        {"config ends at the flash end", 0, 0, 0, k2MB - 0x1000, 0x1000, false},
        {"const offset near 4G does not wrap", 0, 0xFFFFF000, 0x2000, 0, 0, false},
        {"all fit", 0x3000, 0x10000, 0x1000, 0x20000, 0x1000, true},
    };
    for (const Case& c : cases) {
        // A size of zero leaves that area default-constructed, which is how a missing area is
        // passed.
        const auto code = c.codeSize ? makeCode(c.codeSize) : image::CodeArea{};
        const auto constArea = c.constSize ? makeDataArea(c.constSize, c.constOffset) : image::DataArea{};
        const auto config = c.configSize ? makeDataArea(c.configSize, c.configOffset) : image::DataArea{};
        UpgradeFileTable table;
        const Status status = fillUpgradeTable(table, code, constArea, config, {}, k2MB);
        EXPECT_EQ(status.ok(), c.ok) << c.name;
        if (!c.ok) {
            // Every refusal in the table carries the same message, and the wrap case shows why the
            // end must not be computed in 32 bits: 0xFFFFF000 + 0x2000 would wrap to 0x1000, which
            // lies below the flash size.
            EXPECT_EQ(status.error(), "Flash size error") << c.name;
        }
    }
}

// Two tables filled and built from the same inputs must produce byte-identical files.
TEST(KbxWriter, BuildingTwiceGivesIdenticalBytesAndEntriesOwnedByTheTable) {
    auto code = makeCode(0x2000, 0x10000, 0);
    const auto constArea = makeDataArea(0x1000, 0x10000);
    UpgradeFileTable first, second;
    const auto family = blob(1968);
    ASSERT_TRUE(fillUpgradeTable(first, code, constArea, {}, family, k2MB));
    ASSERT_TRUE(buildUpgradeFile(first));
    ASSERT_TRUE(fillUpgradeTable(second, code, constArea, {}, family, k2MB));
    ASSERT_TRUE(buildUpgradeFile(second));
    EXPECT_EQ(first.file, second.file);

    // The entries describe the built file even after the areas they came from are gone.
    code = {};
    // The third entry is the code block, id 2, whose Data pointer is checked to lie inside the
    // table's own file buffer.
    const auto& block = first.blocks[2];
    ASSERT_EQ(block.Id, 2);
    EXPECT_GE(block.Data, first.file.data());
    // The block's data (Len minus the Obj word) must end within the file, so the entry stays
    // usable after the source area is cleared.
    EXPECT_LE(block.Data + (block.Len - 4), first.file.data() + first.file.size());
    // The code area was reset above, so the expected bytes are made again with the same arguments.
    EXPECT_EQ(std::vector<std::uint8_t>(block.Data, block.Data + block.Len - 4), makeCode(0x2000, 0x10000, 0).Data);
}

} // namespace
} // namespace vz::formats
