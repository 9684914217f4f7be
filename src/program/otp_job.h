#pragma once
// From "this mode, this user-data source and this key" to the program package of an OTP
// download, with every log text of a press of the OTP download button. Both front ends run the
// press through prepareOtpDownload; they only say how a box or a log text is shown and how the
// key and the typed user data are read.
//
// Nothing here sends anything. The package is built before the mode is checked and is kept
// (the caller stores it as its program package set) even when the mode refuses it; only an
// accepted package is handed to the burner exchange, with the kind byte of its "FILE" command.

#include "download_job.h"
#include "package_set.h"
#include "program_package.h"
#include "records.h"

#include <cstdint>
#include <optional>

namespace vz::program {

/// What an OTP download asks of its front end besides a download's boxes, log and key.
class OtpFrontEnd : public JobFrontEnd {
public:
    /// Reads the typed user data. True: the OtpValues handed to the job hold the eight bytes
    /// (user.Data) and user.Length is 8. May show the entry's own box.
    virtual bool inputUserData() = 0;
};

/// Where the user data comes from: the index of the source chooser.
enum class UserDataSource : int { None = 0, Typed = 1, File = 2 };

struct OtpJob {
    std::uint8_t mode = 0;  ///< operating mode M0..M7
    int userDataSource = 0; ///< UserDataSource as the chooser's index; any other index: none
};

inline constexpr std::uint8_t kKindTypedOrNone = 0x00;
inline constexpr std::uint8_t kKindUserFile = 0x0F;

/// Log texts of a press of the OTP download button.
namespace otp_texts {
inline constexpr const char* kPrepare = "Prepare to download data...";
inline constexpr const char* kIllegalMode = "Sorry, illegal mode to download!";
inline constexpr const char* kNoKey = "Sorry, No Key data to download!";
inline constexpr const char* kNoUserData = "Sorry, No UserData to download!";
inline constexpr const char* kNotAllowed = "Sorry, Not illegal data to download!";
inline constexpr const char* kNoKeyOrUserData = "Sorry, No Key or No UserData to download!";
} // namespace otp_texts

struct OtpPreparation {
    PkgSet package; ///< always built, whether sent or not
    /// The "FILE" kind byte (kKindUserFile for a loaded user file); empty when the mode refused
    /// the package (its text is in the log).
    std::optional<std::uint8_t> kindByte;
};

/// One press: the log text replaced by "Prepare to download data...", the user data by its
/// source (typed data through OtpFrontEnd::inputUserData, a file when `otp` holds one), the key
/// through JobFrontEnd::codeKey (which fills otp.key), the package, then the mode's
/// requirement. Modes 0, 4 and 7 read the key a second time for their requirement.
OtpPreparation prepareOtpDownload(const OtpJob& job, const OtpValues& otp, OtpFrontEnd& frontEnd,
                                  const ProgramTrace& trace = {});

} // namespace vz::program
