// The Code, Const and Config group boxes, the offset entries, the fast-CRC box, the key entry
// and the user data, driven through their widgets with files written by the test.

#include "main_window_access.h"
#include "mainwindow.h"
#include "scripted_dialogs.h"
#include "window_fixture.h"

#include "encryption_state.h"
#include "image/area_loading.h"
#include "image/crc16.h"
#include "program/check_board_key.h"
#include "program/code_key.h"
#include "program/user_data.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <memory>

/// The operations of the areas file that other parts of the window call.
struct AreasTestAccess {
    // Each function forwards to the private MainWindow member of the same name, so tests can call
    // the window's operations directly.
    static bool getCodeKey(MainWindow& w) { return w.getCodeKey(); }
    static bool getCheckBoardCodeKey(MainWindow& w) { return w.getCheckBoardCodeKey(); }
    static bool getInputUserData(MainWindow& w) { return w.getInputUserData(); }
    static std::uint32_t fastCrcWindow(const MainWindow& w) { return w.fastCrcWindow(); }
    // Exposes m_keyAreaPara, the record built from the key.
    static const vz::program::KeyRecord& keyRecord(const MainWindow& w) { return w.m_keyAreaPara; }
};

namespace {

using Access = MainWindowTestAccess;
using Kind = vz::app::Dialogs::Kind;
using namespace vz::image;

/// A Code image of `size` bytes with its Const and Config addresses in the header.
QByteArray codeImage(int size, std::uint32_t constData, std::uint32_t configData, int seed = 1) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + seed * 101) ^ (i >> 9));
    // These two header words are what a Code load reads back as the Const and Config AddrOffset
    // values.
    writeLe32(reinterpret_cast<std::uint8_t*>(bytes.data()) + header::CONSTDATA, constData);
    writeLe32(reinterpret_cast<std::uint8_t*>(bytes.data()) + header::CONFIGDATA, configData);
    return bytes;
}

// Copies the bytes into a vector so they can be compared with user.FileData.
std::vector<std::uint8_t> bytesOf(const QByteArray& bytes) {
    return {bytes.begin(), bytes.end()};
}

class AreasTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Each test starts with a fresh window built after the fixture's own setup.
        makeWindow();
    }

    QString writeFile(const QString& name, const QByteArray& bytes) const {
        const QString path = QDir(workDir()).absoluteFilePath(name);
        QFile file(path);
        // EXPECT, not ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    void click(const char* button, const QString& chosenFile) {
        // The name is queued before the click, so the scripted file dialog returns it. An empty
        // QString makes the dialog look cancelled.
        dialogs.fileNames.push_back(chosenFile);
        auto* b = find<QPushButton>(button);
        // Enabled first because clicking a disabled Qt button does nothing.
        b->setEnabled(true);
        b->click();
    }
    void loadCode(const QString& path) { click("m_codeFileOpenPushButton", path); }
    void loadConst(const QString& path) { click("m_constFileOpenPushButton", path); }
    void loadConfig(const QString& path) { click("m_configFileOpenPushButton", path); }

    void enterOffset(const char* entry, const QString& text) {
        auto* edit = find<QLineEdit>(entry);
        edit->setText(text);
        // setText does not emit editingFinished, so the signal is invoked by name to run the
        // handler as if the user had left the field.
        QMetaObject::invokeMethod(edit, "editingFinished");
    }

    QString log() const { return find<QTextEdit>("Otp_OutputTextEdit")->toPlainText(); }
    QString text(const char* name) const {
        // A label with this name is tried first. Otherwise the name must belong to a QLineEdit.
        if (auto* label = window->findChild<QLabel*>(QString::fromLatin1(name)))
            return label->text();
        return find<QLineEdit>(name)->text();
    }

    /// Boxes shown so far, without the file dialogs.
    std::vector<vz::app::testing::ScriptedDialogs::Call> boxes() const {
        std::vector<vz::app::testing::ScriptedDialogs::Call> shown;
        for (const auto& call : dialogs.calls)
            if (call.text != QStringLiteral("<file dialog>"))
                shown.push_back(call);
        return shown;
    }
    void expectOnlyBox(Kind kind, const QString& title, const QString& text) const {
        const auto shown = boxes();
        // A failed ASSERT here returns from this helper only, and the calling test goes on.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].kind, kind);
        EXPECT_EQ(shown[0].title, title);
        EXPECT_EQ(shown[0].text, text);
    }
};

