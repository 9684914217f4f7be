// Upgrade package export and import, flash bin and HEX exports and the code-bin export, driven
// through the window's actions with scripted dialogs.

#include "../formats/fixtures.h"
#include "encryption_state.h"
#include "family_blocks.h"
#include "formats/intel_hex.h"
#include "image/fast_crc_window.h"
#include "main_window_access.h"
#include "window_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <csignal>
#include <sys/resource.h>

using Access = MainWindowTestAccess;
using Kind = vz::app::Dialogs::Kind;
using vz::formats::testing::makeCode;
using vz::formats::testing::makeDataArea;

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The ASSERTs here are fatal only inside this helper: a failed open or short write returns from
// writeFile, and the calling test goes on with whatever file is on disk.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Copies an area's bytes into a QByteArray so they can be compared directly with file contents or
// slices of them.
QByteArray bytesOf(const std::vector<std::uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

// Reads the little-endian 32-bit word that starts at byte offset at; the caller must keep at + 4
// within b.
std::uint32_t le32(const QByteArray& b, qsizetype at) {
    return vz::image::readLe32(reinterpret_cast<const std::uint8_t*>(b.constData() + at));
}

/// Runs a call with the process's file size limit lowered, the way a full disk makes writes fail.
template <typename F>
void withFileSizeLimit(rlim_t limit, F&& call) {
    // The current limits are saved first so that they can be restored once the call returns.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored so that a write past the limit fails with an error instead of killing the
    // test process, which is the signal's default action.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so setting the saved value
    // back later is allowed without privileges.
    small.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    call();
    // The limit and then the signal handler are restored, in reverse order, so later writes in the
    // test are not capped.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
}

} // namespace

// Each test starts with a fresh window already in the Helix family and an empty dialog record, so
// boxes() only sees what the test itself caused.
class FilesTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        makeWindow();
        find<QAction>("actionHelix")->trigger(); // family block A in the Unlock.FHD block
        // Switching the family can record dialogs of its own; they are dropped so that the counts
        // below start at zero.
        dialogs.calls.clear();
    }

    QString path(const char* name) const { return QDir(workDir()).filePath(name); }
    /// Triggers an action as the user would once it is enabled (loading a file or the poll does that).
    void trigger(const char* action) {
        QAction* chosen = find<QAction>(action);
        chosen->setEnabled(true);
        chosen->trigger();
    }
    // Selects a flash capacity by its position in the chip combo box; index 0 is the 128KB entry.
    void setCapacityIndex(int index) { find<QComboBox>("m_flashChipComboBox")->setCurrentIndex(index); }

    /// Code 0x3000 bytes expecting Const at 0x10000 and Config at 0x20000, and both areas there.
    void loadThreeAreas() {
        Access::code(*window) = makeCode(0x3000, 0x10000, 0x20000);
        Access::constArea(*window) = makeDataArea(0x1000, 0x10000, 3);
        // Only the Config area is given kConfigId. The Const area takes makeDataArea's default id.
        Access::configArea(*window) = makeDataArea(0x2000, 0x20000, 4, vz::image::kConfigId);
    }

    std::vector<vz::app::testing::ScriptedDialogs::Call> boxes() const {
        std::vector<vz::app::testing::ScriptedDialogs::Call> out;
        for (const auto& c : dialogs.calls)
            if (c.text != "<file dialog>")
                out.push_back(c);
        return out;
    }
    void expectOnlyBox(Kind kind, const QString& title, const QString& text) {
        const auto shown = boxes();
        // The size is checked fatally before shown[0] is read, so an empty list never gets
        // indexed; the message shows the last box's text, or "no box".
        ASSERT_EQ(shown.size(), 1u) << (shown.empty() ? "no box" : shown.back().text.toStdString());
        EXPECT_EQ(shown[0].kind, kind);
        EXPECT_EQ(shown[0].title, title);
        EXPECT_EQ(shown[0].text, text);
    }
    // True if any of the three areas holds data; tests use it to show that a refused or failed
    // import left every area empty.
    bool anyArea() {
        return Access::code(*window).loaded() || Access::constArea(*window).present() ||
               Access::configArea(*window).present();
    }

    QByteArray exportKbx(const char* name) {
        // The scripted save dialog returns this queued name. The result is read back from disk and
        // is empty if nothing was written.
        dialogs.fileNames.push_back(path(name));
        trigger("actionCODE_CONST_DATA");
        return readFile(path(name));
    }
    void importKbx(const QString& file) {
        // The yes is queued for the "replace all data" question, which comes before the open
        // dialog; without it no file dialog is shown (see
        // NoKeepsTheAreasYesThenCancelEmptiesThem).
        dialogs.answers.push_back(true);
        dialogs.fileNames.push_back(file);
        trigger("actionKbxImport");
    }
};

