#pragma once
// A scripted front end for download jobs and a listener that records what an exchange reports.

#include "program/code_key.h"
#include "program/download_job.h"
#include "program/exchange_listener.h"
#include "program/otp_job.h"
#include "program/user_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace vz::program::testing {

/// What both scripted front ends share: boxes and log texts recorded, the key entry as a text.
template <typename FrontEnd>
class ScriptedEntries : public FrontEnd {
public:
    std::string keyText;            ///< what the key entry holds
    std::vector<std::string> boxes; ///< "C|title|text" or "W|title|text"
    std::vector<std::string> logTexts;
    int keyReads = 0;

    void box(JobFrontEnd::Box kind, const std::string& title, const std::string& text) override {
        boxes.push_back(std::string(kind == JobFrontEnd::Box::Critical ? "C|" : "W|") + title + "|" + text);
    }
    void logText(const std::string& text) override { logTexts.push_back(text); }

protected:
    /// Reads the key entry as the window does: a refusal with a message shows its box.
    std::optional<CodeKey> readKey() {
        ++keyReads;
        return acceptKey(readCodeKey(keyText), *this);
    }
};

/// A download's front end: an accepted key fills `record`.
class ScriptedFrontEnd final : public ScriptedEntries<JobFrontEnd> {
public:
    explicit ScriptedFrontEnd(KeyRecord& record) : m_record(record) {}

    bool codeKey() override {
        const auto key = readKey();
        if (!key)
            return false;
        OtpValues otp;
        storeCodeKey(*key, otp, m_record);
        return true;
    }

private:
    KeyRecord& m_record;
};

/// The OTP download's front end: the key and typed user data entries as texts, read into `otp`
/// as the window reads them into its OtpVal.
class ScriptedOtpFrontEnd final : public ScriptedEntries<OtpFrontEnd> {
public:
    explicit ScriptedOtpFrontEnd(OtpValues& otp) : m_otp(otp) {}

    std::string typedText = "11-22-33-44-55-66-77-88"; ///< the entry's initial text
    int userDataReads = 0;

    bool codeKey() override {
        const auto key = readKey();
        if (!key)
            return false;
        KeyRecord record;
        storeCodeKey(*key, m_otp, record);
        return true;
    }
    bool inputUserData() override {
        ++userDataReads;
        const Status typed = readTypedUserData(typedText, m_otp.user);
        if (!typed && !typed.error().empty())
            boxes.push_back("W|" + std::string(kUserDataTitle) + "|" + typed.error());
        return typed.ok();
    }

private:
    OtpValues& m_otp;
};

/// Every call as one string: "L:line", "W:warning", "C" (log cleared), "P:value".
class RecordingListener : public ExchangeListener {
public:
    std::vector<std::string> events;
    void line(std::string_view text) override { events.push_back("L:" + std::string(text)); }
    void warning(std::string_view text) override { events.push_back("W:" + std::string(text)); }
    void clearLog() override { events.push_back("C"); }
    void progress(int value) override { events.push_back("P:" + std::to_string(value)); }

    bool has(const std::string& event) const {
        for (const auto& e : events)
            if (e == event)
                return true;
        return false;
    }
    bool mentions(const std::string& part) const {
        for (const auto& e : events)
            if (e.find(part) != std::string::npos)
                return true;
        return false;
    }
    /// Events after the last "C".
    std::vector<std::string> afterClear() const {
        std::vector<std::string> out;
        for (const auto& e : events) {
            if (e == "C")
                out.clear();
            else
                out.push_back(e);
        }
        return out;
    }
};

/// A fresh directory for loader files, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        m_path = std::filesystem::temp_directory_path() /
                 ("vz-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(m_path);
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }
    void write(const std::string& name, std::size_t size, std::uint8_t fill = 0x5A) const {
        std::ofstream out(m_path / name, std::ios::binary);
        const std::string bytes(size, char(fill));
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }

private:
    std::filesystem::path m_path;
};

} // namespace vz::program::testing
