// `otp`: the window's OTP download button without the window. The user data and the key are read
// by the same rules as the window's entries, the program package is built by the same core job,
// and it goes through the Ruz Iroziz by the same burner exchange.

#include "burner_run.h"
#include "choices.h"
#include "exit_codes.h"
#include "run_context.h"

#include "image/area_loading.h"
#include "image/file_source.h"
#include "program/code_key.h"
#include "program/otp_job.h"
#include "program/selection.h"
#include "program/user_data.h"

namespace vz::cli {

namespace {

using Box = program::JobFrontEnd::Box;

/// The job's front end: the reporter's boxes and log, the --key and --user-data options.
class OtpOptionsFrontEnd final : public program::OtpFrontEnd {
public:
    OtpOptionsFrontEnd(const Options& options, program::OtpValues& otp, Reporter& reporter)
        : m_options(options), m_otp(otp), m_reporter(reporter) {}

    void box(Box kind, const std::string& title, const std::string& text) override {
        m_reporter.box(kind, title, text);
    }
    void logText(const std::string& text) override { m_reporter.logText(text); }
    bool codeKey() override {
        const auto key = program::acceptKey(program::readCodeKey(m_options.key.value_or("")), m_reporter);
        if (!key)
            return false;
        program::KeyRecord unused;
        program::storeCodeKey(*key, m_otp, unused);
        keyId = key->keyId;
        return true;
    }
    bool inputUserData() override {
        const Status typed = program::readTypedUserData(m_options.userData.value_or(""), m_otp.user);
        if (!typed && !typed.error().empty())
            m_reporter.box(Box::Warning, program::kUserDataTitle, typed.error());
        return typed.ok();
    }

    std::optional<unsigned> keyId;

private:
    const Options& m_options;
    program::OtpValues& m_otp;
    Reporter& m_reporter;
};

/// Loads --user-file as the window's "open user file" does; 0 or the exit code.
int loadUserFile(const std::string& path, program::OtpValues& otp, Reporter& reporter) {
    image::StdioFileSource file(path);
    if (!file.isOpen()) {
        reporter.box(Box::Warning, program::kUserFileTitle, image::messages::kOpenFailed);
        return int(ExitCode::Refused);
    }
    const program::UserFileLoad load = program::loadUserDataFile(file, otp.user);
    switch (load.end) {
    case program::UserFileEnd::TooLarge:
    case program::UserFileEnd::ReadFailed:
        reporter.box(Box::Warning, program::kUserFileTitle, load.message);
        return int(ExitCode::Refused);
    case program::UserFileEnd::BadFormat: {
        const auto& lines = program::kUserFileFormatLines;
        reporter.logText(lines[0]);
        for (std::size_t i = 1; i < lines.size(); ++i)
            reporter.line(lines[i]);
        return int(ExitCode::Refused);
    }
    case program::UserFileEnd::Loaded:
        break;
    }
    reporter.line(program::kUserFileLoaded);
    return 0;
}

} // namespace

int runOtp(RunContext& context) {
    const Options& options = context.options;
    Reporter& reporter = context.reporter;
    const std::uint8_t mode = modeOf(options.mode, 0);
    context.record.mode = "M" + std::to_string(mode);
    if (options.family)
        context.record.family = *options.family; // accepted for every sending command; changes nothing here

    // The window offers the user-data source and the key entry only in the modes whose row
    // opens them.
    const program::ModeRow row = program::modeRow(mode);
    if (!row.userDataSource && (options.userData || options.userFile)) {
        reporter.problem("Mode M" + std::to_string(mode) + " burns no user data.");
        return int(ExitCode::Refused);
    }
    if (!row.codeKey && options.key) {
        reporter.problem("Mode M" + std::to_string(mode) + " takes no code key.");
        return int(ExitCode::Refused);
    }

    program::OtpValues otp;
    program::OtpJob job;
    job.mode = mode;
    job.userDataSource = int(program::UserDataSource::None);
    if (options.userData)
        job.userDataSource = int(program::UserDataSource::Typed);
    if (options.userFile) {
        if (int end = loadUserFile(*options.userFile, otp, reporter))
            return end;
        job.userDataSource = int(program::UserDataSource::File);
    }

    OtpOptionsFrontEnd frontEnd(options, otp, reporter);
    program::OtpPreparation prepared = program::prepareOtpDownload(job, otp, frontEnd);
    if (!prepared.kindByte)
        return int(ExitCode::Refused);
    context.record.packageLength = prepared.package.Length;
    // The package CRC covers the key; with the Key ID it would narrow the key down.
    if (!frontEnd.keyId)
        context.record.packageCrc = prepared.package.Crc;
    context.record.keyId = frontEnd.keyId;
    return runBurnerExchange(context, DongleKind::KeyBurner, program::otpProfile(*prepared.kindByte), prepared.package);
}

} // namespace vz::cli