// ---- upgrade package export ----------------------------------------------------------------

TEST_F(FilesTest, KbxExportWritesTheBlocksAndRemembersTheDirectory) {
    // Only a Code area is loaded; Const and Config stay absent, yet the package still holds three
    // blocks.
    Access::code(*window) = makeCode(0x3000, 0x10000, 0x20000);
    const QByteArray file = exportKbx("pkg.KBX");
    expectOnlyBox(Kind::Information, "Output File", "File is saved!");
    EXPECT_EQ(dialogs.fileDialogFilters.value(0), "Tarnwell Upgrade File(*.KBX)");
    EXPECT_EQ(Access::directory(*window, vz::app::KbxExportDir), workDir());

    // The expected size is 5 + 8 + 1977 + 12297 + 4 = 14291 bytes, since 0x3004 is 12292.
    ASSERT_EQ(file.size(), 5 + (5 + 3) + (5 + 1968 + 4) + (5 + 0x3004) + 4);
    EXPECT_EQ(file.left(4), QByteArray("KBO\x12"));
    // Byte 4 is the block count (the BlkCount field that BadFilesEndQuietlyOrWithTheirBox sets to
    // 11); here it is three.
    EXPECT_EQ(file[4], 3);
    EXPECT_EQ(file[5], 1);
    // The second block begins 8 bytes after the first, at offset 13, and carries the id 3.
    EXPECT_EQ(file[5 + 8], 3);
    // 5 + 8 + 5 + 1972 = 1990, the offset where the Code block starts.
    const qsizetype codeBlock = 5 + 8 + 5 + 1972;
    EXPECT_EQ(file[codeBlock], 2);
    // The Code block's length word is 0x3004, four more than the 0x3000 bytes of code.
    EXPECT_EQ(le32(file, codeBlock + 1), 0x3004u);
    // The code bytes start 9 bytes into the block and match the area exactly.
    EXPECT_EQ(file.mid(codeBlock + 9, 0x3000), bytesOf(Access::code(*window).Data));

    // A second export of the same areas must match byte for byte, so nothing in the file may vary
    // between runs.
    EXPECT_EQ(exportKbx("again.KBX"), file) << "exporting twice gives identical files";
}

TEST_F(FilesTest, KbxExportRefusalsComeBeforeAnyDialog) {
    struct Case {
        const char* name;
        std::uint32_t constOffset;
        const char* title;
        const char* text;
    };
    // In the first case the Const offset is 0. In the second the Const runs from 0x1FF000 to
    // 0x1FF000 + 0x1000 = 0x200000, which is refused as well.
    const Case cases[] = {
        {"layout rule", 0, "Error", "Const在Flash中的偏移地址不能为0!"},
        {"ends at the flash end", 0x200000 - 0x1000, "Error Info", "Flash size error"},
    };
    for (const Case& c : cases) {
        dialogs.calls.clear();
        // The Code is cleared so that only the Const layout decides the outcome.
        Access::code(*window) = {};
        Access::constArea(*window) = makeDataArea(0x1000, c.constOffset);
        dialogs.fileNames.push_back(path("refused.KBX"));
        trigger("actionCODE_CONST_DATA");
        expectOnlyBox(Kind::Critical, c.title, c.text);
        // An empty fileDialogDirs shows that the save dialog was never opened, so the refusal came
        // first.
        EXPECT_EQ(dialogs.fileDialogDirs.size(), 0) << c.name;
        EXPECT_FALSE(QFile::exists(path("refused.KBX"))) << c.name;
        // The refusal never consumed the queued name, so it is dropped before the next case.
        dialogs.fileNames.clear();
    }
}