// ---- Code ----------------------------------------------------------------------------------

TEST_F(AreasTest, CodeLoadFillsRecordHeaderAndGroupBox) {
    // The image size, 0x3A7C0, is not a multiple of 4 KiB. The header names 0x3B000 for Const and
    // 0x40000 for Config.
    const QByteArray file = codeImage(0x3A7C0, 0x3B000, 0x40000);
    const QString path = writeFile("code.bin", file);
    // Set beforehand so the later check can show that a Code load clears the flag.
    g_encryptBusy = true;
    loadCode(path);

    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(dialogs.fileDialogFilters.value(0), "bin(*.bin)");
    CodeArea& code = Access::code(*window);
    ASSERT_EQ(code.Data.size(), 0x3A7C0u);
    // Length holds the size word, not the raw size. The same word and the CRC are also written
    // into the image's own header.
    EXPECT_EQ(code.Length, makeSizeWord(0x3A7C0));
    EXPECT_EQ(code.Crc, codeImageCrc(code.Data, 0x3A7C0));
    EXPECT_EQ(readLe32(code.Data.data() + header::SizeWord), makeSizeWord(0x3A7C0));
    EXPECT_EQ(readLe32(code.Data.data() + header::CrcWord), code.Crc);
    EXPECT_EQ(code.Id, kCodeId);
    EXPECT_EQ(Access::constArea(*window).AddrOffset, 0x3B000u);
    EXPECT_EQ(Access::configArea(*window).AddrOffset, 0x40000u);

    EXPECT_EQ(text("m_codeFilePathLineEdit"), path);
    // The size label shows eight hexadecimal digits with 0x. The CRC label shows four.
    EXPECT_EQ(text("m_codeSizeLabel"), "0x0003A7C0");
    EXPECT_EQ(text("m_codeCrcLabel"), QString::asprintf("0x%04X", code.Crc));
    // The offset entries take the header values as hexadecimal with no prefix or leading zeros.
    EXPECT_EQ(text("m_constOffsetAddrLineEdit"), "3B000");
    EXPECT_EQ(text("m_configOffsetAddrLineEdit"), "40000");
    EXPECT_TRUE(find<QComboBox>("FastCRC_ComboBox")->isEnabled());
    EXPECT_TRUE(window->findChild<QAction*>("actionCODE_CONST_DATA")->isEnabled());
    EXPECT_FALSE(g_encryptBusy);
    EXPECT_EQ(Access::directory(*window, vz::app::CodeDir), QFileInfo(path).absolutePath());
}

TEST_F(AreasTest, CodeSizeLimits) {
    struct Row {
        int size;
        const char* message; ///< nullptr: accepted
    };
    // The bounds: 255 is refused, 256 is accepted, exactly 16 MiB is refused with its own message,
    // and 16 MiB plus one gets the general size message.
    for (const Row& row : {Row{255, messages::kCodeSize}, Row{256, nullptr},
                           Row{0x1000000, messages::kCodeExactly16MiB}, Row{0x1000001, messages::kCodeSize}}) {
        SCOPED_TRACE(row.size);
        dialogs.calls.clear();
        // Each row first loads a known 0x1000 image, so a refused load can be compared against it.
        const QString good = writeFile("good.bin", codeImage(0x1000, 0x2000, 0x3000, 7));
        loadCode(good);
        const auto before = Access::code(*window).Data;

        loadCode(writeFile("sized.bin", codeImage(row.size, 0, 0)));
        if (row.message) {
            expectOnlyBox(Kind::Warning, "Open File", QString::fromUtf8(row.message));
            // A refused Code clears the path entry but keeps the previous image.
            EXPECT_EQ(text("m_codeFilePathLineEdit"), "");
            EXPECT_EQ(Access::code(*window).Data, before); // the previous Code stays
            EXPECT_EQ(Access::code(*window).length24(), 0x1000u);
        } else {
            EXPECT_TRUE(boxes().empty());
            EXPECT_EQ(Access::code(*window).length24(), std::uint32_t(row.size));
        }
    }
}

