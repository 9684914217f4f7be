#include "family_blocks.h"
#include "fixtures.h"
#include "formats/kbx_reader.h"
#include "formats/kbx_writer.h"
#include "formats/unlock_scramble.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vz::formats {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using testing::makeCode;
using testing::makeDataArea;

struct RecordingListener : KbxImportListener {
    std::vector<std::string> traces;
    std::vector<std::string> events;
    std::vector<std::string> refusals;
    void trace(const std::string& line) override { traces.push_back(line); }
    void codeLoaded(const image::CodeArea&, bool encrypted) override {
        events.push_back(encrypted ? "code encrypted" : "code");
    }
    void constLoaded(const image::DataArea&) override { events.push_back("const"); }
    void configLoaded(const image::DataArea&) override { events.push_back("config"); }
    void unlockRefused(const std::string& message) override { refusals.push_back(message); }
};

struct Areas {
    image::CodeArea code;
    image::DataArea constArea;
    image::DataArea config;
    UpgradeFileTable table;
    RecordingListener listener;

    KbxImportEnd import(std::vector<std::uint8_t> file) {
        return importUpgradeFile(std::move(file), table, code, constArea, config, listener);
    }
};

std::vector<std::uint8_t> genuineBlob() {
    const auto a = res::familyBlockA();
    return {a.begin(), a.end()};
}

std::vector<std::uint8_t> writeFile(const image::CodeArea& code, const image::DataArea& constArea,
                                    const image::DataArea& config, std::span<const std::uint8_t> blob) {
    UpgradeFileTable table;
    EXPECT_TRUE(fillUpgradeTable(table, code, constArea, config, blob, 0x1000000));
    EXPECT_TRUE(buildUpgradeFile(table));
    return table.file;
}

/// A file made by hand from raw blocks (id, Len as written, bytes after Len).
std::vector<std::uint8_t> rawFile(std::uint8_t blkCount,
                                  const std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>>& blocks,
                                  std::vector<std::uint32_t> lens = {}) {
    std::vector<std::uint8_t> file = {'K', 'B', 'O', 0x12, blkCount};
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto& [id, rest] = blocks[i];
        file.push_back(id);
        const std::uint32_t len = i < lens.size() ? lens[i] : std::uint32_t(rest.size());
        for (int k = 0; k < 4; ++k)
            file.push_back(std::uint8_t(len >> (8 * k)));
        file.insert(file.end(), rest.begin(), rest.end());
    }
    file.insert(file.end(), 4, 0);
    return file;
}

TEST(KbxReader, RoundTripGivesTheSameAreasOffsetsAndCrcs) {
    const auto code = makeCode(0x3000, 0x10000, 0x20000);
    const auto constArea = makeDataArea(0x1000, 0x10000, 3);
    const auto config = makeDataArea(0x1800, 0x20000, 4, image::kConfigId);
    Areas in;
    EXPECT_EQ(in.import(writeFile(code, constArea, config, genuineBlob())), KbxImportEnd::Complete);

    EXPECT_EQ(in.code.Data, code.Data);
    EXPECT_EQ(in.code.Length, 0x3000u) << "a plain length after an import";
    EXPECT_EQ(in.code.Crc, code.Crc);
    EXPECT_EQ(in.code.ConstAreaOffset, 0x10000u);
    EXPECT_EQ(in.code.ConfigAreaOffset, 0x20000u);
    EXPECT_EQ(in.constArea.Data, constArea.Data);
    EXPECT_EQ(in.constArea.AddrOffset, 0x10000u);
    EXPECT_EQ(in.constArea.Length, 0x1000u);
    EXPECT_EQ(in.constArea.Crc, image::embeddedAreaCrc(constArea.Data));
    EXPECT_EQ(in.config.Data, config.Data);
    EXPECT_EQ(in.config.AddrOffset, 0x20000u);
    EXPECT_THAT(in.listener.events, ElementsAre("code", "const", "config"));
    EXPECT_TRUE(in.listener.refusals.empty());

    EXPECT_EQ(in.table.BlkCount, 5);
    EXPECT_EQ(in.table.blocks[2].Id, 2);
    EXPECT_EQ(in.table.blocks[2].Len, 0x3000u) << "the reader's Len counts data bytes";
    EXPECT_EQ(in.table.blocks[3].Obj, 0x10000u);
}

