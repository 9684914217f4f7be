// The encryption exchange end to end against the emulated encryption dongle: sizes and their
// piece indices, progress and lines, the encrypted image and its header, the refusals, and one
// table of faults over the dongle's fault switches.

#include "encryption_fixture.h"
#include "program/code_key.h"
#include "program/encryption_inputs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace vz::testing;
using vz::program::EncryptionFailure;
using vz::program::Outcome;
namespace proto = vz::link::protocol;
using ::testing::ElementsAreArray;

// The expected lines come from the program's own constants, so these checks follow any change to
// their wording.
const std::string kStart = vz::program::kEncryptionStart;
const std::string kOk = vz::program::kEncryptionOk;
const std::string kInterrupted = vz::program::kEncryptionInterrupted;

// Consecutive indices from first, e.g. indices(100, 3) gives 100, 101, 102.
std::vector<std::uint32_t> indices(std::size_t first, std::size_t count) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(std::uint32_t(first + i));
    return out;
}

/// Piece indices of a run over `length` bytes: 100 per full block, then the last block's.
std::vector<std::uint32_t> pieceIndices(std::size_t length) {
    std::vector<std::uint32_t> out;
    // A block is 5600 bytes, 100 pieces of 56 bytes. Full blocks use 100b to 100b+99, and the rest
    // is rounded up to whole pieces. For 3 * 5600 + 1000, full is 3 and (1000 + 55) / 56 is 18
    // pieces, numbered 300 to 317. For 5599, full is 0 and (5599 + 55) / 56 is 100.
    const std::size_t full = length / 5600, rest = length % 5600;
    for (std::size_t b = 0; b < full; ++b)
        for (std::uint32_t i : indices(100 * b, 100))
            out.push_back(i);
    // With a rest of 0, as for 11200 bytes, this adds no index.
    for (std::uint32_t i : indices(100 * full, (rest + 55) / 56))
        out.push_back(i);
    return out;
}

// ---- successful runs ---------------------------------------------------------------------------

