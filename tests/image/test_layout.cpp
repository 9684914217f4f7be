// The flash layout rules: one row per rule and per difference between the callers.

#include "image/crc16.h"
#include "image/layout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace vz::image;
using vz::Status;

// These are the 128 KB, 2 MB and 16 MB flash capacities used by the rows below.
constexpr std::uint32_t k128K = 0x20000, k2M = 0x200000, k16M = 0x1000000;

// Results are compared as exact strings, so each message must match the text from checkFlashLayout
// byte for byte, including full-width punctuation and the tab.
constexpr const char* kCode = "Code数据总大小超过了SpiFlash容量的大小!";
constexpr const char* kConstZero = "Const在Flash中的偏移地址不能为0!";
constexpr const char* kConstOnes = "Const在Flash中的偏移地址不能为0xFFFFFFFF!";
constexpr const char* kConstBeyond = "Const在Flash中的偏移地址+数据长度超过了SpiFlash容量的大小！";
constexpr const char* kConstOverCode = "Const和Code有部分数据被覆盖，需4KB对齐！";
constexpr const char* kConstExpected = "CONST start Address与Code设置（见startup中CONSTDATA DCD\t0xXXXXXXXX）不一致。";
constexpr const char* kConfigZero = "Config在Flash中的偏移地址不能为0!";
constexpr const char* kConfigOnes = "Config在Flash中的偏移地址不能为0xFFFFFFFF!";
constexpr const char* kConfigBeyond = "Config在Flash中的偏移地址+数据长度超过了SpiFlash容量的大小！";
constexpr const char* kConfigOverCode = "Config和Code有部分数据被覆盖，需4KB对齐！";
constexpr const char* kConfigExpected =
    "Config start Address与Code设置（见startup中CONFIGDATA DCD\t0xXXXXXXXX）不一致。";
constexpr const char* kConfigOverConst = "Config和Const有部分数据被覆盖，需4KB对齐！";
// check() returns an empty string for a status that passes, so kOk is what a passing row expects.
constexpr const char* kOk = "";

// The rows build Layout by position, so a brace list follows the field order here. For example,
// {0, 0, 0, 0x1000, 0} is a 0x1000-byte Const at offset 0 with no Code or Config. The two default
// fields are the offsets the Code expects for Const and Config.
struct Layout {
    std::uint32_t codeLength = 0; ///< plain; stored as its size word like a file load does
    std::uint32_t constDefault = 0, configDefault = 0;
    std::uint32_t constLength = 0, constOffset = 0;
    std::uint32_t configLength = 0, configOffset = 0;
};

/// Expected message per caller: download, upgrade file, bin, hex.
struct Row {
    const char* name;
    Layout layout;
    std::uint32_t capacity;
    const char* download;
    const char* upgrade;
    const char* bin;
    const char* hex;
};

// Only the fields the layout rules read are filled in. The code length goes through makeSizeWord,
// in the same way a file load stores it.
std::string check(const Layout& l, std::uint32_t capacity, LayoutCaller caller) {
    CodeArea code;
    code.Length = makeSizeWord(l.codeLength);
    code.ConstAreaOffset = l.constDefault;
    code.ConfigAreaOffset = l.configDefault;
    DataArea constArea, config;
    constArea.Length = l.constLength;
    constArea.AddrOffset = l.constOffset;
    config.Length = l.configLength;
    config.AddrOffset = l.configOffset;
    const Status status = checkFlashLayout(code, constArea, config, capacity, caller);
    return status.ok() ? std::string() : status.error();
}