TEST_F(AreasTest, CodeFileThatCannotBeOpened) {
    loadCode(writeFile("good.bin", codeImage(0x1000, 0, 0)));
    // A path with no file behind it fails at opening. The box differs from the size boxes, and the
    // loaded Code stays.
    loadCode(QDir::current().absoluteFilePath("missing.bin"));
    expectOnlyBox(Kind::Warning, "Open File", "An error when opening file!");
    EXPECT_EQ(Access::code(*window).length24(), 0x1000u);
}

TEST_F(AreasTest, CancelledCodeDialogStillClearsLogAndEncryptButton) {
    find<QTextEdit>("Otp_OutputTextEdit")->append("old line");
    find<QPushButton>("m_encryptPushButton")->setEnabled(true);
    find<QProgressBar>("m_progressBar")->setValue(50);
    // An empty name stands for a cancelled dialog. The log, the encrypt button and the progress
    // bar are reset even so.
    loadCode(QString());
    EXPECT_EQ(log(), "");
    EXPECT_FALSE(find<QPushButton>("m_encryptPushButton")->isEnabled());
    EXPECT_EQ(find<QProgressBar>("m_progressBar")->value(), 0);
    EXPECT_TRUE(boxes().empty());
    EXPECT_FALSE(Access::code(*window).loaded());
}

// ---- Const and Config ----------------------------------------------------------------------

TEST_F(AreasTest, ConstAndConfigSizeLimits) {
    struct Row {
        bool isConst;
        int size;
        bool accepted;
    };
    // Const is refused at 4095 and accepted at 4096. Config is accepted at exactly 16 MiB and
    // refused one byte above it or at 4095 bytes.
    for (const Row& row : {Row{true, 4095, false}, Row{true, 4096, true}, Row{false, 0x1000000, true},
                           Row{false, 0x1000001, false}, Row{false, 4095, false}}) {
        SCOPED_TRACE(testing::Message() << (row.isConst ? "const " : "config ") << row.size);
        dialogs.calls.clear();
        DataArea& area = row.isConst ? Access::constArea(*window) : Access::configArea(*window);
        // A copy is taken before the load, so a refusal can be shown to leave the area untouched.
        const DataArea before = area;
        const QString path = writeFile("area.bin", QByteArray(row.size, '\x5A'));
        row.isConst ? loadConst(path) : loadConfig(path);

        // Unlike Code, the path entry shows the chosen file even when the size is refused.
        EXPECT_EQ(text(row.isConst ? "m_constFilePathLineEdit" : "m_configFilePathLineEdit"), path);
        const char* sizeLabel = row.isConst ? "label_ConstFileSize" : "label_ConfigFileSize";
        if (row.accepted) {
            EXPECT_TRUE(boxes().empty());
            EXPECT_EQ(area.Length, std::uint32_t(row.size));
            // The area CRC is crc16Table over the data, starting from 0. The size label has eight
            // digits and no prefix.
            EXPECT_EQ(area.Crc, crc16Table(area.Data, 0));
            EXPECT_EQ(area.Id, row.isConst ? kConstId : kConfigId);
            EXPECT_EQ(text(sizeLabel), QString::asprintf("%08X", row.size));
            EXPECT_TRUE(window->findChild<QAction*>("actionCODE_CONST_DATA")->isEnabled());
        } else {
            expectOnlyBox(Kind::Warning, "Open File", "File size is not right! (> 16MB or < 4096B)");
            EXPECT_EQ(area.Length, before.Length);
            EXPECT_EQ(area.Data, before.Data);
        }
    }
}

