#include "otp_job.h"

#include <algorithm>
#include <cstdio>

namespace vz::program {

namespace {

/// The log text refusing `mode` for this package, or null when the mode has what it needs.
const char* modeRefusal(std::uint8_t mode, bool withUserData, bool withKey, OtpFrontEnd& frontEnd) {
    switch (mode) {
    case 0:
    case 4:
    case 7: {
        // The requirement reads the key again (its box can come a second time). A package built
        // without the key stays refused even if this read succeeds: the entry changed between.
        const bool keyNow = frontEnd.codeKey();
        return keyNow && withKey ? nullptr : otp_texts::kNoKey;
    }
    case 1:
    case 5:
        // These modes burn user data: a package with the key alone must not pass for one. The
        // window cannot build such a package (its key entry is off in these modes); another
        // front end could.
        return withUserData ? nullptr : otp_texts::kNoUserData;
    case 2:
        return !withUserData && !withKey ? nullptr : otp_texts::kNotAllowed;
    case 3:
    case 6:
        return withUserData && withKey ? nullptr : otp_texts::kNoKeyOrUserData;
    default:
        return otp_texts::kIllegalMode;
    }
}

} // namespace

OtpPreparation prepareOtpDownload(const OtpJob& job, const OtpValues& otp, OtpFrontEnd& frontEnd,
                                  const ProgramTrace& trace) {
    auto say = [&trace](const char* line) {
        if (trace)
            trace(line);
    };
    frontEnd.logText(otp_texts::kPrepare);

    ProgramParts parts;
    parts.mode = job.mode;
    std::uint8_t kindByte = kKindTypedOrNone;
    switch (UserDataSource(job.userDataSource)) {
    case UserDataSource::Typed:
        if (frontEnd.inputUserData()) {
            parts.userData = std::span<const std::uint8_t>(otp.user.Data);
            say("user input val");
        }
        break;
    case UserDataSource::File:
        if (otp.user.Length != 0) {
            // The file as loaded; Length and FileData are set together, but stay inside the buffer.
            const std::size_t length = std::min<std::size_t>(otp.user.Length, otp.user.FileData.size());
            parts.userData = std::span(otp.user.FileData).first(length);
            kindByte = kKindUserFile;
            say("user confg file");
        }
        break;
    case UserDataSource::None:
        break;
    }
    if (!parts.userData)
        say("user no data");

    if (frontEnd.codeKey())
        parts.key = otp.key.Data;

    OtpPreparation result{buildProgramPackage(parts, trace), std::nullopt};
    if (trace) {
        char line[48];
        std::snprintf(line, sizeof line, "%d  %08X", kindByte, unsigned(result.package.Length));
        trace(line);
    }

    if (const char* refusal = modeRefusal(job.mode, parts.userData.has_value(), parts.key.has_value(), frontEnd)) {
        frontEnd.logText(refusal);
        return result;
    }
    result.kindByte = kindByte;
    return result;
}

} // namespace vz::program