TEST_F(FilesTest, CancelledSaveSaysNoFileAndForgetsTheDirectory) {
    // No file name is queued, so the scripted save dialog returns nothing, the same as a cancel.
    Access::code(*window) = makeCode(0x1000);
    trigger("actionCODE_CONST_DATA");
    expectOnlyBox(Kind::Warning, "Output File", "No file can be created!");
    EXPECT_EQ(Access::directory(*window, vz::app::KbxExportDir), "");

    dialogs.calls.clear();
    trigger("actionCODE_CONST_DATA");
    // fileDialogDirs was not cleared, so index 1 is the second dialog; with no remembered
    // directory it opens in the working directory.
    EXPECT_EQ(dialogs.fileDialogDirs.value(1), QDir::currentPath()) << "the next dialog starts in the working dir";
}

TEST_F(FilesTest, FailedWriteKeepsThePreviousFileAndIsNotReportedAsSaved) {
    // 0x8000 bytes of code make a package larger than the 4096-byte limit set below, so the write
    // fails partway through.
    Access::code(*window) = makeCode(0x8000);
    writeFile(path("keep.KBX"), "the user's earlier package");
    withFileSizeLimit(4096, [&] { exportKbx("keep.KBX"); });
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, Kind::Warning);
    EXPECT_EQ(shown[0].title, "Output File");
    EXPECT_NE(shown[0].text, "File is saved!");
    EXPECT_EQ(readFile(path("keep.KBX")), "the user's earlier package");
    // QStringList::filter matches substrings, so a leftover temporary file whose name contains
    // keep.KBX would raise the count above one.
    EXPECT_EQ(QDir(workDir()).entryList(QDir::Files | QDir::Hidden).filter("keep.KBX").size(), 1)
        << "no temporary file is left behind";

    dialogs.calls.clear();
    // The directory does not exist, so opening fails and the error is the open message, not the
    // write message.
    dialogs.fileNames.push_back(path("no/such/dir/x.KBX"));
    trigger("actionCODE_CONST_DATA");
    expectOnlyBox(Kind::Warning, "Output File", "An error when opening file!");
}