TEST_F(AreasTest, ConstLoadKeepsTheOffsetFromTheCode) {
    loadCode(writeFile("code.bin", codeImage(0x1000, 0x20000, 0x30000)));
    loadConst(writeFile("const.bin", QByteArray(0x1000, '\1')));
    // The offset taken from the Code header is not replaced when the Const file is loaded.
    EXPECT_EQ(Access::constArea(*window).AddrOffset, 0x20000u);
    EXPECT_EQ(Access::constArea(*window).Length, 0x1000u);
    EXPECT_TRUE(Access::code(*window).loaded()); // loading one area never touches another
}

// ---- offsets -------------------------------------------------------------------------------

TEST_F(AreasTest, OffsetEntriesWithACodeLoaded) {
    loadCode(writeFile("code.bin", codeImage(0x1000, 0x20000, 0x30000)));
    EXPECT_EQ(Access::constArea(*window).AddrOffset, 0x20000u); // before any Const file

    // A typed Const offset that differs from the loaded Code's header value is refused with a
    // Critical box. The entry is cleared and the offset kept.
    enterOffset("m_constOffsetAddrLineEdit", "30000");
    expectOnlyBox(Kind::Critical, "Error", "手动设定的偏移地址和Code默认的偏移地址不一致\n请重新加载Code");
    EXPECT_EQ(text("m_constOffsetAddrLineEdit"), "");
    EXPECT_EQ(Access::constArea(*window).AddrOffset, 0x20000u);

    dialogs.calls.clear();
    // 0x1234 also differs from the header value, but the box shown is the alignment one, so the
    // multiple-of-4096 check comes first.
    enterOffset("m_configOffsetAddrLineEdit", "1234");
    expectOnlyBox(Kind::Critical, "Error", "Address必须为4096的整数倍");
    EXPECT_EQ(text("m_configOffsetAddrLineEdit"), "");
    EXPECT_EQ(Access::configArea(*window).AddrOffset, 0x30000u);

    dialogs.calls.clear();
    // The same value the header gave is accepted without a box.
    enterOffset("m_configOffsetAddrLineEdit", "30000");
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(Access::configArea(*window).AddrOffset, 0x30000u);
}

TEST_F(AreasTest, OffsetEntriesWithoutCode) {
    // With no Code loaded, the entry is taken as plain hexadecimal: 3000 gives 0x3000.
    enterOffset("m_constOffsetAddrLineEdit", "3000");
    EXPECT_EQ(Access::constArea(*window).AddrOffset, 0x3000u);
    enterOffset("m_constOffsetAddrLineEdit", "");
    EXPECT_EQ(Access::constArea(*window).AddrOffset, 0x3000u); // nothing to convert: unchanged
    enterOffset("m_constOffsetAddrLineEdit", "0");
    EXPECT_EQ(Access::constArea(*window).AddrOffset, 0u);
    // Lowercase digits are accepted, and fff000 gives 0xFFF000.
    enterOffset("m_configOffsetAddrLineEdit", "fff000");
    EXPECT_EQ(Access::configArea(*window).AddrOffset, 0xFFF000u);
    EXPECT_TRUE(boxes().empty());
}

// ---- fast-CRC window -----------------------------------------------------------------------

