// `flash` and `check-board`: the package is prepared by the same core job as the window's
// download buttons, then sent through the Ridod Evozid Lite.

#include "area_inputs.h"
#include "burner_run.h"
#include "choices.h"
#include "exit_codes.h"
#include "run_areas.h"
#include "run_context.h"

#include "program/check_board_key.h"
#include "program/code_key.h"
#include "program/download_job.h"

namespace vz::cli {

namespace {

/// Reads a key text as the window's key entry does; an accepted key fills the records.
bool readKeyInto(const Result<program::CodeKey>& read, program::KeyRecord& record, Reporter& reporter) {
    // acceptKey reports a rejected key itself. On success storeCodeKey fills the KeyRecord; the
    // OTP values it also fills are a local scratch and are discarded.
    const auto key = program::acceptKey(read, reporter);
    if (!key)
        return false;
    program::OtpValues otp;
    program::storeCodeKey(*key, otp, record);
    return true;
}

bool anyAreaOption(const AreaOptions& areas) {
    // Only the file inputs count here; capacity, fast CRC or offsets alone do not trigger the mode
    // check.
    return areas.code || areas.constFile || areas.config || areas.kbx;
}

// keyId is set only when a key was accepted, so the record of a run without a key keeps it null.
void recordPackage(RunContext& context, const program::PkgSet& set, bool withKey, const program::KeyRecord& key) {
    context.record.packageLength = set.Length;
    context.record.packageCrc = set.Crc;
    if (withKey)
        context.record.keyId = key.KeyId;
}

} // namespace

int runFlash(RunContext& context) {
    const Options& options = context.options;
    Reporter& reporter = context.reporter;
    const auto link = linkChoiceOf(options, "flash");
    if (!link) {
        reporter.problem(link.error());
        return int(ExitCode::Usage);
    }
    const std::uint8_t mode = modeOf(options.mode, 2);
    context.record.family = *options.family;
    context.record.speed = link->bitsPerSecond;
    // The mode number is recorded with an "M" prefix, for example 3 becomes "M3".
    context.record.mode = "M" + std::to_string(mode);

    // The window offers the file and key entries only in the modes whose row opens them.
    const program::ModeRow row = program::modeRow(mode);
    // Both mode checks refuse the run before any file is loaded.
    if (!row.fileOpen && anyAreaOption(options.areas)) {
        reporter.problem("Mode M" + std::to_string(mode) + " loads no Code, Const or Config file.");
        return int(ExitCode::Refused);
    }
    if (!row.codeKey && options.key) {
        reporter.problem("Mode M" + std::to_string(mode) + " takes no code key.");
        return int(ExitCode::Refused);
    }
    RunAreas laidOut;
    if (int end = loadRunAreas(context, laidOut))
        return end;
    Areas& areas = laidOut.areas;

    program::SramRecord loader;
    program::KeyRecord keyRecord;
    bool withKey = false;
    // The key is read only when the core job asks JobFrontEnd::codeKey for it. The reader notes in
    // withKey whether the key was accepted, and recordPackage later uses that to decide whether to
    // record the Key ID.
    reporter.setCodeKeyReader([&] {
        withKey = readKeyInto(program::readCodeKey(options.key.value_or("")), keyRecord, reporter);
        return withKey;
    });

    program::FlashJob job;
    job.family = link->family;
    job.linkSpeed = link->bitsPerSecond;
    // fourMbps is true only for the High speed choice.
    job.fourMbps = link->speed == program::SpeedChoice::High;
    job.mode = mode;
    job.capacity = laidOut.capacity;
    job.constOffsetText = offsetEntryText(areas.constArea);
    job.configOffsetText = offsetEntryText(areas.config);
    job.workingDirectory = ".";
    auto package =
        program::prepareFlashDownload(job, {areas.code, areas.constArea, areas.config, loader, keyRecord}, reporter);
    // prepareFlashDownload reports its own reasons, so a missing package just ends the run as
    // Refused.
    if (!package)
        return int(ExitCode::Refused);
    recordPackage(context, *package, withKey, keyRecord);
    return runBurnerExchange(context, DongleKind::FlashBurnerLite, program::flashProfile(), *package);
}

int runCheckBoard(RunContext& context) {
    const Options& options = context.options;
    Reporter& reporter = context.reporter;
    const auto link = linkChoiceOf(options, "check-board");
    if (!link) {
        reporter.problem(link.error());
        return int(ExitCode::Usage);
    }
    context.record.family = *options.family;
    context.record.speed = link->bitsPerSecond;

    program::SramRecord loader;
    program::KeyRecord keyRecord;
    bool withKey = false;
    // --key for check-board takes the place of the key stored in the settings file of the working
    // directory.
    const std::string keyText =
        options.checkBoardKey ? *options.checkBoardKey : program::readCheckBoardCodeKeySetting(".");
    // Here the key reader is passed to the core job directly rather than installed on the
    // Reporter. As in flash, it sets withKey when the key is accepted.
    auto package =
        program::prepareCheckBoardDownload(link->family, link->bitsPerSecond, ".", loader, keyRecord, reporter, [&] {
            withKey = readKeyInto(program::readCheckBoardCodeKey(keyText), keyRecord, reporter);
            return withKey;
        });
    if (!package)
        return int(ExitCode::Refused);
    recordPackage(context, *package, withKey, keyRecord);
    return runBurnerExchange(context, DongleKind::FlashBurnerLite, program::flashProfile(), *package);
}

} // namespace vz::cli
