// "Keelson.ini": parsing and formatting, and the window's read at start and write at close.

#include "main_window_access.h"
#include "settings_file.h"
#include "window_fixture.h"

#include <QAction>
#include <QFile>

using Access = MainWindowTestAccess;
using vz::app::DirectorySlot;

namespace {

// An ASSERT inside a void helper returns only from the helper: a failed open or short write is
// recorded, but the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A file that cannot be opened reads as an empty array, so a missing file compares equal to empty
// content.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The first line, the family code, is skipped and the next seven fill the slots. CR LF and LF both
// end a line, and a last line without an end still counts. A leading UTF-8 byte-order mark is
// dropped, missing lines stay empty, and lines past the eighth are ignored.
TEST(SettingsParse, LinesTwoToEightAreTheDirectories) {
    struct Case {
        const char* name;
        std::string content;
        vz::app::DirectoryLines expected;
    } cases[] = {
        {"empty", "", {}},
        {"CR LF", "2\r\n/a\r\n/b\r\n/c\r\n/d\r\n/e\r\n/f\r\n/g\r\n", {"/a", "/b", "/c", "/d", "/e", "/f", "/g"}},
        {"LF and no final end", "7\n/a\n\n/c\n/d\n/e\n/f\n/g", {"/a", "", "/c", "/d", "/e", "/f", "/g"}},
        {"three lines", "255\r\n/code\r\n/const\r\n", {"/code", "/const", "", "", "", "", ""}},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "255\r\n/x\r\n",
         {"/x", "", "", "", "", "", ""}},
        {"more than eight lines", "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n", {"1", "2", "3", "4", "5", "6", "7"}},
        {"binary bytes kept as they are", std::string("0\n\x01\xFF\x80\0z\n", 8), {std::string("\x01\xFF\x80\0z", 5)}},
        {"a lone CR stays part of the line", "0\r\r\n/a\rb\n", {"/a\rb"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vz::app::parseSettings(c.content), c.expected) << c.name;
}

TEST(SettingsParse, OverlongLineReadsAsEmptyAndTheRestStaysInPlace) {
    const std::string longLine(vz::app::kSettingsLineLimit + 1, 'x');
    const auto lines = vz::app::parseSettings("0\n" + longLine + "\n/const\n");
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "/const");
    const auto noEnds = vz::app::parseSettings(std::string(1 << 20, 'y'));
    EXPECT_EQ(noEnds, vz::app::DirectoryLines{}) << "one endless line is line 1, the skipped family code";
}

// The output has eight lines, each ended by CR LF including the last: the family code, then the
// seven slots in order. An empty slot gives an empty line, and UTF-8 bytes pass through unchanged.
TEST(SettingsFormat, EightCrLfLinesWithTheFamilyCodeFirst) {
    const vz::app::DirectoryLines dirs = {"C:/work/fw", "", "/c", "/d", "/e", "/f", "/目录"};
    EXPECT_EQ(vz::app::formatSettings(2, dirs), "2\r\nC:/work/fw\r\n\r\n/c\r\n/d\r\n/e\r\n/f\r\n/目录\r\n");
}

// With no file, every slot holds the working directory and no family is chosen. Close therefore
// writes 255, then seven lines holding that path, each line ended by CR LF.
TEST_F(WindowTest, WithoutASettingsFileEveryDirectoryIsTheWorkingDirectoryAndCloseWritesEightLines) {
    makeWindow();
    for (int i = 0; i < vz::app::DirectoryCount; ++i)
        EXPECT_EQ(Access::directory(*window, DirectorySlot(i)), QDir::currentPath()) << i;
    closeWindow();
    const QByteArray written = readFile(QDir(workDir()).filePath("Keelson.ini"));
    const QByteArray cwd = QDir::currentPath().toUtf8();
    QByteArray expected = "255";
    for (int i = 0; i < 7; ++i)
        expected += "\r\n" + cwd;
    expected += "\r\n";
    EXPECT_EQ(written, expected);
}

// Slots that the file does not reach stay empty instead of taking the working directory.
TEST_F(WindowTest, AThreeLineFileGivesTheCodeAndConstDirectoriesAndEmptyOthers) {
    writeFile("Keelson.ini", "255\r\n/srv/code\r\n/srv/const\r\n");
    makeWindow();
    EXPECT_EQ(Access::directory(*window, vz::app::CodeDir), "/srv/code");
    EXPECT_EQ(Access::directory(*window, vz::app::ConstDir), "/srv/const");
    for (DirectorySlot slot :
         {vz::app::ConfigDir, vz::app::KbxImportDir, vz::app::KbxExportDir, vz::app::CodeBinDir, vz::app::UserFileDir})
        EXPECT_TRUE(Access::directory(*window, slot).isEmpty()) << slot;
}

// The file's 2 is ignored at start (255, Helix unchecked), but close writes Quartz's 1. Six slots
// come back from the file, and the seventh, UserFileDir, carries the new value.
TEST_F(WindowTest, TheFamilyCodeIsWrittenButNeverRestored) {
    writeFile("Keelson.ini", "2\r\n/a\r\n/b\r\n/c\r\n/d\r\n/e\r\n/f\r\n/g\r\n");
    makeWindow();
    EXPECT_EQ(Access::chipFamily(*window), 255u);
    EXPECT_FALSE(find<QAction>("actionHelix")->isChecked());
    find<QAction>("actionQuartz")->trigger();
    Access::setDirectory(*window, vz::app::UserFileDir, "/home/user/数据");
    closeWindow();
    EXPECT_EQ(readFile("Keelson.ini"), QByteArray("1\r\n/a\r\n/b\r\n/c\r\n/d\r\n/e\r\n/f\r\n/home/user/数据\r\n"));
}

// The file is looked up in the working directory when the window is built. Only the other
// directory's file is read and rewritten; the fixture's own file keeps its bytes, LF ends
// included.
TEST_F(WindowTest, AnotherWorkingDirectoryHasItsOwnSettingsFile) {
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    writeFile(QDir(other.path()).filePath("Keelson.ini"), "0\n/other/code\n");
    writeFile("Keelson.ini", "0\n/here/code\n");
    QDir::setCurrent(other.path());
    makeWindow();
    EXPECT_EQ(Access::directory(*window, vz::app::CodeDir), "/other/code");
    closeWindow();
    EXPECT_TRUE(readFile(QDir(other.path()).filePath("Keelson.ini")).startsWith("255\r\n/other/code\r\n"));
    EXPECT_EQ(readFile(QDir(workDir()).filePath("Keelson.ini")), QByteArray("0\n/here/code\n"));
}

TEST_F(WindowTest, HostileSettingsFilesNeitherCrashNorBlockTheStart) {
    const QByteArray hostile[] = {
        QByteArray(4 << 20, '\xFF'),                                // 4 MiB, no line end, invalid UTF-8
        QByteArray("0\n") + QByteArray(100000, 'a') + "\n/const\n", // a line longer than any path
        QByteArray("0\n\x00\x01\x02\n\xC3\x28\n", 9),               // binary and a broken UTF-8 sequence
    };
    for (const QByteArray& content : hostile) {
        writeFile("Keelson.ini", content);
        makeWindow();
        EXPECT_TRUE(Access::directory(*window, vz::app::CodeDir).size() < 64);
        window.reset(); // rewrites the file from what was read
        const QByteArray rewritten = readFile("Keelson.ini");
        EXPECT_TRUE(rewritten.startsWith("255\r\n"));
        EXPECT_EQ(rewritten.count("\r\n"), 8);
    }
}

TEST_F(WindowTest, AnUnwritableSettingsFileIsSkippedSilently) {
    ASSERT_TRUE(QDir(workDir()).mkdir("Keelson.ini")); // a directory where the file should be
    makeWindow();
    closeWindow();
    // The failed write raises no dialog and leaves the directory in place.
    EXPECT_TRUE(QFileInfo(QDir(workDir()).filePath("Keelson.ini")).isDir());
    EXPECT_TRUE(dialogs.calls.empty());
}

// A writable file is rewritten with the new code directory, and a read-only one is left untouched;
// either way its mode must be unchanged.
TEST_F(WindowTest, ClosingKeepsTheSettingsFileModeAndLeavesAReadOnlyOneAlone) {
    struct Case {
        QFileDevice::Permissions mode;
        bool rewritten;
    };
    const Case cases[] = {
        {QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup, true},
        {QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther, false},
    };
    const QString settings = QDir(workDir()).filePath("Keelson.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        writeFile(settings, "255\r\n/srv/code\r\n");
        ASSERT_TRUE(QFile::setPermissions(settings, c.mode));
        makeWindow();
        Access::setDirectory(*window, DirectorySlot::CodeDir, "/srv/other");
        closeWindow();
        EXPECT_EQ(readFile(settings).contains("/srv/other"), c.rewritten);
        // The mask 0x7077 keeps the owner, group and other bits and drops the 0x0700 user bits,
        // which Qt reports for the current user rather than from the stored mode.
        EXPECT_EQ(QFile::permissions(settings) & 0x7077, c.mode);
        QFile::setPermissions(settings, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}