TEST(EncryptionRun, SizesPiecesProgressAndTheEncryptedImage) {
    struct Row {
        const char* name;
        std::size_t length;
        std::vector<std::string> progressLines; ///< between the start line and "Encryption OK!"
        std::vector<int> progressValues;
    };
    // Lines and values are checked as separate sequences. For two whole blocks, the lines step
    // 33%, 66%, 100% while the values are 0, 0, 33, 100. For 300 and 5599 bytes, one block gives a
    // single 100% line.
    const std::vector<Row> rows{
        {"300 bytes: six pieces", 300, {"Encryption progress is --------- 100%"}, {0, 100}},
        {"below one block", 5599, {"Encryption progress is --------- 100%"}, {0, 100}},
        {"two whole blocks",
         11200,
         {"Encryption progress is --------- 33%", "Encryption progress is --------- 66%",
          "Encryption progress is --------- 100%"},
         {0, 0, 33, 100}},
        {"three blocks and a rest",
         3 * 5600 + 1000,
         {"Encryption progress is --------- 25%", "Encryption progress is --------- 50%",
          "Encryption progress is --------- 75%", "Encryption progress is --------- 100%"},
         {0, 0, 25, 50, 100}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EncryptionBench bench;
        const Bytes plain = makeCode(row.length);
        // The key and family passed here are checked below against what the emulated dongle
        // received.
        const auto result = bench.run(inputFor(plain, 0xC0FFEE11, 1));
        ASSERT_EQ(result.outcome, Outcome::Success);

        // The whole listener log must be exactly the start line, the progress lines and the OK
        // line, with nothing between or after.
        std::vector<std::string> lines{kStart};
        lines.insert(lines.end(), row.progressLines.begin(), row.progressLines.end());
        lines.push_back(kOk);
        EXPECT_EQ(bench.listener.lines(), lines);
        EXPECT_EQ(bench.listener.progressValues(), row.progressValues);

        // Writes and reads must carry the same piece indices in the same order; "WF" carries the
        // byte length once.
        EXPECT_THAT(bench.log->arguments("WD"), ElementsAreArray(pieceIndices(row.length)));
        EXPECT_THAT(bench.log->arguments("RD"), ElementsAreArray(pieceIndices(row.length)));
        EXPECT_EQ(bench.log->arguments("WF"), std::vector<std::uint32_t>{std::uint32_t(row.length)});
        EXPECT_EQ(bench.dongle->plainCode(), plain);
        EXPECT_EQ(bench.dongle->key(), 0xC0FFEE11u);
        EXPECT_EQ(bench.dongle->family(), 1);
        // Without a window argument, the expected image uses the whole length as its window.
        EXPECT_EQ(result.code, expectedEncryptedImage(plain, 0xC0FFEE11, 1, std::uint32_t(row.length)));
        EXPECT_EQ(result.fastLength, row.length);
        // crc1 is taken over the plain Code; crc2 is taken over the bytes the dongle encrypted.
        EXPECT_EQ(result.crc1, vz::image::crc16(plain));
        EXPECT_EQ(result.crc2, vz::image::crc16(bench.dongle->encryptedCode()));
    }
}

TEST(EncryptionRun, ThreeHundredBytesAreSixPiecesTheLastCarryingTwentyBytes) {
    EncryptionBench bench;
    const Bytes plain = makeCode(300);
    ASSERT_EQ(bench.run(inputFor(plain)).outcome, Outcome::Success);
    // The commands are recorded in send order; only their letters are compared here.
    const auto commands = bench.log->commands();
    std::vector<std::string> letters;
    for (const auto& c : commands)
        letters.push_back(c.letters);
    // Two "NAK" and one "ACK": the emulated dongle's busy polls.
    EXPECT_EQ(letters, (std::vector<std::string>{"WK", "WF", "WD", "WD", "WD", "WD", "WD", "WD", "IS", "IS", "IS", "RD",
                                                 "RD", "RD", "RD", "RD", "RD", "WE"}));
    EXPECT_EQ(bench.log->arguments("WD"), indices(0, 6));
    EXPECT_EQ(bench.dongle->plainCode(), plain); // 5 * 56 + 20 bytes, nothing more
}

TEST(EncryptionRun, HeaderDescribesTheChosenWindowAndKeepsThePlainFields) {
    struct Row {
        const char* name;
        std::size_t length;
        std::uint32_t window;
        std::uint8_t family;
    };
    // One row per window: the whole 9000 bytes with family 0, a 4 KB window, and the first 32 KB
    // of a 64 KB Code.
    for (const Row& row : {Row{"whole code", 9000, 9000, 0}, Row{"4 KB window", 9000, 0x1000, 1},
                           Row{"32 KB window of 64 KB", 0x10000, 0x8000, 1}}) {
        SCOPED_TRACE(row.name);
        EncryptionBench bench;
        const Bytes plain = makeCode(row.length);
        const auto result = bench.run(inputFor(plain, 0x0BADF00D, row.family, row.window));
        ASSERT_EQ(result.outcome, Outcome::Success);
        const Bytes& image = result.code;
        namespace hdr = vz::image::header;
        // The size word encodes the chosen window, not the Code length.
        EXPECT_EQ(vz::image::readLe32(image.data() + hdr::SizeWord), vz::image::makeSizeWord(row.window));
        EXPECT_EQ(image[hdr::EncryptMark], hdr::EncryptedValue);
        // The CRC word in the header and the reported fastCrc are both the image CRC over the
        // chosen window.
        EXPECT_EQ(vz::image::readLe32(image.data() + hdr::CrcWord), vz::image::codeImageCrc(image, row.window));
        EXPECT_EQ(result.fastCrc, vz::image::codeImageCrc(image, row.window));
        // Header bytes 168..187 and 192..254 must be left as in the plain Code.
        EXPECT_TRUE(std::equal(image.begin() + 168, image.begin() + 188, plain.begin() + 168));
        EXPECT_TRUE(std::equal(image.begin() + 192, image.begin() + 255, plain.begin() + 192));
        // Everything outside the header is the dongle's encryption of the plain Code.
        Bytes decrypted = image;
        // Running the emulator's cipher again with the same key, family and offset 0 must give
        // back the plain bytes outside the header: bytes 0..163 and everything from 256 on.
        vz::emulator::cipher(0x0BADF00D, row.family, 0, decrypted);
        EXPECT_TRUE(std::equal(decrypted.begin(), decrypted.begin() + 164, plain.begin()));
        EXPECT_TRUE(std::equal(decrypted.begin() + 256, decrypted.end(), plain.begin() + 256));
    }
}

// ---- refusals ----------------------------------------------------------------------------------

TEST(EncryptionRun, InputsItCannotFinishAreRefusedBeforeAnythingIsSent) {
    struct Row {
        const char* name;
        std::size_t imageBytes;
        std::uint32_t length;
        std::uint32_t window;
    };
    // The three rows are a 255-byte image, a length of 600 over a 300-byte buffer, and a 4096-byte
    // window over 3000 bytes of Code.
    for (const Row& row : {Row{"shorter than a header", 255, 255, 255}, Row{"length beyond the buffer", 300, 600, 600},
                           Row{"window beyond the code", 3000, 3000, 0x1000}}) {
        SCOPED_TRACE(row.name);
        EncryptionBench bench;
        auto input = inputFor(makeCode(row.imageBytes));
        input.length = row.length;
        input.fastCrcWindow = row.window;
        const auto result = bench.run(input);
        EXPECT_EQ(result.outcome, Outcome::Refused);
        EXPECT_EQ(result.failure, EncryptionFailure::InvalidInput);
        // A refusal happens before the start line and before the first report, so the dongle sees
        // nothing and the listener hears nothing.
        EXPECT_EQ(bench.log->reportsReceived(), 0u);
        EXPECT_TRUE(bench.listener.events.empty());
    }
}

// ---- faults ------------------------------------------------------------------------------------

// Reports of a run over 5,900 bytes (one full block and a last block of six pieces) against a
// dongle with two busy polls: "WK" 1, "WF" 2, "WD" 3-102, "IS" 103-105, "RD" 106-205,
// "WD" 206-211, "IS" 212-214, "RD" 215-220, "WE" 221.
constexpr std::size_t kFaultLength = 5600 + 300;

// Each row puts one fault on the report log or on the dongle itself and uses the report numbering
// given above. Each row then checks the failure, its outcome, its trace tag and the closing lines.
// Afterwards it clears the faults and runs again on the same bench.
TEST(EncryptionRun, EveryFaultEndsTheRunWithItsTagAndTheNextRunWorks) {
    using vz::emulator::Faults;
    using vz::emulator::Garble;
    struct Row {
        const char* name;
        Faults faults;
        bool nakForever;
        EncryptionFailure failure;
        Outcome outcome;
        std::string reason; ///< the red line before the interrupt line, if any
    };
    // Every answer from report n on is wrong, so n picks the step that fails first; for example,
    // 106 is the first "RD" of the full block.
    auto wrongFrom = [](std::uint64_t n) {
        Faults f;
        f.wrongAnswerFrom = n;
        return f;
    };
    // Damages one byte of the answer to a single report. For example, garble(1, 2) spoils the key
    // echo in the "WK" answer.
    auto garble = [](std::uint64_t report, std::size_t byte) {
        Faults f;
        f.garbleAnswer = Garble{report, byte};
        return f;
    };
    Faults silent, unplug, stall;
    // With no answer from report 1 on, the very first "WK" times out.
    silent.silentFrom = 1;
    // Unplugging after report 60 falls inside the full block's writes (reports 3-102), so it ends
    // as FullWriteAnswer with Outcome::Gone.
    unplug.unplugAfter = 60;
    stall.stallWrites = true;
    Faults silentWhilePolling;
    // Report 104 lies among the first block's busy polls (103-105), so the silence is met while
    // the dongle is being polled.
    silentWhilePolling.silentFrom = 104;
    // Only the two BlockNeverDone rows expect this line just before the interrupt line.
    const std::string busy = "The dongle was still encrypting a block after 500 ms: the encryption is given up.";

    // The garble(120, 8) row damages an answer inside the full block's reads. The table expects it
    // to be caught only by the encrypted CRC at the end, not as an index fault.
    const std::vector<Row> rows{
        {"WK answered wrong", wrongFrom(1), false, EncryptionFailure::KeyAnswer, Outcome::DongleFailed, ""},
        {"WK unanswered", silent, false, EncryptionFailure::KeyAnswer, Outcome::TimedOut, ""},
        {"writes stall", stall, false, EncryptionFailure::KeyAnswer, Outcome::TimedOut, ""},
        {"key echo", garble(1, 2), false, EncryptionFailure::KeyEcho, Outcome::DongleFailed, ""},
        {"WF answered wrong", wrongFrom(2), false, EncryptionFailure::LengthAnswer, Outcome::DongleFailed, ""},
        {"length echo", garble(2, 3), false, EncryptionFailure::LengthEcho, Outcome::DongleFailed, ""},
        {"full WD not ES", wrongFrom(3), false, EncryptionFailure::FullWriteAnswer, Outcome::DongleFailed, ""},
        {"full WD not ACK", garble(50, 2), false, EncryptionFailure::FullWriteNotAck, Outcome::DongleFailed, ""},
        {"unplugged in a full block", unplug, false, EncryptionFailure::FullWriteAnswer, Outcome::Gone, ""},
        {"full RD not ED", wrongFrom(106), false, EncryptionFailure::FullReadAnswer, Outcome::DongleFailed, ""},
        {"full RD index", garble(150, 2), false, EncryptionFailure::FullReadIndex, Outcome::DongleFailed, ""},
        {"last WD not ES", wrongFrom(206), false, EncryptionFailure::LastWriteAnswer, Outcome::DongleFailed, ""},
        {"last WD not ACK", garble(211, 4), false, EncryptionFailure::LastWriteNotAck, Outcome::DongleFailed, ""},
        {"last RD not ED", wrongFrom(215), false, EncryptionFailure::LastReadAnswer, Outcome::DongleFailed, ""},
        {"last RD index", garble(220, 5), false, EncryptionFailure::LastReadIndex, Outcome::DongleFailed, ""},
        {"WE not EC", wrongFrom(221), false, EncryptionFailure::EndAnswer, Outcome::DongleFailed, ""},
        {"CRC1 differs", garble(221, 2), false, EncryptionFailure::PlainCrcMismatch, Outcome::DongleFailed, ""},
        {"encrypted byte damaged", garble(120, 8), false, EncryptionFailure::EncryptedCrcMismatch,
         Outcome::DongleFailed, ""},
        {"NAK for ever", {}, true, EncryptionFailure::BlockNeverDone, Outcome::TimedOut, busy},
        {"silent while polled", silentWhilePolling, false, EncryptionFailure::BlockNeverDone, Outcome::TimedOut, busy},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EncryptionBench bench;
        // The log's faults act on reports; nakForever is a fault of the dongle itself, so it is
        // set separately.
        bench.log->setFaults(row.faults);
        Faults inner;
        inner.nakForever = row.nakForever;
        bench.dongle->setFaults(inner);
        const Bytes plain = makeCode(kFaultLength);

        const auto result = bench.run(inputFor(plain));
        EXPECT_EQ(result.failure, row.failure);
        EXPECT_EQ(result.outcome, row.outcome);
        // A failed run returns no image at all, not a partial one.
        EXPECT_TRUE(result.code.empty());
        ASSERT_FALSE(bench.traces.empty());
        // The last trace line must be the tag of the failure the run returned.
        EXPECT_EQ(bench.traces.back(), vz::program::encryptionFailureTag(row.failure));
        auto lines = bench.listener.lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.back(), kInterrupted);
        if (!row.reason.empty()) {
            EXPECT_EQ(lines[lines.size() - 2], row.reason);
        }
        // No failing run may ever print the OK line.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), kOk), 0);

        // The dongle back to health (and plugged in again if it had left): the next run works.
        bench.log->setFaults({});
        bench.dongle->setFaults({});
        // Only the unplug row leaves the host without a device; the others are still plugged in
        // and only reconnect.
        if (bench.host.enumerate().empty())
            bench.plug();
        bench.hid.Connect();
        bench.listener.events.clear();
        const auto next = bench.run(inputFor(plain));
        EXPECT_EQ(next.outcome, Outcome::Success);
        // The expected image uses the key 0x12345678 and family 1, the values inputFor gives when
        // no others are passed.
        EXPECT_EQ(next.code, expectedEncryptedImage(plain, 0x12345678, 1, kFaultLength));
    }
}

