#pragma once
// A scratch directory with small area files, the command line run as a subprocess, and the
// window's core jobs run on the same files for the bytes to compare with.

#include "child_process.h"

#include "formats/file_messages.h"
#include "formats/fixtures.h"
#include "formats/safe_file.h"
#include "image/area_loading.h"
#include "image/fast_crc_window.h"
#include "image/file_source.h"
#include "image/layout.h"
#include "program/burner_exchange.h"
#include "program/code_key.h"
#include "program/download_job.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace vz::cli::testing {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

inline constexpr std::uint32_t kConstOffset = 0x20000;
inline constexpr std::uint32_t kConfigOffset = 0x30000;

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

/// The window's side of a core job: boxes and log texts kept, the key read from a text.
class RecordingFrontEnd final : public program::JobFrontEnd {
public:
    explicit RecordingFrontEnd(std::string key = {}) : m_key(std::move(key)) {}
    void box(Box, const std::string& title, const std::string& text) override { boxes.push_back(title + ": " + text); }
    void logText(const std::string& text) override { boxes.push_back(text); }
    bool codeKey() override {
        auto key = program::readCodeKey(m_key);
        if (!key)
            return false;
        program::OtpValues otp;
        program::storeCodeKey(*key, otp, keyRecord);
        return true;
    }
    program::KeyRecord keyRecord;
    std::vector<std::string> boxes;

private:
    std::string m_key;
};

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("vz-cli-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "rec");
        // A Code image whose header expects the Const and Config areas at their offsets.
        Bytes code = formats::testing::patternBytes(70000, 3);
        image::writeLe32(&code[image::header::CONSTDATA], kConstOffset);
        image::writeLe32(&code[image::header::CONFIGDATA], kConfigOffset);
        code[image::header::EncryptMark] = 0;
        write("code.bin", code);
        // Const and Config images carry their own CRC at bytes 4..7, as the import checks.
        write("const.bin", formats::testing::makeDataArea(8192, kConstOffset, 5).Data);
        write("config.bin", formats::testing::makeDataArea(4096, kConfigOffset, 9, image::kConfigId).Data);
        write("tiny.bin", Bytes(100, 0x11));
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    void write(const std::string& name, const Bytes& bytes) const {
        ASSERT_TRUE(formats::writeFileSafely(dir / name, bytes).ok());
    }

    Bytes read(const std::string& name) const { return formats::readWholeFile(dir / name, 64u << 20).bytes; }

    /// Starts the command line in the scratch directory with `arguments`.
    std::unique_ptr<ChildProcess> start(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), VZ_CLI_PATH);
        const fs::path previous = fs::current_path();
        fs::current_path(dir);
        auto child = std::make_unique<ChildProcess>(arguments);
        fs::current_path(previous);
        return child;
    }

    RunResult run(std::vector<std::string> arguments) const {
        auto child = start(std::move(arguments));
        RunResult result;
        result.exitCode = child->wait();
        result.out = child->stdoutText;
        result.err = child->stderrText;
        return result;
    }

    /// The areas as the window's file dialogs and fast-CRC box load them.
    struct WindowAreas {
        image::CodeArea code;
        image::DataArea constArea;
        image::DataArea config;
    };
    WindowAreas loadAsWindow(bool withConst, bool withConfig, int fastCrcIndex = 0) const {
        WindowAreas areas;
        image::StdioFileSource code(path("code.bin"));
        auto bytes = image::readCodeFile(code);
        EXPECT_TRUE(bytes.ok());
        EXPECT_TRUE(image::installCodeImage(areas.code, areas.constArea, areas.config, std::move(*bytes)).ok());
        if (withConst)
            loadData("const.bin", areas.constArea, image::kConstId);
        if (withConfig)
            loadData("config.bin", areas.config, image::kConfigId);
        EXPECT_TRUE(
            image::applyFastCrcWindow(areas.code, image::fastCrcWindowLength(fastCrcIndex, areas.code.length24()))
                .ok());
        return areas;
    }

    void loadData(const std::string& name, image::DataArea& area, std::uint8_t id) const {
        image::StdioFileSource source(path(name));
        auto image = image::readAreaFile(source);
        ASSERT_TRUE(image.ok());
        image::installAreaImage(area, id, std::move(*image));
    }

    static std::vector<nlohmann::json> jsonLines(const std::string& text) {
        std::vector<nlohmann::json> lines;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            lines.push_back(nlohmann::json::parse(text.substr(start, end - start)));
            start = end + 1;
        }
        return lines;
    }

    fs::path dir;
};

} // namespace vz::cli::testing