TEST_F(AreasTest, FourKilobytesThenThirtyTwoOnA0x3000Code) {
    loadCode(writeFile("code.bin", codeImage(0x3000, 0x4000, 0x5000)));
    CodeArea& code = Access::code(*window);
    const std::uint32_t wholeCrc = code.Crc;
    auto* box = find<QComboBox>("FastCRC_ComboBox");

    // Index 1 selects a 4 KiB window, 0x1000, inside the 0x3000 image.
    box->setCurrentIndex(1);
    EXPECT_EQ(AreasTestAccess::fastCrcWindow(*window), 0x1000u);
    EXPECT_EQ(code.FastLength, 0x1000u);
    // The header size word becomes 0x10001000 for the 4 KiB window. The header CRC word takes the
    // window CRC, while Crc keeps the whole-image value.
    EXPECT_EQ(readLe32(code.Data.data() + header::SizeWord), 0x10001000u);
    EXPECT_EQ(code.FastCrc, codeImageCrc(code.Data, 0x1000));
    EXPECT_EQ(readLe32(code.Data.data() + header::CrcWord), code.FastCrc);
    EXPECT_EQ(code.Crc, wholeCrc);
    // The log prints CRCs with eight digits. The CRC label below uses four.
    const QStringList expectedLines = {"CodeSize:0x00003000", "FastCodeSize:0x00001000",
                                       QString::asprintf("FastCodeCrc:0x%08X", code.FastCrc),
                                       QString::asprintf("AllCodeCrc:0x%08X-------------------", wholeCrc)};
    for (const QString& line : expectedLines)
        EXPECT_TRUE(log().contains(line)) << line.toStdString() << "\nlog:\n" << log().toStdString();
    EXPECT_EQ(text("m_codeSizeLabel"), "0x00003000");
    EXPECT_EQ(text("m_codeCrcLabel"), QString::asprintf("0x%04X", code.FastCrc));

    const auto header4k = code.Data;
    const std::uint32_t fast4k = code.FastCrc;
    // Index 2 asks for 32 KiB, more than the 0x3000 image. Only a log line and cleared labels
    // follow, and the header and fast values stay as the 4 KiB window left them.
    box->setCurrentIndex(2);
    EXPECT_TRUE(log().endsWith("FileSize is less than 32KB")) << log().toStdString();
    EXPECT_EQ(text("m_codeSizeLabel"), "");
    EXPECT_EQ(text("m_codeCrcLabel"), "");
    EXPECT_EQ(code.Data, header4k);
    EXPECT_EQ(code.FastLength, 0x1000u);
    EXPECT_EQ(code.FastCrc, fast4k);

    // Back at index 0, the header holds the whole-image size again and FastCrc equals the whole
    // CRC.
    box->setCurrentIndex(0);
    EXPECT_EQ(readLe32(code.Data.data() + header::SizeWord), makeSizeWord(0x3000));
    EXPECT_EQ(code.FastCrc, wholeCrc);
}

TEST_F(AreasTest, LoadingWhileSixtyFourKilobytesIsSelected) {
    loadCode(writeFile("first.bin", codeImage(0x20000, 0x21000, 0x22000, 1)));
    auto* box = find<QComboBox>("FastCRC_ComboBox");
    // Index 3 selects a 64 KiB window, 0x10000, on the 0x20000 image.
    box->setCurrentIndex(3);
    ASSERT_EQ(Access::code(*window).FastLength, 0x10000u);

    // Loading a new image puts the box back at index 0, so the window covers the whole 0x18000
    // bytes.
    loadCode(writeFile("second.bin", codeImage(0x18000, 0x19000, 0x1A000, 2)));
    const CodeArea& code = Access::code(*window);
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(code.FastLength, 0x18000u);
    EXPECT_EQ(readLe32(code.Data.data() + header::SizeWord), makeSizeWord(0x18000));
    EXPECT_EQ(code.Crc, codeImageCrc(code.Data, 0x18000));
    // The summary written by the switch names the new image, its whole CRC included.
    const QString expected = QString::asprintf(
        "CodeSize:0x00018000\nFastCodeSize:0x00018000\nFastCodeCrc:0x%08X\nAllCodeCrc:0x%08X-------------------",
        code.Crc, code.Crc);
    EXPECT_TRUE(log().startsWith(expected)) << log().toStdString();
    EXPECT_EQ(text("m_codeCrcLabel"), QString::asprintf("0x%04X", code.Crc));
}

TEST_F(AreasTest, WindowWithoutCode) {
    auto* box = find<QComboBox>("FastCRC_ComboBox");
    box->setCurrentIndex(1);
    // Without Code, the 4 KiB choice only logs that the file is too small.
    EXPECT_EQ(log(), "FileSize is less than 4KB");
    box->setCurrentIndex(0);
    // Returning to index 0 adds nothing to the log and leaves both labels empty.
    EXPECT_EQ(log(), "FileSize is less than 4KB");
    EXPECT_EQ(text("m_codeSizeLabel"), "");
    EXPECT_EQ(text("m_codeCrcLabel"), "");
}

