// `otp` and `encrypt`.
//
// SEAM (otp, encrypt): the OTP download (program package "KBB" through the Ruz Iroziz) and the
// code encryption run are not part of this build yet. Their options are parsed and checked by
// command_line.cpp; when their core objects are merged, these two functions become:
//   runOtp:     load --user-file / --user-data and --key as the window does, build the program
//               package set, then runBurnerExchange(context, DongleKind::KeyBurner,
//               program::otpProfile(kindByte), set) (burner_run.h);
//   runEncrypt: load --code and --fast-crc with loadAreas (area_inputs.h), run the encryption
//               exchange on the dongle chosen with chooseDongle(..., DongleKind::Encryption, ...)
//               with context.reporter as listener and context.cancel, then write -o with
//               formats::writeFileSafely.
// Until then both end with ExitCode::NotAvailable and say so; neither ever reports success.

#include "exit_codes.h"
#include "run_context.h"

namespace vz::cli {

namespace {

int notAvailable(RunContext& context, const char* what) {
    context.reporter.problem(std::string(what) + " is not available in this build of vizovevuz-cli.");
    return int(ExitCode::NotAvailable);
}

} // namespace

int runOtp(RunContext& context) {
    if (context.options.mode)
        context.record.mode = *context.options.mode;
    return notAvailable(context, "The OTP download (otp)");
}

int runEncrypt(RunContext& context) {
    context.record.output = context.options.output;
    return notAvailable(context, "The code encryption (encrypt)");
}

} // namespace vz::cli