TEST(EncryptionRun, TheFailureTagsAreTheOnesTracesHaveAlwaysShown) {
    // The tags are fixed texts: the plain ones are dashes and a two-digit number, and the two CRC
    // tags carry a word prefix before that number.
    EXPECT_EQ(vz::program::encryptionFailureTag(EncryptionFailure::KeyAnswer), "-------------01");
    EXPECT_EQ(vz::program::encryptionFailureTag(EncryptionFailure::LastReadIndex), "-------------13");
    EXPECT_EQ(vz::program::encryptionFailureTag(EncryptionFailure::EndAnswer), "-------------14");
    EXPECT_EQ(vz::program::encryptionFailureTag(EncryptionFailure::PlainCrcMismatch),
              "No_Encrypt_Crc_Not_Match!-------------15");
    EXPECT_EQ(vz::program::encryptionFailureTag(EncryptionFailure::EncryptedCrcMismatch),
              "Has_Encrypt_Crc_Not_Match!-------------16");
}

TEST(EncryptionRun, CancelStopsTheRunWithItsLine) {
    struct Row {
        const char* name;
        std::function<bool(const Event&)> when; ///< the event after which the user stops
    };
    const std::vector<Row> rows{
        {"during the settle pause", [](const Event& e) { return e.text == kStart; }},
        {"after the first block",
         [](const Event& e) { return e.kind == Event::Kind::Line && e.text.find("33%") != std::string::npos; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EncryptionBench bench;
        // The listener sets the cancel flag from inside its own event callback, so the run must
        // check the flag after emitting events.
        bench.listener.onEvent = [&](const Event& e) {
            if (row.when(e))
                bench.cancel = true;
        };
        // 11200 bytes is two whole blocks, so the 33% line falls between them.
        const auto result = bench.run(inputFor(makeCode(11200)));
        EXPECT_EQ(result.outcome, Outcome::Cancelled);
        EXPECT_EQ(result.failure, EncryptionFailure::Stopped);
        const auto lines = bench.listener.lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], vz::program::kEncryptionStopped);
        EXPECT_EQ(lines.back(), kInterrupted);
        // A cancelled run must never reach the dongle's end of a run.
        EXPECT_EQ(bench.dongle->runsFinished(), 0u);
    }
}