TEST_F(FilesTest, ReadOnlyTargetIsRefusedAndAWritableOneKeepsItsMode) {
    Access::code(*window) = makeCode(0x1000);
    struct Case {
        QFileDevice::Permissions mode;
        bool saved;
    };
    // The first mode leaves the target read-only and expects a refusal. The second lets the owner
    // write and expects a save.
    const Case cases[] = {
        {QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther, false},
        {QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        writeFile(path("target.KBX"), "the user's earlier package");
        ASSERT_TRUE(QFile::setPermissions(path("target.KBX"), c.mode));
        dialogs.calls.clear();
        const QByteArray written = exportKbx("target.KBX");
        if (c.saved) {
            expectOnlyBox(Kind::Information, "Output File", "File is saved!");
            EXPECT_TRUE(written.startsWith("KBO\x12"));
        } else {
            expectOnlyBox(Kind::Warning, "Output File", "An error when opening file!");
            EXPECT_EQ(written, "the user's earlier package");
        }
        // The mask keeps Qt's owner, group and other bits (0x7000, 0x0070, 0x0007) and drops the
        // 0x0700 User bits, which describe the current user rather than the file's mode; the
        // export must keep the mode it found.
        EXPECT_EQ(QFile::permissions(path("target.KBX")) & 0x7077, c.mode);
        // Owner write access is given back before removal, so each case starts with no target
        // file.
        QFile::setPermissions(path("target.KBX"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::remove(path("target.KBX"));
    }
}

// ---- upgrade package import ----------------------------------------------------------------

TEST_F(FilesTest, ImportReadsBackWhatTheExportWrote) {
    loadThreeAreas();
    // Copies of the areas are taken before the export so that the import can be compared against
    // them.
    const auto code = Access::code(*window);
    const auto constArea = Access::constArea(*window);
    const auto config = Access::configArea(*window);
    exportKbx("round.KBX");
    dialogs.calls.clear();
    dialogs.fileDialogFilters.clear();
    g_encryptBusy = true;

    importKbx(path("round.KBX"));
    ASSERT_EQ(boxes().size(), 1u) << "only the question, not " << boxes().back().text.toStdString();
    EXPECT_EQ(boxes()[0].kind, Kind::Question);
    EXPECT_EQ(boxes()[0].title, "Import KBX file");
    EXPECT_EQ(boxes()[0].text, "All data will be replaced, really do?");
    EXPECT_EQ(dialogs.fileDialogFilters.value(0), "KBX(*.kbx)");
    EXPECT_EQ(Access::directory(*window, vz::app::KbxImportDir), workDir());

    EXPECT_EQ(Access::code(*window).Data, code.Data);
    EXPECT_EQ(Access::code(*window).Length, 0x3000u);
    EXPECT_EQ(Access::code(*window).Crc, code.Crc);
    EXPECT_EQ(Access::constArea(*window).Data, constArea.Data);
    EXPECT_EQ(Access::constArea(*window).AddrOffset, 0x10000u);
    EXPECT_EQ(Access::configArea(*window).Data, config.Data);
    EXPECT_EQ(Access::configArea(*window).AddrOffset, 0x20000u);
    // The code size label has a 0x prefix, while the Const and Config size labels and offset
    // fields show bare hex.
    EXPECT_EQ(find<QLabel>("m_codeSizeLabel")->text(), "0x3000");
    EXPECT_EQ(find<QLabel>("m_codeCrcLabel")->text(), QString::asprintf("0x%X", unsigned(code.Crc)));
    EXPECT_EQ(find<QLabel>("label_ConstFileSize")->text(), "1000");
    EXPECT_EQ(find<QLineEdit>("m_constOffsetAddrLineEdit")->text(), "10000");
    EXPECT_EQ(find<QLabel>("label_ConfigFileSize")->text(), "2000");
    EXPECT_EQ(find<QLineEdit>("m_configOffsetAddrLineEdit")->text(), "20000");
    EXPECT_TRUE(find<QPushButton>("m_encryptPushButton")->isEnabled());
    EXPECT_FALSE(g_encryptBusy);
    EXPECT_TRUE(find<QAction>("actionCODE_CONST_DATA")->isEnabled());

    dialogs.calls.clear();
    // Exporting the imported areas must give the same file, so the round trip loses nothing that
    // the package holds.
    EXPECT_EQ(exportKbx("again.KBX"), readFile(path("round.KBX"))) << "the imported areas export the same file";
}

namespace {

/// Every field of an imported area against the same area loaded from its file. The Code Length
/// is the one documented difference: a load keeps the size word, an import the plain length.
void expectSameCode(const vz::image::CodeArea& imported, const vz::image::CodeArea& loaded) {
    EXPECT_EQ(imported.Id, loaded.Id);
    EXPECT_EQ(imported.Data, loaded.Data);
    EXPECT_EQ(imported.Length, loaded.length24());
    EXPECT_EQ(imported.Crc, loaded.Crc);
    EXPECT_EQ(imported.FastLength, loaded.FastLength);
    EXPECT_EQ(imported.FastCrc, loaded.FastCrc);
    EXPECT_EQ(imported.AddrOffset, loaded.AddrOffset);
    EXPECT_EQ(imported.ConstAreaOffset, loaded.ConstAreaOffset);
    EXPECT_EQ(imported.ConfigAreaOffset, loaded.ConfigAreaOffset);
}

// Data areas are compared field by field with no exception, unlike the Code's length.
void expectSameArea(const vz::image::DataArea& imported, const vz::image::DataArea& loaded) {
    EXPECT_EQ(imported.Id, loaded.Id);
    EXPECT_EQ(imported.Length, loaded.Length);
    EXPECT_EQ(imported.AddrOffset, loaded.AddrOffset);
    EXPECT_EQ(imported.Data, loaded.Data);
    EXPECT_EQ(imported.Crc, loaded.Crc);
}

} // namespace

TEST_F(FilesTest, LoadExportImportGivesTheLoadedAreasForEveryFastCrcWindow) {
    QByteArray code(0x12000, '\0');
    for (qsizetype i = 0; i < code.size(); ++i)
        code[i] = char((i * 7) ^ (i >> 8));
    // The header asks for Const at 0x20000 and Config at 0x30000. The Const and Config files are
    // written from areas made at offset 0, since only their bytes go to disk.
    vz::image::writeLe32(reinterpret_cast<std::uint8_t*>(code.data()) + vz::image::header::CONSTDATA, 0x20000);
    vz::image::writeLe32(reinterpret_cast<std::uint8_t*>(code.data()) + vz::image::header::CONFIGDATA, 0x30000);
    code[vz::image::header::EncryptMark] = 0;
    writeFile(path("code.bin"), code);
    writeFile(path("const.bin"), bytesOf(makeDataArea(0x1000, 0, 3).Data));
    writeFile(path("config.bin"), bytesOf(makeDataArea(0x2000, 0, 4).Data));

    const std::pair<const char*, const char*> loads[] = {{"m_codeFileOpenPushButton", "code.bin"},
                                                         {"m_constFileOpenPushButton", "const.bin"},
                                                         {"m_configFileOpenPushButton", "config.bin"}};
    // All three files are loaded again for each window choice, so every pass starts from freshly
    // loaded areas.
    for (const char* fastWindow : {"All", "4KB", "32KB", "64KB"}) {
        SCOPED_TRACE(fastWindow);
        for (const auto& [button, file] : loads) {
            dialogs.fileNames.push_back(path(file));
            auto* open = find<QPushButton>(button);
            // The button is enabled as the user would find it, since the test skips whatever
            // normally enables it.
            open->setEnabled(true);
            open->click();
        }
        find<QComboBox>("FastCRC_ComboBox")->setCurrentText(fastWindow);
        const auto loadedCode = Access::code(*window);
        const auto loadedConst = Access::constArea(*window);
        const auto loadedConfig = Access::configArea(*window);
        // The choice is made after loading, and the Code's FastLength must already follow it:
        // fastCrcWindowLength of the selected index and the 0x12000 code length.
        ASSERT_EQ(loadedCode.FastLength,
                  vz::image::fastCrcWindowLength(find<QComboBox>("FastCRC_ComboBox")->currentIndex(), 0x12000));
        // Config present shows that the loader placed the config file where the Code's header
        // asked.
        ASSERT_TRUE(loadedConfig.present());

        exportKbx("round.KBX");
        dialogs.calls.clear();
        importKbx(path("round.KBX"));
        EXPECT_EQ(boxes().size(), 1u) << "only the question";
        expectSameCode(Access::code(*window), loadedCode);
        expectSameArea(Access::constArea(*window), loadedConst);
        expectSameArea(Access::configArea(*window), loadedConfig);
    }
}

TEST_F(FilesTest, BlockFailingItsCrcCheckIsEmptiedAndNamedInABox) {
    struct Case {
        const char* name;
        const char* text;
        bool codeStays;
        bool constStays;
    };
    // The import stops at the first block that fails: a bad Code leaves nothing loaded, a bad
    // Const keeps only the Code, and a bad Config keeps Code and Const. Config is the last block,
    // so it is absent in every case.
    const Case cases[] = {
        {"Code", "The Code block failed its CRC check and was not loaded.", false, false},
        {"Const", "The Const block failed its CRC check and was not loaded.", true, false},
        {"Config", "The Config block failed its CRC check and was not loaded.", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadThreeAreas();
        const QString failing = c.name;
        if (failing == "Code")
            Access::code(*window).Data[0x100] ^= 0xFF;
        else
            (failing == "Const" ? Access::constArea(*window) : Access::configArea(*window)).Data[4] ^= 1;
        exportKbx("damaged.KBX");
        dialogs.calls.clear();

        importKbx(path("damaged.KBX"));
        // The poll is run so that the export action's enabled state reflects the areas left after
        // the failed import.
        window->timerUpDate();
        const auto shown = boxes();
        // The first box is the replace question; the second names the failing block.
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1].kind, Kind::Warning);
        EXPECT_EQ(shown[1].title, "Import KBX file");
        EXPECT_EQ(shown[1].text, c.text);
        EXPECT_EQ(Access::code(*window).loaded(), c.codeStays);
        EXPECT_EQ(Access::constArea(*window).present(), c.constStays);
        EXPECT_FALSE(Access::configArea(*window).present());
        EXPECT_EQ(find<QAction>("actionCODE")->isEnabled(), c.codeStays) << "nothing that failed can be exported";
        EXPECT_EQ(find<QLabel>("m_codeSizeLabel")->text().isEmpty(), !c.codeStays);
        EXPECT_EQ(find<QLabel>("label_ConstFileSize")->text().isEmpty(), !c.constStays);
        EXPECT_TRUE(find<QLabel>("label_ConfigFileSize")->text().isEmpty());
    }
}

TEST_F(FilesTest, NoKeepsTheAreasYesThenCancelEmptiesThem) {
    loadThreeAreas();
    // A "no" to the replace question keeps every area and opens no file dialog.
    dialogs.answers.push_back(false);
    trigger("actionKbxImport");
    EXPECT_TRUE(Access::code(*window).loaded());
    EXPECT_TRUE(Access::constArea(*window).present());
    EXPECT_EQ(dialogs.fileDialogDirs.size(), 0);

    dialogs.answers.push_back(true);
    trigger("actionKbxImport");
    // A "yes" with no queued name cancels the open dialog, yet the areas are already gone: they
    // are cleared once the user confirms, before any file is read.
    EXPECT_EQ(dialogs.fileDialogDirs.size(), 1);
    EXPECT_FALSE(anyArea());
}

TEST_F(FilesTest, EncryptedCodeLeavesTheEncryptButtonDisabled) {
    auto code = makeCode(0x1000);
    // Byte 255 is changed, which makes this Code encrypted as the test's name says. Crc is
    // recomputed and copied into the header word at 188, so the Code block still passes its CRC
    // check.
    code.Data[255] = 0x55;
    code.Crc = vz::image::codeImageCrc(code.Data, 0x1000);
    vz::image::writeLe32(&code.Data[188], code.Crc);
    Access::code(*window) = code;
    exportKbx("enc.KBX");
    find<QPushButton>("m_encryptPushButton")->setEnabled(true);
    g_encryptBusy = true;
    importKbx(path("enc.KBX"));
    EXPECT_EQ(Access::code(*window).Data, code.Data);
    EXPECT_FALSE(find<QPushButton>("m_encryptPushButton")->isEnabled());
    EXPECT_TRUE(g_encryptBusy) << "only a plain Code clears the flag";
    // g_encryptBusy is global, so it is reset here to keep later tests from seeing it set.
    g_encryptBusy = false;
}

TEST_F(FilesTest, WrongUnlockDataIsRefusedWithABox) {
    Access::code(*window) = makeCode(0x1000);
    QByteArray file = exportKbx("bad.KBX");
    // 5 + 8 + 9 + 6 = 28, that is, 15 bytes into the block that starts at offset 13.
    file[5 + 8 + 9 + 6] = char(file[5 + 8 + 9 + 6] ^ 0x40); // inside the scrambled signature
    writeFile(path("bad.KBX"), file);
    dialogs.calls.clear();
    importKbx(path("bad.KBX"));
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].kind, Kind::Warning);
    EXPECT_EQ(shown[1].title, "Error");
    EXPECT_EQ(shown[1].text, "KBX文件非法, Unlock.FHD数据错误！");
    EXPECT_FALSE(anyArea());
}

