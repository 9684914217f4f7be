/*
 * Tests the write path that goes through a temporary file placed beside the target and touches the
 * target only on commit, together with readWholeFile and its size limit. The fixture gives each
 * test an empty directory under the system temp path and removes it afterwards. entries() counts
 * what is left in that directory, so each test can show that no temporary remains. The cases cover
 * replacement, abandoning a writer, writing through a symlink, failing opens and writes, keeping
 * permission bits, refusing read-only targets, and writing in place when no temporary name can be
 * made.
 */
#include "formats/file_messages.h"
#include "formats/safe_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>

namespace vz::formats {
namespace {

namespace fs = std::filesystem;

class SafeFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name in the directory name keep concurrent runs and separate
        // tests from sharing files.
        m_dir = fs::temp_directory_path() / ("vz_safe_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything a crashed earlier run left behind, so the entry counts start from zero.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        // Returns the whole file as raw bytes, or an empty string when the file cannot be opened.
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Truncates or creates the file; the temporary stream is flushed and closed at the end of the
    // statement.
    static void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    /// 64 KiB written under a 4 KiB file size limit, which makes the write fail as a full disk does.
    static Status writeUnderFileSizeLimit(const fs::path& target) {
        struct rlimit saved {};
        getrlimit(RLIMIT_FSIZE, &saved);
        // SIGXFSZ is ignored so that crossing the size limit makes the write return an error
        // instead of ending the test process.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        // Only the soft limit is lowered, which lets the original limit be restored afterwards.
        small.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
        const Status status = writeFileSafely(target, std::vector<std::uint8_t>(64 * 1024, 0xAB));
        // The limit and the handler are restored before returning, so later tests can write files
        // of any size.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
        return status;
    }
    std::size_t entries() const { return std::size_t(std::distance(fs::directory_iterator(m_dir), {})); }

    fs::path m_dir;
};

// The old contents are longer than the new ones, so a leftover tail would show up, and a count of
// one entry shows the temporary is gone.
TEST_F(SafeFile, ReplacesThePreviousFileAndLeavesNoTemporary) {
    const auto target = m_dir / "out.bin";
    put(target, "old contents that are longer");
    const std::vector<std::uint8_t> bytes = {1, 2, 3};
    ASSERT_TRUE(writeFileSafely(target, bytes));
    EXPECT_EQ(read(target), std::string("\1\2\3"));
    EXPECT_EQ(entries(), 1u);
}

TEST_F(SafeFile, NothingIsWrittenUntilCommit) {
    const auto target = m_dir / "out.hex";
    put(target, "previous");
    {
        SafeFileWriter writer(target);
        ASSERT_TRUE(writer.open());
        ASSERT_TRUE(writer.write(std::string_view("new")));
        // Until commit, only the temporary holds the new bytes and the target still reads as
        // before.
        EXPECT_EQ(read(target), "previous");
        EXPECT_TRUE(fs::exists(writer.temporaryPath()));
        EXPECT_EQ(writer.temporaryPath().parent_path(), target.parent_path()) << "beside the target";
    } // abandoned: no commit
    // Destroying the writer without committing keeps the old contents and removes the temporary.
    EXPECT_EQ(read(target), "previous");
    EXPECT_EQ(entries(), 1u);
}

// Writing to a symlink replaces the contents of the file it points to and keeps the link itself;
// the two entries are the file and the link.
TEST_F(SafeFile, ALinkIsWrittenThroughAndStaysALink) {
    const auto real = m_dir / "real.bin";
    const auto link = m_dir / "link.bin";
    put(real, "old");
    fs::create_symlink(real, link);
    const std::vector<std::uint8_t> bytes = {'n', 'e', 'w'};
    ASSERT_TRUE(writeFileSafely(link, bytes));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read(real), "new");
    EXPECT_EQ(entries(), 2u);
}

// Both a missing parent directory and a target that is a directory give kOpenError, and the
// directory survives as the only entry.
TEST_F(SafeFile, OpenFailuresAreReportedAndTouchNothing) {
    const std::vector<std::uint8_t> bytes = {1};
    const Status noDir = writeFileSafely(m_dir / "missing" / "out.bin", bytes);
    EXPECT_EQ(noDir.error(), messages::kOpenError);
    fs::create_directory(m_dir / "adir");
    const Status isDir = writeFileSafely(m_dir / "adir", bytes);
    EXPECT_EQ(isDir.error(), messages::kOpenError);
    EXPECT_TRUE(fs::is_directory(m_dir / "adir"));
    EXPECT_EQ(entries(), 1u);
}

TEST_F(SafeFile, FailedWriteKeepsThePreviousFile) {
    const auto target = m_dir / "big.bin";
    put(target, "previous");
    // 64 KiB against a 4 KiB limit makes the write fail partway through.
    const Status status = writeUnderFileSizeLimit(target);
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.error(), messages::kWriteError);
    EXPECT_EQ(read(target), "previous");
    // The failure is reported as kWriteError, the target keeps "previous", and nothing else is
    // left behind.
    EXPECT_EQ(entries(), 1u) << "the temporary file is removed";
}

// Masks the status down to permission bits so that modes compare directly.
fs::perms modeOf(const fs::path& path) {
    return fs::status(path).permissions() & fs::perms::mask;
}