// ---- code key ------------------------------------------------------------------------------

TEST_F(AreasTest, TypedKeyShowsItsKeyId) {
    auto* entry = find<QLineEdit>("m_codeKeyLineEdit");
    // keyClicks types one character at a time. The eighth digit completes the key, and the key is
    // stored little-endian: 0x12345678 becomes 78 56 34 12.
    QTest::keyClicks(entry, "12345678");
    const std::uint8_t id = vz::program::keyIdOf(0x12345678);
    EXPECT_EQ(text("m_keyIdLineEdit"), QString::asprintf("%02X", id));
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(Access::otp(*window).key.Length, 4u);
    EXPECT_EQ(Access::otp(*window).key.Data, (std::array<std::uint8_t, 4>{0x78, 0x56, 0x34, 0x12}));
    const auto& record = AreasTestAccess::keyRecord(*window);
    // The key record is 16 bytes. Its first byte is the Key ID and its Crc is crc16Table over all
    // of them.
    ASSERT_EQ(record.Data.size(), 16u);
    EXPECT_EQ(record.Data[0], id);
    EXPECT_EQ(record.Crc, crc16Table(record.Data, 0));

    // An incomplete key leaves the last Key ID on show; asking for the key then warns.
    entry->clear();
    // Three digits make no key, so the Key ID from the previous key stays on show.
    QTest::keyClicks(entry, "abc");
    EXPECT_EQ(text("m_keyIdLineEdit"), QString::asprintf("%02X", id));
    EXPECT_FALSE(AreasTestAccess::getCodeKey(*window));
    expectOnlyBox(Kind::Warning, "Code Key", "Please input a complete key in hexadecimal!");
}

TEST_F(AreasTest, AllZeroKeyIsRefusedAndCleared) {
    auto* entry = find<QLineEdit>("m_codeKeyLineEdit");
    // A valid key comes first, so the refusal can be seen clearing the Key ID entry.
    QTest::keyClicks(entry, "12345678");
    entry->clear();
    QTest::keyClicks(entry, "00000000");
    expectOnlyBox(Kind::Warning, "Code Key", "Code key doesn't permitted using all '0' and 'F'!");
    // keyDigits of the entry is empty, so the refused key is wiped from the entry.
    EXPECT_EQ(vz::program::keyDigits(entry->text().toStdString()), "");
    EXPECT_EQ(text("m_keyIdLineEdit"), "");
}

TEST_F(AreasTest, KeyWithUnusableKeyIdVanishesSilently) {
    std::uint32_t value = 1;
    // Searches upward from 1 for the first value whose Key ID is 0x7F.
    while (vz::program::keyIdOf(value) != 0x7F)
        ++value;
    // Such a key is cleared from the entry with no box, unlike the all-zero key.
    QTest::keyClicks(find<QLineEdit>("m_codeKeyLineEdit"), QString::asprintf("%08X", value));
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(vz::program::keyDigits(text("m_codeKeyLineEdit").toStdString()), "");
    EXPECT_EQ(text("m_keyIdLineEdit"), "");
    EXPECT_FALSE(AreasTestAccess::getCodeKey(*window)); // empty entry: no key, no word
    EXPECT_TRUE(boxes().empty());
}

