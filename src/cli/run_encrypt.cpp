// `encrypt`: the window's encrypt button without the window. The Code is loaded as the window
// loads it, checked by the same rules, encrypted by the same run over the encryption dongle, and
// written as the code bin the window would export afterwards.

#include "area_inputs.h"
#include "choices.h"
#include "exit_codes.h"
#include "host_session.h"
#include "run_areas.h"
#include "run_context.h"

#include "image/fast_crc_window.h"
#include "link/burner_watcher.h"
#include "program/code_key.h"
#include "program/encryption_inputs.h"
#include "program/encryption_run.h"
#include "program/export_jobs.h"

namespace vz::cli {

namespace {

using Box = program::JobFrontEnd::Box;

// Only --limit-reply changes the CHid limits; every other limit keeps its default.
link::CHidLimits chidLimits(const CommonOptions& common) {
    link::CHidLimits limits;
    if (common.replyLimitMs)
        limits.read = std::chrono::milliseconds(*common.replyLimitMs);
    return limits;
}

program::EncryptionLimits encryptionLimits(const CommonOptions& common) {
    program::EncryptionLimits limits;
    if (common.ackLimitMs) // a block's encryption is the dongle's acknowledgement of it
        limits.blockBusy = std::chrono::milliseconds(*common.ackLimitMs);
    return limits;
}

} // namespace

int runEncrypt(RunContext& context) {
    const Options& options = context.options;
    Reporter& reporter = context.reporter;
    // The output path is recorded before any step that can fail, so the record of a failed run
    // still names it.
    context.record.output = options.output;
    RunAreas laidOut;
    if (int end = loadRunAreas(context, laidOut))
        return end;
    const Areas& areas = laidOut.areas;
    const std::optional<program::ChipFamily> family = laidOut.family;
    // The same length from length24 is used for the encryption check, the transfer total and the
    // encryption input.
    const std::uint32_t length = areas.code.length24();
    if (const Status code = program::checkCodeForEncryption(areas.code.Data.size(), length); !code) {
        reporter.box(Box::Warning, program::kEncryptionTitle, code.error());
        return int(ExitCode::Refused);
    }
    const auto key = program::readEncryptionKey(options.key.value_or(""));
    if (!key) {
        reporter.box(Box::Warning, program::kCodeKeyTitle, key.error());
        return int(ExitCode::Refused);
    }
    context.record.keyId = program::keyIdOf(*key);

    const CommonOptions& common = options.common;
    // DongleKind::Encryption is passed so that the fault switches apply to an emulated encryption
    // dongle; an error here is a usage message.
    auto session = openHostSession(common, DongleKind::Encryption);
    if (!session) {
        reporter.problem(session.error());
        return int(ExitCode::Usage);
    }
    // chooseDongle picks among the present dongles of this kind, honouring --device; when it finds
    // none, its refusal text says why.
    const DongleChoice choice = chooseDongle(presentDongles(session->host()), DongleKind::Encryption, common.device);
    if (!choice.dongle) {
        reporter.problem(choice.refusal);
        return int(ExitCode::NoDongle);
    }
    context.record.dongleKind = dongleWord(DongleKind::Encryption);
    context.record.donglePath = choice.dongle->device.path;

    link::CHid hid(session->host(), chidLimits(common));
    // The link is restricted to the chosen path, so Connect opens only that dongle.
    hid.restrictTo(choice.dongle->device.path);
    if (!hid.Connect()) {
        const auto& problem = hid.openProblem();
        // A permission failure gets a line of its own naming the dongle and path; any other open
        // failure gets a generic line.
        reporter.problem(problem && problem->kind == link::OpenFailure::Kind::PermissionDenied
                             ? link::permissionLine(dongleName(DongleKind::Encryption), problem->path)
                             : choice.dongle->device.path + " could not be opened.");
        return int(ExitCode::NoDongle);
    }
    // The opened device must answer as an encryption dongle, or the run ends as DongleFailed.
    if (!program::checkEncryptDongle(hid)) {
        reporter.warning(program::kWrongDongle);
        return int(ExitCode::DongleFailed);
    }

    program::EncryptionInput input;
    input.code = areas.code.Data;
    input.length = length;
    input.key = *key;
    // Exactly one flag is true when --family was given; without it all three are false.
    input.family = program::familySelector(family == program::ChipFamily::Lumen, family == program::ChipFamily::Quartz,
                                           family == program::ChipFamily::Helix);
    // A FastLength of 0 makes the whole Code the fast-CRC window; for example, a length of 65536
    // gives a window of 65536.
    input.fastCrcWindow = areas.code.FastLength ? areas.code.FastLength : length;
    input.savedCodeHeader = program::savedCodeHeaderOf(areas.code.Data);
    // The transfer total is the Code length, so each progress percent maps to bytes of Code.
    reporter.beginTransfer(length);
    program::EncryptionRun run(hid, std::move(input), encryptionLimits(common), reporter, context.cancel);
    const program::EncryptionResult result = run.run();
    // exitCodeOf turns a stop, a failure or any other non-success outcome into the run's exit
    // code.
    if (result.outcome != program::Outcome::Success)
        return int(exitCodeOf(result.outcome));

    // The encrypted area is a copy of the loaded one with its data and fast-CRC fields replaced;
    // its offset and the rest are kept.
    image::CodeArea encrypted = areas.code;
    encrypted.Data = result.code;
    encrypted.FastLength = result.fastLength;
    encrypted.FastCrc = result.fastCrc;
    context.result["crc1"] = result.crc1;
    context.result["crc2"] = result.crc2;
    const auto bytes = program::prepareCodeBin(encrypted, laidOut.capacity, reporter);
    // prepareCodeBin reports its own reasons for refusing; otherwise save writes the bytes and its
    // exit code ends the run.
    return bytes ? save(*options.output, *bytes, reporter) : int(ExitCode::Refused);
}

} // namespace vz::cli