TEST(EncryptionRun, DongleCheck) {
    EncryptionBench bench;
    // A healthy emulated dongle passes the check.
    EXPECT_TRUE(vz::program::checkEncryptDongle(bench.hid));
    vz::emulator::Faults wrong;
    wrong.wrongAnswerFrom = 1;
    bench.log->setFaults(wrong);
    // After the power cycle, every answer is wrong from report 1 on, so the check must fail.
    bench.log->powerCycle();
    EXPECT_FALSE(vz::program::checkEncryptDongle(bench.hid));
    // With the device unplugged, connecting again finds nothing, and the check must fail too.
    bench.host.unplug(bench.path);
    bench.hid.Connect();
    EXPECT_FALSE(vz::program::checkEncryptDongle(bench.hid));
}

// ---- what the window checks first -----------------------------------------------------------

TEST(EncryptionInputs, CodeKeyAsTheEncryptionReadsIt) {
    struct Row {
        const char* text;
        // 0 marks a refused row, since 0 is never an accepted key.
        std::uint32_t value; ///< 0: refused
        const char* message;
    };
    const std::vector<Row> rows{
        {"12 - 34 - 56 - 78", 0x12345678, ""},
        {"", 0, vz::program::kIncompleteKey},
        {"12 - 34 - 56", 0, vz::program::kIncompleteKey},
        {"12-34-56-78-9", 0, vz::program::kIncompleteKey},
        {"00 - 00 - 00 - 00", 0, vz::program::kForbiddenKey},
        {"FF - FF - FF - FF", 0, vz::program::kForbiddenKey},
        {"ff-ff-ff-ff", 0, vz::program::kForbiddenKey},
        {"GG - 00 - 00 - 01", 0, vz::program::kForbiddenKey}, // not hexadecimal: taken as 0
        {"00 - 00 - 00 - 01", 1, ""},                         // its Key ID would be unusable; no matter here
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto key = vz::program::readEncryptionKey(row.text);
        if (row.value) {
            ASSERT_TRUE(key.ok()) << key.error();
            EXPECT_EQ(*key, row.value);
        } else {
            ASSERT_FALSE(key.ok());
            EXPECT_EQ(key.error(), row.message);
        }
    }
}