TEST(KbxReader, AreasHoldCopiesNotPointersIntoTheFileBuffer) {
    const auto code = makeCode(0x400);
    Areas in;
    ASSERT_EQ(in.import(writeFile(code, {}, {}, genuineBlob())), KbxImportEnd::Complete);
    const auto* begin = in.table.file.data();
    const auto* end = begin + in.table.file.size();
    EXPECT_TRUE(in.code.Data.data() < begin || in.code.Data.data() >= end);
    in.table = {}; // releasing the file leaves the area intact
    EXPECT_EQ(in.code.Data, code.Data);
}

TEST(KbxReader, EncryptionMarkIsReported) {
    auto code = makeCode(0x400);
    code.Data[255] = 0x55;
    code.Crc = image::codeImageCrc(code.Data, 0x400);
    image::writeLe32(&code.Data[188], code.Crc);
    Areas in;
    ASSERT_EQ(in.import(writeFile(code, {}, {}, genuineBlob())), KbxImportEnd::Complete);
    EXPECT_THAT(in.listener.events, ElementsAre("code encrypted"));
}

TEST(KbxReader, ConstWithWrongEmbeddedCrcStopsAtTheConstBlock) {
    const auto code = makeCode(0x3000, 0x10000, 0x20000);
    auto constArea = makeDataArea(0x1000, 0x10000);
    constArea.Data[4] ^= 1; // loadable and exportable, but its own CRC is wrong
    const auto config = makeDataArea(0x1000, 0x20000, 5);
    Areas in;
    EXPECT_EQ(in.import(writeFile(code, constArea, config, genuineBlob())), KbxImportEnd::CrcError);
    EXPECT_THAT(in.listener.traces, Contains("04 package Fail!!"));
    EXPECT_THAT(in.listener.events, ElementsAre("code")) << "earlier blocks stay loaded";
    EXPECT_FALSE(in.config.present()) << "later blocks are not processed";
}

TEST(KbxReader, ConstCrcTraceShowsBothValues) {
    const auto constArea = makeDataArea(0x1000, 0x10000);
    Areas in;
    ASSERT_EQ(in.import(writeFile({}, constArea, {}, genuineBlob())), KbxImportEnd::Complete);
    char expected[80];
    const unsigned crc = image::embeddedAreaCrc(constArea.Data);
    std::snprintf(expected, sizeof expected, "04-m_constAreaPara.Crc:%X  -- Now:%X", crc, crc);
    EXPECT_THAT(in.listener.traces, Contains(std::string(expected)));
}

TEST(KbxReader, CodeWithWrongCrcWordStopsTheImport) {
    auto code = makeCode(0x1000, 0x10000, 0);
    code.Data[0x800] ^= 0xFF;
    const auto constArea = makeDataArea(0x1000, 0x10000);
    Areas in;
    EXPECT_EQ(in.import(writeFile(code, constArea, {}, genuineBlob())), KbxImportEnd::CrcError);
    EXPECT_THAT(in.listener.traces, Contains("02 package Fail!!"));
    EXPECT_TRUE(in.listener.events.empty());
    EXPECT_FALSE(in.constArea.present());
}

TEST(KbxReader, WrongUnlockBlockIsRefusedBeforeAnyAreaIsFilled) {
    auto bad = genuineBlob();
    bad[5] ^= 0x20;
    Areas in;
    EXPECT_EQ(in.import(writeFile(makeCode(0x1000), makeDataArea(0x1000, 0x10000), {}, bad)),
              KbxImportEnd::UnlockRefused);
    EXPECT_THAT(in.listener.refusals, ElementsAre("KBX文件非法, Unlock.FHD数据错误！"));
    EXPECT_FALSE(in.code.loaded());
    EXPECT_FALSE(in.constArea.present());
}