TEST_F(FilesTest, BadFilesEndQuietlyOrWithTheirBox) {
    Access::code(*window) = makeCode(0x1000);
    const QByteArray good = exportKbx("good.KBX");
    QByteArray elevenBlocks = good;
    // The BlkCount byte claims 11 blocks, while the file holds three.
    elevenBlocks[4] = 11;
    QByteArray hostileLength = good;
    const qsizetype codeBlock = 5 + 8 + 5 + 1972;
    hostileLength[codeBlock + 1] = char(0xFF); // Code block Len far beyond the file
    // With a 0x1000-byte Code the Len word was 0x1004. Its lowest and highest bytes now give
    // 0x7F0010FF.
    hostileLength[codeBlock + 4] = char(0x7F);
    QByteArray random(5000, '\0');
    for (qsizetype i = 0; i < random.size(); ++i)
        random[i] = char((i * 2654435761u) >> 13);

    struct Case {
        const char* name;
        QByteArray bytes;
        const char* box; // nullptr: a trace only
    };
    const Case cases[] = {
        {"BlkCount 11", elevenBlocks, nullptr},
        {"truncated", good.left(good.size() - 300), nullptr},
        {"hostile Len", hostileLength, nullptr},
        {"random bytes", random, nullptr},
        {"head only", good.left(3), nullptr},
        {"oversized", QByteArray(0x1000001, 'K'), "File size is not right! (> 16M)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path("in.KBX"), c.bytes);
        // The areas are reloaded before each import, so an empty result shows that this import
        // cleared them.
        loadThreeAreas();
        dialogs.calls.clear();
        importKbx(path("in.KBX"));
        const auto shown = boxes();
        // Cases without a box show only the replace question; the oversized file adds an "Open
        // File" box.
        ASSERT_EQ(shown.size(), c.box ? 2u : 1u);
        if (c.box) {
            EXPECT_EQ(shown[1].title, "Open File");
            EXPECT_EQ(shown[1].text, c.box);
        }
        EXPECT_FALSE(anyArea());
        EXPECT_EQ(readFile(path("in.KBX")), c.bytes) << "the reader never changes the file";
    }
    dialogs.calls.clear();
    // A file that does not exist gets the open-error box after the question.
    importKbx(path("absent.KBX"));
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[1].title, "Open File");
    EXPECT_EQ(boxes()[1].text, "An error when opening file!");
}