TEST_F(AreasTest, CheckBoardKeyFromDefaultAndSettingFile) {
    // No settings file has been written yet, so the Key ID matches keyIdOf of the fixed value in
    // this test.
    ASSERT_TRUE(AreasTestAccess::getCheckBoardCodeKey(*window));
    EXPECT_EQ(AreasTestAccess::keyRecord(*window).KeyId, vz::program::keyIdOf(0x5AC396E2));

    // Dashes and a CRLF ending are accepted. The four bytes are stored in reverse order, so
    // 11-22-33-44 becomes 44 33 22 11.
    writeFile(vz::program::kCheckBoardSettingsFileName, "CheckBoardCodeKey=11-22-33-44\r\n");
    ASSERT_TRUE(AreasTestAccess::getCheckBoardCodeKey(*window));
    EXPECT_EQ(AreasTestAccess::keyRecord(*window).KeyId, vz::program::keyIdOf(0x11223344));
    EXPECT_EQ(Access::otp(*window).key.Data, (std::array<std::uint8_t, 4>{0x44, 0x33, 0x22, 0x11}));

    writeFile(vz::program::kCheckBoardSettingsFileName, "CheckBoardCodeKey=FFFFFFFF\n");
    EXPECT_FALSE(AreasTestAccess::getCheckBoardCodeKey(*window));
    expectOnlyBox(Kind::Warning, "Code Key", "Code key doesn't permitted using all '0' and 'F'!");

    // The key's own file leaves the shared settings file at its eight lines.
    window.reset();
    QFile settings(vz::app::kSettingsFileName);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(settings.readAll().count("\r\n"), 8);
}

// ---- user data -----------------------------------------------------------------------------