TEST(KbxReader, BothShippedFamilyBlocksPassTheUnlockCheck) {
    for (auto block : {res::familyBlockA(), res::familyBlockB()}) {
        Areas in;
        EXPECT_EQ(in.import(writeFile(makeCode(0x400), {}, {}, block)), KbxImportEnd::Complete) << block.size();
    }
    EXPECT_EQ(res::familyBlockA().size(), 1968u);
    EXPECT_EQ(res::familyBlockB().size(), 3112u);
}

TEST(KbxReader, MalformedFilesEndWithATraceAndLoadNothing) {
    const std::vector<std::uint8_t> obj0 = {0, 0, 0, 0};
    std::vector<std::uint8_t> shortCode = obj0;
    shortCode.resize(4 + 255);
    std::vector<std::uint8_t> shortConst = {0, 0, 1, 0, 1, 2, 3};
    std::vector<std::uint8_t> shortUnlock = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7};
    auto validFile = writeFile(makeCode(0x400), {}, {}, genuineBlob());
    std::vector<std::uint8_t> badMagic = validFile;
    badMagic[3] = 0x13;
    std::vector<std::uint8_t> elevenBlocks = validFile;
    elevenBlocks[4] = 11;
    std::vector<std::uint8_t> truncated(validFile.begin(), validFile.end() - 100);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        KbxImportEnd end;
        const char* trace;
    };
    const Case cases[] = {
        {"empty file", {}, KbxImportEnd::FormatError, "01 error-00"},
        {"four bytes", {'K', 'B', 'O', 0x12}, KbxImportEnd::FormatError, "01 error-00"},
        {"wrong magic", badMagic, KbxImportEnd::FormatError, "01 error-01"},
        {"BlkCount 11", elevenBlocks, KbxImportEnd::FormatError, "01 error-02"},
        {"BlkCount 0", {'K', 'B', 'O', 0x12, 0}, KbxImportEnd::NoBlocks, nullptr},
        {"last block runs past the end", truncated, KbxImportEnd::FormatError, "02 error"},
        {"more blocks announced than present", rawFile(3, {{1, {0x35, 0xBA, 0x69}}}), KbxImportEnd::FormatError,
         "02 error"},
        {"Len below 4 for a Const block", rawFile(1, {{4, {1, 2, 3}}}), KbxImportEnd::FormatError, "02 error"},
        {"Len 0xFFFFFFFF", rawFile(1, {{1, {1}}}, {0xFFFFFFFF}), KbxImportEnd::FormatError, "02 error"},
        {"Obj field cut off", rawFile(1, {{2, {}}}, {8}), KbxImportEnd::FormatError, "02 error"},
        {"Code block of 255 bytes", rawFile(1, {{2, shortCode}}), KbxImportEnd::FormatError, "02 package too short"},
        {"Const block of 3 bytes", rawFile(1, {{4, shortConst}}), KbxImportEnd::FormatError, "04 package too short"},
        {"Config block of 3 bytes", rawFile(1, {{5, shortConst}}), KbxImportEnd::FormatError, "05 package too short"},
        {"Unlock block of 7 bytes", rawFile(1, {{3, shortUnlock}}), KbxImportEnd::FormatError, "03 package too short"},
    };
    for (const Case& c : cases) {
        Areas in;
        EXPECT_EQ(in.import(c.file), c.end) << c.name;
        if (c.trace) {
            EXPECT_THAT(in.listener.traces, Contains(std::string(c.trace))) << c.name;
        }
        EXPECT_TRUE(in.listener.events.empty()) << c.name;
        EXPECT_TRUE(in.listener.refusals.empty()) << c.name;
        EXPECT_FALSE(in.code.loaded() || in.constArea.present() || in.config.present()) << c.name;
    }
}

TEST(KbxReader, UnknownAndTagBlocksAreSkippedAndFileCrcIsNotChecked) {
    auto file = writeFile(makeCode(0x400), {}, {}, genuineBlob());
    file.back() = 0xEE; // the trailer is not verified
    file[5] = 9;        // the tag block under an unknown id
    Areas in;
    EXPECT_EQ(in.import(file), KbxImportEnd::Complete);
    EXPECT_THAT(in.listener.events, ElementsAre("code"));
}

} // namespace
} // namespace vz::formats