TEST_F(SafeFile, TheReplacementKeepsThePermissionBitsOfTheTarget) {
    // The replacement must carry the target's exact mode, whether it is private, group-readable,
    // group-writable or executable.
    for (const fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0664), fs::perms(0755)}) {
        SCOPED_TRACE(int(mode));
        const auto target = m_dir / "kept.bin";
        put(target, "old");
        fs::permissions(target, mode);
        const std::vector<std::uint8_t> bytes = {'n', 'e', 'w'};
        ASSERT_TRUE(writeFileSafely(target, bytes));
        EXPECT_EQ(read(target), "new");
        EXPECT_EQ(modeOf(target), mode);
        EXPECT_EQ(entries(), 1u);
    }
}

// The program may run as root (CI does), where the system would let it write anything: a file
// without the owner's write bit must be refused all the same.
TEST_F(SafeFile, ATargetWithoutWritePermissionIsRefusedAndKept) {
    // None of these modes has the owner write bit, so userMayWrite must refuse each one.
    for (const fs::perms mode : {fs::perms(0444), fs::perms(0400), fs::perms(0555), fs::perms(0000)}) {
        SCOPED_TRACE(int(mode));
        const auto target = m_dir / "readonly.bin";
        put(target, "the user's file");
        fs::permissions(target, mode);
        EXPECT_FALSE(userMayWrite(target));
        const std::vector<std::uint8_t> bytes = {1, 2, 3};
        const Status status = writeFileSafely(target, bytes);
        EXPECT_EQ(status.error(), messages::kOpenError);
        EXPECT_EQ(modeOf(target), mode);
        // Write permission is given back so the contents can be read and the file removed before
        // the next mode is tried.
        fs::permissions(target, fs::perms(0600));
        EXPECT_EQ(read(target), "the user's file");
        EXPECT_EQ(entries(), 1u) << "no temporary is left";
        fs::remove(target);
    }
}

TEST_F(SafeFile, WithoutRoomForATemporaryTheTargetIsWrittenInPlace) {
    // A temporary name is the target's name plus a suffix: beside a name near the system's limit
    // none can be made, whoever runs the test.
    const auto target = m_dir / (std::string(246, 'n') + ".bin");
    struct Case {
        const char* name;
        bool exists;
    };
    // The in-place path is run once over an existing file, whose 0640 mode must survive, and once
    // where the target does not exist yet.
    for (const Case& c : {Case{"existing file", true}, Case{"new file", false}}) {
        SCOPED_TRACE(c.name);
        // Removing the target first makes the new-file case start with no file present.
        fs::remove(target);
        if (c.exists) {
            put(target, "previous contents, longer than the new ones");
            fs::permissions(target, fs::perms(0640));
        }
        SafeFileWriter writer(target);
        ASSERT_TRUE(writer.open());
        // In-place mode is reported through writesInPlace and an empty temporaryPath.
        EXPECT_TRUE(writer.writesInPlace());
        EXPECT_TRUE(writer.temporaryPath().empty());
        ASSERT_TRUE(writer.write(std::string_view("new")));
        ASSERT_TRUE(writer.commit());
        // Reading back exactly "new" shows the longer previous contents were truncated.
        EXPECT_EQ(read(target), "new");
        if (c.exists) {
            EXPECT_EQ(modeOf(target), fs::perms(0640));
        }
        EXPECT_EQ(entries(), 1u);
    }

    // With the directory missing, even writing in place has nothing to open, so open reports
    // kOpenError.
    SafeFileWriter refused(m_dir / "missing" / (std::string(246, 'n') + ".bin"));
    EXPECT_EQ(refused.open().error(), messages::kOpenError) << "no directory, no file";
}

TEST_F(SafeFile, AWriteFailingInPlaceDoesNotClaimThePreviousFileIsKept) {
    const auto target = m_dir / (std::string(246, 'n') + ".bin");
    put(target, "previous");
    // When the write fails in place, the old bytes may already be overwritten, so the error is
    // kWriteErrorInPlace and not kWriteError.
    EXPECT_EQ(writeUnderFileSizeLimit(target).error(), messages::kWriteErrorInPlace);
}

// The limit is inclusive: 100 bytes with a limit of 100 are read, and a limit of 99 gives
// TooLarge. A missing path and a directory both give Open. An empty file is a success with no
// bytes.
TEST_F(SafeFile, ReadWholeFileHonoursTheLimit) {
    const auto path = m_dir / "in.kbx";
    put(path, std::string(100, 'x'));
    const FileRead ok = readWholeFile(path, 100);
    EXPECT_EQ(ok.failure, ReadFailure::None);
    EXPECT_EQ(ok.bytes.size(), 100u);
    EXPECT_EQ(readWholeFile(path, 99).failure, ReadFailure::TooLarge);
    EXPECT_EQ(readWholeFile(m_dir / "absent", 100).failure, ReadFailure::Open);
    EXPECT_EQ(readWholeFile(m_dir, 100).failure, ReadFailure::Open);
    put(path, "");
    const FileRead empty = readWholeFile(path, 100);
    EXPECT_EQ(empty.failure, ReadFailure::None);
    EXPECT_TRUE(empty.bytes.empty());
}

} // namespace
} // namespace vz::formats