TEST_F(AreasTest, UserDataSourceSwitchesControlsAndDiscardsData) {
    auto* source = find<QComboBox>("UserData_ComComboBox");
    source->setEnabled(true);
    // Index 2 selects the file source, index 1 the typed entry and index 0 neither. The box is
    // enabled first so the index change goes through.
    source->setCurrentIndex(2);
    EXPECT_TRUE(find<QPushButton>("OpenUserFile_PushButton")->isEnabled());
    EXPECT_TRUE(find<QLineEdit>("UserFile_LineEdit")->isEnabled());
    EXPECT_FALSE(find<QLineEdit>("UserData_LineEdit")->isEnabled());

    click("OpenUserFile_PushButton", writeFile("user.txt", "<11-22-33-44-55-66-77-88>\r\n"));
    // Length counts every byte of the file: the 25-byte record plus CR and LF makes 27.
    EXPECT_EQ(Access::otp(*window).user.Length, 27u);

    // Switching to the typed source drops the loaded file (Length 0) and clears its path.
    source->setCurrentIndex(1);
    EXPECT_EQ(Access::otp(*window).user.Length, 0u);
    EXPECT_EQ(text("UserFile_LineEdit"), "");
    EXPECT_FALSE(find<QPushButton>("OpenUserFile_PushButton")->isEnabled());
    EXPECT_TRUE(find<QLineEdit>("UserData_LineEdit")->isEnabled());
    // Reading the typed entry yields bytes 11 to 88, and Length becomes 8.
    ASSERT_TRUE(AreasTestAccess::getInputUserData(*window));
    EXPECT_EQ(Access::otp(*window).user.Data,
              (std::array<std::uint8_t, 8>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    EXPECT_EQ(Access::otp(*window).user.Length, 8u);

    source->setCurrentIndex(2);
    // Switching back to the file source drops the typed bytes too, so a file must be loaded again.
    EXPECT_EQ(Access::otp(*window).user.Length, 0u); // the file has to be loaded again
    source->setCurrentIndex(0);
    EXPECT_FALSE(find<QPushButton>("OpenUserFile_PushButton")->isEnabled());
    EXPECT_FALSE(find<QLineEdit>("UserFile_LineEdit")->isEnabled());
    EXPECT_FALSE(find<QLineEdit>("UserData_LineEdit")->isEnabled());
}

TEST_F(AreasTest, UserFileLoads) {
    // The second record has no line feed, so it escapes the per-line count and only its '<' must
    // be closed. The file is 51 bytes.
    const QByteArray good = "<11-22-33-44-55-66-77-88>\n<AA-BB-CC-DD-EE-FF-00-11>";
    const QString path = writeFile("user.txt", good);
    click("OpenUserFile_PushButton", path);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(dialogs.fileDialogFilters.value(0), "文本文件(*.TXT)");
    EXPECT_TRUE(log().endsWith("Load user file success!"));
    EXPECT_EQ(Access::otp(*window).user.Length, std::uint32_t(good.size()));
    EXPECT_EQ(Access::otp(*window).user.FileData, bytesOf(good));
    EXPECT_EQ(text("UserFile_LineEdit"), path);
    EXPECT_EQ(Access::directory(*window, vz::app::UserFileDir), QFileInfo(path).absolutePath());
}

TEST_F(AreasTest, UserFileWithBadFormat) {
    click("OpenUserFile_PushButton", writeFile("good.txt", "<11-22-33-44-55-66-77-88>\n"));
    // The second file ends with an empty line, which has neither 7 dashes nor 16 digits. The
    // format lines replace the log without a box, Length drops to 0 and the path entry is cleared.
    click("OpenUserFile_PushButton", writeFile("bad.txt", "<11-22-33-44-55-66-77-88>\n\n"));
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(Access::otp(*window).user.Length, 0u);
    EXPECT_EQ(text("UserFile_LineEdit"), "");
    EXPECT_EQ(log(), "【Warning】User file format is error!\nYou can reference this format:\n"
                     "<11-22-33-44-55-66-77-88>\n\nPlease Reload UserFile!");
}

TEST_F(AreasTest, UserFileTooLargeOrMissing) {
    click("OpenUserFile_PushButton", writeFile("good.txt", "<11-22-33-44-55-66-77-88>\n"));
    // One byte over 0x100000 ends as TooLarge. There is a box and the path entry is cleared, but
    // the earlier 26-byte file stays loaded.
    click("OpenUserFile_PushButton", writeFile("big.txt", QByteArray(0x100001, '1')));
    expectOnlyBox(Kind::Warning, "Open User Data File", "File size is not right! (> 1M or < 256)");
    EXPECT_EQ(text("UserFile_LineEdit"), "");
    EXPECT_EQ(Access::otp(*window).user.FileData, bytesOf("<11-22-33-44-55-66-77-88>\n"));
    EXPECT_EQ(Access::otp(*window).user.Length, 26u);

    dialogs.calls.clear();
    const QString missing = QDir::current().absoluteFilePath("missing.txt");
    // A missing file ends as ReadFailed. Unlike TooLarge, the path entry keeps the chosen name.
    click("OpenUserFile_PushButton", missing);
    expectOnlyBox(Kind::Warning, "Open User Data File", "An error when opening file!");
    EXPECT_EQ(text("UserFile_LineEdit"), missing);
    EXPECT_EQ(Access::otp(*window).user.Length, 26u);

    dialogs.calls.clear();
    // Exactly 0x100000 bytes of '1' pass. There is no line feed, so the line rule never runs, and
    // every byte is a hexadecimal digit with no '<'.
    click("OpenUserFile_PushButton", writeFile("max.txt", QByteArray(0x100000, '1')));
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(Access::otp(*window).user.Length, 0x100000u);
}

// ---- export actions on the poll --------------------------------------------------------------

TEST_F(AreasTest, PollEnablesExportsFromTheLoadedAreas) {
    auto* codeBin = window->findChild<QAction*>("actionCODE");
    auto* flashBin = window->findChild<QAction*>("actionExport_Flash_Bin");
    auto* flashHex = window->findChild<QAction*>("actionExport_Flash_Hex");
    // timerUpDate is the poll that sets the export actions from which areas are loaded.
    window->timerUpDate();
    EXPECT_FALSE(codeBin->isEnabled());
    EXPECT_FALSE(flashBin->isEnabled());

    loadConfig(writeFile("config.bin", QByteArray(0x1000, '\2')));
    window->timerUpDate();
    EXPECT_FALSE(codeBin->isEnabled());
    // A Config area alone enables both flash exports but not the Code export.
    EXPECT_TRUE(flashBin->isEnabled());
    EXPECT_TRUE(flashHex->isEnabled());

    loadCode(writeFile("code.bin", codeImage(0x1000, 0, 0)));
    window->timerUpDate();
    // Loading Code then enables the Code export as well.
    EXPECT_TRUE(codeBin->isEnabled());
}

} // namespace