// ---- flash bin and HEX ---------------------------------------------------------------------

TEST_F(FilesTest, FlashBinHasErasedGapsAndSaysSaved) {
    // The Code expects its Const at 0x10000, and the Const is placed there.
    Access::code(*window) = makeCode(0x3000, 0x10000);
    Access::constArea(*window) = makeDataArea(0x1000, 0x10000);
    dialogs.fileNames.push_back(path("flash.bin"));
    trigger("actionExport_Flash_Bin");
    expectOnlyBox(Kind::Information, "Output File", "File is saved!");
    EXPECT_EQ(dialogs.fileDialogFilters.value(0), "Bin File(*.bin)");
    EXPECT_EQ(dialogs.fileDialogDirs.value(0), QDir::currentPath());
    const QByteArray image = readFile(path("flash.bin"));
    // The image ends where the Const does, at 0x10000 + 0x1000 = 0x11000 bytes.
    ASSERT_EQ(image.size(), 0x11000);
    EXPECT_EQ(image.left(0x3000), bytesOf(Access::code(*window).Data));
    // From the end of the Code at 0x3000 up to the Const at 0x10000 lie 0xD000 bytes, filled with
    // 0xFF.
    EXPECT_EQ(image.mid(0x3000, 0xD000), QByteArray(0xD000, char(0xFF)));
    EXPECT_EQ(image.mid(0x10000), bytesOf(Access::constArea(*window).Data));
}

