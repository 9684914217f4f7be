// The code key, its Key ID and key record, and the check-board key setting.

#include "image/crc16.h"
#include "program/check_board_key.h"
#include "program/code_key.h"

#include <gtest/gtest.h>

namespace {

using namespace vz::program;

/// The first key value from `start` up whose Key ID is `keyId`.
std::uint32_t keyWithId(std::uint8_t keyId, std::uint32_t start = 1) {
    // The loop has no end condition of its own: it returns the first value from start upward whose
    // Key ID matches, and with no match it would keep counting and wrap around at 32 bits.
    for (std::uint32_t value = start;; ++value)
        if (keyIdOf(value) == keyId)
            return value;
}

// Formats a value as four two-digit hex groups, most significant first, in the spacing of an entry
// field; for example 0x0102ABCD gives "01 - 02 - AB - CD", 17 characters, which fit the 32-byte
// buffer with the terminator.
std::string entryText(std::uint32_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%02X - %02X - %02X - %02X", value >> 24, (value >> 16) & 0xFF,
                  (value >> 8) & 0xFF, value & 0xFF);
    return text;
}

TEST(CodeKey, DigitsReadAsOneNumberStoredLeastSignificantFirst) {
    const auto key = readCodeKey("12 - 34 - 56 - 78");
    ASSERT_TRUE(key.ok()) << key.error();
    // The eight digits are read as one hexadecimal number, so the first group is the top byte.
    EXPECT_EQ(key->value, 0x12345678u);
    // The stored bytes run the other way, least significant first, so 0x78 comes first.
    EXPECT_EQ(key->bytes, (std::array<std::uint8_t, 4>{0x78, 0x56, 0x34, 0x12}));
    const std::uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12};
    // The Key ID is the table CRC-16 (seed 0) over the four stored bytes, kept to its low 7 bits,
    // so it always lies in 0..127.
    EXPECT_EQ(key->keyId, vz::image::crc16Table(bytes, 0) & 0x7F);
}

TEST(CodeKey, EntryTexts) {
    const std::uint32_t idZero = keyWithId(0x00);
    const std::uint32_t idAllOnes = keyWithId(0x7F);
    struct Row {
        std::string text;
        bool accepted;
        const char* message; ///< when refused; "" is a refusal without a word
    };
    // The rows cover an empty text, an untouched mask, too few and too many groups, the values 0
    // and 0xFFFFFFFF in both cases, non-hex digits and a prefixed text. They also cover the two
    // Key IDs refused without a message, and two accepted keys.
    const Row rows[] = {
        {"", false, ""},
        {" -  -  - ", false, ""}, // an untouched masked entry
        {"12 - 34 - 5", false, kIncompleteKey},
        {"12 - 34 - 56 - 78 - 9A", false, kIncompleteKey},
        {"00 - 00 - 00 - 00", false, kForbiddenKey},
        {"FF - FF - FF - FF", false, kForbiddenKey},
        {"ff-ff-ff-ff", false, kForbiddenKey},
        {"12 - 34 - 56 - 7G", false, kForbiddenKey}, // not hexadecimal counts as 0
        {"0x123456", false, kForbiddenKey},
        {entryText(idZero), false, ""},
        {entryText(idAllOnes), false, ""},
        {"ab - cd - ef - 01", true, ""},
        {"00 - 00 - 00 - 01", true, ""},
    };
    // Only a refused row's message is compared, so accepted rows never call error().
    for (const Row& row : rows) {
        const auto key = readCodeKey(row.text);
        EXPECT_EQ(key.ok(), row.accepted) << row.text;
        if (!key.ok()) {
            EXPECT_EQ(key.error(), row.message) << row.text;
        }
    }
}

TEST(CodeKey, StoringFillsKeyAndRecord) {
    const auto key = readCodeKey("ab - cd - ef - 01");
    ASSERT_TRUE(key.ok());
    OtpValues otp;
    KeyRecord record;
    // The 0xEE bytes would still show at index 1 or 2 if storing appended instead of replacing.
    record.Data.assign(3, 0xEE); // a previous record is replaced, not extended
    storeCodeKey(*key, otp, record);
    EXPECT_EQ(otp.key.Length, 4u);
    // 0xABCDEF01 is stored least significant first: 01 EF CD AB.
    EXPECT_EQ(otp.key.Data, (std::array<std::uint8_t, 4>{0x01, 0xEF, 0xCD, 0xAB}));
    // Asserted, not expected, so the loop below never indexes past a shorter record.
    ASSERT_EQ(record.Data.size(), 16u);
    EXPECT_EQ(record.Length, 16u);
    EXPECT_EQ(record.Data[0], key->keyId);
    for (std::size_t i = 1; i < 16; ++i)
        EXPECT_EQ(record.Data[i], 0) << i;
    // The record CRC covers all 16 bytes, the Key ID byte and the 15 zeros, with seed 0.
    EXPECT_EQ(record.Crc, vz::image::crc16Table(record.Data, 0));
    EXPECT_EQ(record.KeyId, key->keyId);
}

TEST(CheckBoardCodeKey, SkipsTheLengthChecks) {
    // These guards make sure the short key below is judged on its length alone, not refused for
    // its Key ID.
    ASSERT_NE(keyIdOf(0x1234), 0);
    ASSERT_NE(keyIdOf(0x1234), 0x7F);
    const auto shortKey = readCheckBoardCodeKey("12-34");
    ASSERT_TRUE(shortKey.ok());
    EXPECT_EQ(shortKey->value, 0x1234u);
    // Without the length check an empty text reads as 0 and is refused as forbidden, not as
    // incomplete.
    EXPECT_EQ(readCheckBoardCodeKey("").error(), kForbiddenKey);
    EXPECT_EQ(readCheckBoardCodeKey("FF-FF-FF-FF").error(), kForbiddenKey);
    // Ten hex digits do not fit in 32 bits; such a text is refused as forbidden.
    EXPECT_EQ(readCheckBoardCodeKey("1-2-3-4-5-6-7-8-9-A").error(), kForbiddenKey); // over 32 bits
    // The Key ID 0x7F is still refused here, and still without a message.
    EXPECT_EQ(readCheckBoardCodeKey(entryText(keyWithId(0x7F))).error(), "");
}

TEST(CheckBoardCodeKey, SettingFileAndDefault) {
    EXPECT_EQ(checkBoardCodeKeyText(""), kDefaultCheckBoardCodeKey);
    // A file without the setting falls back to the default text.
    EXPECT_EQ(checkBoardCodeKeyText("Other=1\n"), kDefaultCheckBoardCodeKey);
    // The comment line is skipped, and spaces around the key and the value are trimmed. The line
    // ending is trimmed too, and the first matching line wins over the later "=55".
    EXPECT_EQ(
        checkBoardCodeKeyText("# boards of line 3\r\n CheckBoardCodeKey = 11-22-33-44 \r\nCheckBoardCodeKey=55\r\n"),
        "11-22-33-44");
    // The text comes back as written, with no dashes added and no parsing.
    EXPECT_EQ(checkBoardCodeKeyText("CheckBoardCodeKey=AABBCCDD"), "AABBCCDD");
    const auto key = readCheckBoardCodeKey(kDefaultCheckBoardCodeKey);
    ASSERT_TRUE(key.ok()) << "the default key must be usable";
    // The default text must itself parse, here to 0x5AC396E2.
    EXPECT_EQ(key->value, 0x5AC396E2u);
}

} // namespace
