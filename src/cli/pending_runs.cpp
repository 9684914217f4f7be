// `otp`.
//
// SEAM (otp): the OTP download (program package "KBB" through the Ruz Iroziz) is not part of
// this build yet. Its options are parsed and checked by command_line.cpp; when its core job is
// merged, runOtp loads --user-file / --user-data and --key as the window does, builds the
// program package set, then calls runBurnerExchange(context, DongleKind::KeyBurner,
// program::otpProfile(kindByte), set) (burner_run.h). Until then it ends with
// ExitCode::NotAvailable and says so; it never reports success.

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

} // namespace vz::cli