TEST_F(FilesTest, FlashBinRefusalAndCancel) {
    setCapacityIndex(0); // 128KB
    // 200 KB of code does not fit the 128KB chip, so the export is refused before any file dialog.
    Access::code(*window) = makeCode(200 * 1024);
    dialogs.fileNames.push_back(path("big.bin"));
    trigger("actionExport_Flash_Bin");
    expectOnlyBox(Kind::Critical, "Error", "Code数据总大小超过了SpiFlash容量的大小!");
    EXPECT_FALSE(QFile::exists(path("big.bin")));

    // With index 4 the size check passes, and the empty name queue then makes the dialog act as a
    // cancel.
    setCapacityIndex(4);
    dialogs.calls.clear();
    dialogs.fileNames.clear();
    trigger("actionExport_Flash_Bin");
    expectOnlyBox(Kind::Warning, "Output File", "No file can be created!");
}

TEST_F(FilesTest, FlashHexWritesTheRecordsWithoutABox) {
    loadThreeAreas();
    dialogs.fileNames.push_back(path("flash.HEX"));
    trigger("actionExport_Flash_Hex");
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(dialogs.fileDialogFilters.value(0), "hex 386 File(*.HEX)");
    std::string expected;
    // The expected text comes from calling writeFlashHex directly. Its sink appends each piece and
    // returns true so writing goes on, and the exported file must match this text exactly.
    ASSERT_TRUE(vz::formats::writeFlashHex(Access::code(*window), Access::constArea(*window),
                                           Access::configArea(*window), [&](std::string_view piece) {
                                               expected.append(piece);
                                               return true;
                                           }));
    const QByteArray text = readFile(path("flash.HEX"));
    EXPECT_EQ(text.toStdString(), expected);
    EXPECT_TRUE(text.startsWith(":020000040000FA\r\n"));
    // Lines end in CRLF, and the file ends with the Intel HEX end-of-file record.
    EXPECT_TRUE(text.endsWith(":00000001FF\r\n"));
}

