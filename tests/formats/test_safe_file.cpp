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
        m_dir = fs::temp_directory_path() / ("vz_safe_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    std::size_t entries() const { return std::size_t(std::distance(fs::directory_iterator(m_dir), {})); }

    fs::path m_dir;
};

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
        EXPECT_EQ(read(target), "previous");
        EXPECT_TRUE(fs::exists(writer.temporaryPath()));
        EXPECT_EQ(writer.temporaryPath().parent_path(), target.parent_path()) << "beside the target";
    } // abandoned: no commit
    EXPECT_EQ(read(target), "previous");
    EXPECT_EQ(entries(), 1u);
}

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
    // A file size limit makes the real write fail the way a full disk does.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::vector<std::uint8_t> bytes(64 * 1024, 0xAB);
    const Status status = writeFileSafely(target, bytes);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.error(), messages::kWriteError);
    EXPECT_EQ(read(target), "previous");
    EXPECT_EQ(entries(), 1u) << "the temporary file is removed";
}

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
