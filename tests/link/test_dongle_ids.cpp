/*
 * Checks that a burner's kind is read from the vid and pid text of a device path, and that
 * `burnerKindOf` falls back to the reported ids only when the path names none. It also checks the
 * transfer scramble: its table, how it repeats, scrambling in pieces, and undoing it. The path
 * rows show that case is ignored and that fewer than four hex digits still match. Non-hex text,
 * values over 16 bits, paths without ids and the empty path all give `BurnerKind::None`.
 */
#include "link/dongle_ids.h"
#include "link/dongle_protocol.h"

#include <gtest/gtest.h>

using namespace vz::link;

// One parameter row: a device path and the kind that `burnerKindOfPath` must return for it.
struct PathCase {
    const char* path;
    BurnerKind expected;
};

class BurnerPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(BurnerPath, IsRecognisedFromTheText) {
    EXPECT_EQ(burnerKindOfPath(GetParam().path), GetParam().expected);
}

// The third row writes the vid as "633", which must match like "0633". The row with "zz" has no
// hex digits, and "10633" does not fit in 16 bits, so both give None.
INSTANTIATE_TEST_SUITE_P(
    Paths, BurnerPath,
    ::testing::Values(PathCase{R"(\\?\HID#VID_0633&PID_5322#7&1a2b&0&0000#{4d1e55b2})", BurnerKind::FlashBurnerLite},
                      PathCase{R"(\\?\hid#vid_0288&pid_7966#7&1a2b&0&0000#{4d1e55b2})", BurnerKind::KeyBurner},
                      PathCase{R"(\\?\hid#vid_633&pid_5322#x)", BurnerKind::FlashBurnerLite},
                      PathCase{R"(\\?\hid#vid_6522&pid_8533#x)", BurnerKind::None}, // the encryption dongle
                      PathCase{R"(\\?\hid#vid_046d&pid_c077#x)", BurnerKind::None}, // a mouse
                      PathCase{"/dev/hidraw3", BurnerKind::None},
                      PathCase{R"(\\?\hid#vid_zz&pid_5322#x)", BurnerKind::None},
                      PathCase{R"(\\?\hid#vid_10633&pid_5322#x)", BurnerKind::None}, // over 16 bits
                      PathCase{"", BurnerKind::None}));

TEST(BurnerIdentity, PathWithoutIdsFallsBackToTheReportedIds) {
    EXPECT_EQ(burnerKindOf(DeviceInfo{"/dev/hidraw0", kFlashBurnerLiteIds}), BurnerKind::FlashBurnerLite);
    EXPECT_EQ(burnerKindOf(DeviceInfo{"/dev/hidraw0", kEncryptionDongleIds}), BurnerKind::None);
    // A path that names ids decides, whatever else was reported.
    EXPECT_EQ(burnerKindOf(DeviceInfo{R"(x#vid_0288&pid_7966#1)", kFlashBurnerLiteIds}), BurnerKind::KeyBurner);
}

// The two checks on single bytes show that each byte is XORed with the table entry at its position
// modulo 229. Byte 229 uses entry 0 and byte 5 uses entry 5.
TEST(TransferScramble, TableHas229BytesAndScrambleIsItsOwnInverse) {
    const auto table = protocol::scrambleTable();
    ASSERT_EQ(table.size(), 229u);
    std::vector<std::uint8_t> data(1000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 7);
    auto copy = data;
    protocol::scramble(copy);
    EXPECT_NE(copy, data);
    EXPECT_EQ(copy[229] ^ data[229], table[0]); // the table repeats every 229 bytes
    EXPECT_EQ(copy[5] ^ data[5], table[5]);
    // Scrambling in pieces with offsets equals scrambling at once, and twice gives the plain data.
    auto pieces = copy;
    // The offset argument makes the second piece start at table entry 100, as a single pass would.
    // Scrambling the scrambled copy again gives back the plain data.
    protocol::scramble(std::span(pieces).first(100), 0);
    protocol::scramble(std::span(pieces).subspan(100), 100);
    EXPECT_EQ(pieces, data);
}