TEST(EncryptionInputs, CodeThatCanBeEncrypted) {
    struct Row {
        std::size_t imageBytes;
        std::uint32_t length;
        const char* message; ///< empty: accepted
    };
    // The rows cover no Code, 255 bytes, the 256-byte minimum, a length of 300 over a 100-byte
    // image, and 4096 bytes. A length larger than the image gets the "too short" message.
    for (const Row& row :
         {Row{0, 0, vz::program::kNoCodeToEncrypt}, Row{255, 255, vz::program::kCodeTooShortToEncrypt},
          Row{256, 256, ""}, Row{100, 300, vz::program::kCodeTooShortToEncrypt}, Row{4096, 4096, ""}}) {
        SCOPED_TRACE(row.length);
        const vz::Status status = vz::program::checkCodeForEncryption(row.imageBytes, row.length);
        // An empty message in a row means the check must pass.
        EXPECT_EQ(status.ok(), std::string(row.message).empty());
        if (!status.ok()) {
            EXPECT_EQ(status.error(), row.message);
        }
    }
}

TEST(EncryptionInputs, FamilySelectorInTheOrderOfTheActions) {
    using vz::program::familySelector;
    EXPECT_EQ(familySelector(false, false, false), 0);
    EXPECT_EQ(familySelector(true, false, false), 0);
    EXPECT_EQ(familySelector(false, true, false), 1);
    EXPECT_EQ(familySelector(false, false, true), 1);
    // The first flag wins over the third: with both set, the selector is 0. The second or third
    // flag alone gives 1.
    EXPECT_EQ(familySelector(true, false, true), 0);
}

} // namespace