// Code is taken to fill whole 4 KB pages and then one page more. A 0x3A7C0-byte Code ends at
// 0x3B000, so a Const at 0x3B000 passes and one at 0x3A000 fails. A 0x2000-byte Code already ends
// on a page boundary but still takes 0x2000 to 0x2FFF. In the wrap row, 0xFFFFF000 + 0x2000 comes
// to 0x1000 in 32 bits, which would look as if it fits in 16 MB, but the row expects kConstBeyond.
const Row kRows[] = {
    {"nothing loaded", {}, k2M, kOk, kOk, kOk, kOk},
    {"rule 1: 200 KB Code in 128 KB", {200 * 1024}, k128K, kOk, kCode, kCode, kCode},
    {"rule 1: Code exactly the capacity", {k128K}, k128K, kOk, kOk, kOk, kOk},
    {"2.1 Const at 0", {0, 0, 0, 0x1000, 0}, k2M, kConstZero, kConstZero, kConstZero, kConstZero},
    {"2.2 Const at 0xFFFFFFFF", {0, 0, 0, 0x1000, 0xFFFFFFFF}, k2M, kConstOnes, kConstOnes, kConstOnes, kConstOnes},
    {"2.3 Const sum must not wrap",
     {0, 0, 0, 0x2000, 0xFFFFF000},
     k16M,
     kConstBeyond,
     kConstBeyond,
     kConstBeyond,
     kConstBeyond},
    {"2.3 Const ends at the flash end", {0, 0, 0, 0x1000, k2M - 0x1000}, k2M, kOk, kOk, kOk, kOk},
    {"2.3 Const one byte beyond",
     {0, 0, 0, 0x1001, k2M - 0x1000},
     k2M,
     kConstBeyond,
     kConstBeyond,
     kConstBeyond,
     kConstBeyond},
    {"2.4 Const right after the Code page", {0x3A7C0, 0x3B000, 0, 0x1000, 0x3B000}, k2M, kOk, kOk, kOk, kOk},
    {"2.4 Const inside the Code page",
     {0x3A7C0, 0x3A000, 0, 0x1000, 0x3A000},
     k2M,
     kConstOverCode,
     kConstOverCode,
     kConstOverCode,
     kConstOverCode},
    {"2.4 page-sized Code claims the next page",
     {0x2000, 0x2000, 0, 0x1000, 0x2000},
     k2M,
     kConstOverCode,
     kConstOverCode,
     kConstOverCode,
     kConstOverCode},
    {"2.5 Const not where the Code expects it",
     {0x1000, 0x20000, 0, 0x1000, 0x30000},
     k2M,
     kConstExpected,
     kOk,
     kConstExpected,
     kConstExpected},
    {"Code of 0xFFFFFF bytes counts as absent for the overlap",
     {0xFFFFFF, 0x1000, 0, 0x1000, 0x1000},
     k16M,
     kOk,
     kConstOverCode,
     kOk,
     kOk},
    {"3.1 Config at 0", {0, 0, 0, 0, 0, 0x1000, 0}, k2M, kConfigZero, kConfigZero, kConfigZero, kConfigZero},
    {"3.2 Config at 0xFFFFFFFF",
     {0, 0, 0, 0, 0, 0x1000, 0xFFFFFFFF},
     k2M,
     kConfigOnes,
     kConfigOnes,
     kConfigOnes,
     kConfigOnes},
    {"3.3 Config beyond the flash",
     {0, 0, 0, 0, 0, 0x2000, k2M - 0x1000},
     k2M,
     kConfigBeyond,
     kConfigBeyond,
     kConfigBeyond,
     kConfigBeyond},
    {"3.4 Config inside the Code page",
     {0x1800, 0, 0x1000, 0, 0, 0x1000, 0x1000},
     k2M,
     kConfigOverCode,
     kConfigOverCode,
     kConfigOverCode,
     kConfigOverCode},
    {"3.5 Config not where the Code expects it",
     {0x1000, 0, 0x40000, 0, 0, 0x1000, 0x50000},
     k2M,
     kConfigExpected,
     kOk,
     kConfigExpected,
     kConfigExpected},
    {"3.6 Config below Const",
     {0, 0, 0, 0x1000, 0x20000, 0x1000, 0x10000},
     k2M,
     kConfigOverConst,
     kConfigOverConst,
     kConfigOverConst,
     kConfigOverConst},
    {"3.6 Config overlapping the end of Const",
     {0, 0, 0, 0x2000, 0x20000, 0x1000, 0x21000},
     k2M,
     kConfigOverConst,
     kConfigOverConst,
     kConfigOverConst,
     kConfigOverConst},
    {"3.6 Config right after Const", {0, 0, 0, 0x2000, 0x20000, 0x1000, 0x22000}, k2M, kOk, kOk, kOk, kOk},
    {"3.6 Const of 0xFFFFFF bytes counts as absent",
     {0, 0, 0, 0xFFFFFF, 1, 0x1000, 0x800000},
     k16M,
     kOk,
     kConfigOverConst,
     kOk,
     kOk},
    {"Const rules come before Config rules",
     {0, 0, 0, 0x1000, 0, 0x1000, 0},
     k2M,
     kConstZero,
     kConstZero,
     kConstZero,
     kConstZero},
    {"all three in place", {0x3A7C0, 0x40000, 0x80000, 0x10000, 0x40000, 0x1000, 0x80000}, k2M, kOk, kOk, kOk, kOk},
};

class LayoutRules : public ::testing::TestWithParam<Row> {};

// The same layout goes through each of the four callers in turn, and each result is compared with
// its own column. The streamed label names the caller that failed.
TEST_P(LayoutRules, EachCaller) {
    const Row& row = GetParam();
    EXPECT_EQ(check(row.layout, row.capacity, LayoutCaller::FlashDownload), row.download) << "flash download";
    EXPECT_EQ(check(row.layout, row.capacity, LayoutCaller::UpgradeFileExport), row.upgrade) << "upgrade file";
    EXPECT_EQ(check(row.layout, row.capacity, LayoutCaller::FlashBinExport), row.bin) << "bin export";
    EXPECT_EQ(check(row.layout, row.capacity, LayoutCaller::FlashHexExport), row.hex) << "hex export";
}

// Test names may hold only letters, digits and underscores. Every other character becomes '_'. The
// cast to unsigned char keeps std::isalnum defined for negative char values.
INSTANTIATE_TEST_SUITE_P(Rows, LayoutRules, ::testing::ValuesIn(kRows), [](const auto& info) {
    std::string name;
    for (char c : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

// Indexes 0 to 7 double from 128 KB up to 16 MB. Any index outside that range, on either side,
// gives 0.
TEST(FlashCapacity, Entries) {
    const std::uint32_t expected[] = {0x20000, 0x40000, 0x80000, 0x100000, 0x200000, 0x400000, 0x800000, 0x1000000};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(flashCapacity(i), expected[i]) << i;
    EXPECT_EQ(flashCapacity(-1), 0u);
    EXPECT_EQ(flashCapacity(8), 0u);
}

// Only the Code's size is compared with the capacity, and Const and Config are not looked at. A
// Code of exactly the capacity passes, and so does an empty CodeArea. An oversized Code gets the
// two-language message.
TEST(CodeBinCapacity, OnlyTheCodeSizeCounts) {
    CodeArea code;
    code.Length = makeSizeWord(200 * 1024);
    EXPECT_EQ(
        checkCodeBinCapacity(code, k128K).error(),
        "The total size of the ‘CODE’ exceeds the capacity of SPI Flash\nCODE数据总大小超过了SPIFlash容量的大小。");
    EXPECT_TRUE(checkCodeBinCapacity(code, k2M).ok());
    code.Length = makeSizeWord(k128K);
    EXPECT_TRUE(checkCodeBinCapacity(code, k128K).ok());
    EXPECT_TRUE(checkCodeBinCapacity(CodeArea{}, k128K).ok());
}

} // namespace