TEST_F(FilesTest, FlashHexLayoutFailureLeavesTheChosenFileAlone) {
    Access::constArea(*window) = makeDataArea(0x1000, 0);
    writeFile(path("old.HEX"), ":00000001FF\r\n");
    dialogs.fileNames.push_back(path("old.HEX"));
    dialogs.fileNames.push_back(path("new.HEX"));
    // Each trigger uses one queued name, so the second export chooses new.HEX.
    trigger("actionExport_Flash_Hex");
    trigger("actionExport_Flash_Hex");
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[0].text, "Const在Flash中的偏移地址不能为0!");
    EXPECT_EQ(readFile(path("old.HEX")), ":00000001FF\r\n");
    // The layout refusal leaves old.HEX with its old text and never creates new.HEX.
    EXPECT_FALSE(QFile::exists(path("new.HEX"))) << "no empty file is left behind";

    dialogs.calls.clear();
    trigger("actionExport_Flash_Hex"); // cancelled
    // Here the cancel gets the open-error box, not the layout box, so this export asks for the
    // file before it checks the layout.
    expectOnlyBox(Kind::Warning, "Output File", "An error when opening file!");
}

// ---- code bin ------------------------------------------------------------------------------

TEST_F(FilesTest, CodeBinIsTheCodeWithItsWrittenHeader) {
    Access::code(*window) = makeCode(0x3000);
    dialogs.fileNames.push_back(path("code.bin"));
    trigger("actionCODE");
    expectOnlyBox(Kind::Information, "Output File", "File is saved!");
    EXPECT_EQ(dialogs.fileDialogFilters.value(0), "Bin File(*.bin)");
    const QByteArray file = readFile(path("code.bin"));
    // The file is the Code's Data exactly, header words included.
    EXPECT_EQ(file, bytesOf(Access::code(*window).Data));
    // Offset 164 holds makeSizeWord of the length, and offset 188 holds the Crc.
    EXPECT_EQ(le32(file, 164), vz::image::makeSizeWord(0x3000));
    EXPECT_EQ(le32(file, 188), Access::code(*window).Crc);
    EXPECT_EQ(Access::directory(*window, vz::app::CodeBinDir), workDir());
}

TEST_F(FilesTest, CodeBinRefusals) {
    // No Code is loaded, so the export stops at the warning box.
    trigger("actionCODE");
    expectOnlyBox(Kind::Warning, "Waring!!", "Please Input Code!");

    setCapacityIndex(0);
    Access::code(*window) = makeCode(200 * 1024);
    dialogs.calls.clear();
    trigger("actionCODE");
    expectOnlyBox(
        Kind::Critical, "Error",
        "The total size of the ‘CODE’ exceeds the capacity of SPI Flash\nCODE数据总大小超过了SPIFlash容量的大小。");

    setCapacityIndex(4);
    dialogs.calls.clear();
    // A remembered directory that does not exist is replaced by the working directory and then
    // forgotten after the cancel.
    Access::setDirectory(*window, vz::app::CodeBinDir, path("gone"));
    trigger("actionCODE");
    expectOnlyBox(Kind::Warning, "Output File", "No file can be created!");
    EXPECT_EQ(dialogs.fileDialogDirs.value(0), QDir::currentPath()) << "a missing directory becomes the working dir";
    EXPECT_EQ(Access::directory(*window, vz::app::CodeBinDir), "");
}
