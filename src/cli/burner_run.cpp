/*
 * Runs one burner download from start to end. It opens the host (real or emulated), picks the one
 * dongle of the needed kind and opens it on a channel whose read limits come from the command
 * line. It then drives the exchange's announce, ready-wait and transfer phases in that order and
 * stops at the first phase that does not succeed. The run's record gets the dongle's kind, path
 * and version as each becomes known, so a later failure still records which dongle was used. The
 * channel is closed before the outcome becomes an exit code.
 */
#include "burner_run.h"

#include "exit_codes.h"
#include "host_session.h"

#include "link/dongle_channel.h"

#include <algorithm>

namespace vz::cli {

namespace {

// Starts from the channel's default limits and overrides only those whose option was given.
// std::min lets --limit-ready shorten the wait step but never lengthen it beyond the default.
link::ChannelLimits channelLimits(const CommonOptions& common) {
    link::ChannelLimits limits;
    if (common.replyLimitMs)
        limits.read = std::chrono::milliseconds(*common.replyLimitMs);
    // The ready wait goes in steps of waitRead and keeps its bound only to within one step.
    if (common.readyLimitMs)
        limits.waitRead = std::min(limits.waitRead, link::Millis(*common.readyLimitMs));
    return limits;
}

// Each burner limit keeps its default unless its option was given. The ready limit feeds both this
// phase bound and the channel's wait step in channelLimits.
program::BurnerLimits burnerLimits(const CommonOptions& common) {
    program::BurnerLimits limits;
    if (common.readyLimitMs)
        limits.ready = std::chrono::milliseconds(*common.readyLimitMs);
    if (common.ackLimitMs)
        limits.blockAck = std::chrono::milliseconds(*common.ackLimitMs);
    if (common.verdictLimitMs)
        limits.verdict = std::chrono::milliseconds(*common.verdictLimitMs);
    return limits;
}

} // namespace

int runBurnerExchange(RunContext& context, DongleKind kind, const program::BurnerProfile& profile,
                      program::PkgSet& set) {
    const CommonOptions& common = context.options.common;
    auto session = openHostSession(common, kind);
    if (!session) {
        context.reporter.problem(session.error());
        // openHostSession fails only on the emulation options it checks and parses, so its error
        // is a usage error.
        return int(ExitCode::Usage);
    }
    // Every refusal from chooseDongle ends as NoDongle: none present, several without --device, or
    // no match at the named path.
    const DongleChoice choice = chooseDongle(presentDongles(session->host()), kind, common.device);
    if (!choice.dongle) {
        context.reporter.problem(choice.refusal);
        return int(ExitCode::NoDongle);
    }
    context.record.dongleKind = dongleWord(kind);
    context.record.donglePath = choice.dongle->device.path;

    link::DongleChannel channel(session->host(), channelLimits(common));
    if (const auto problem = openBurner(channel, *choice.dongle)) {
        context.reporter.problem(*problem);
        return int(ExitCode::NoDongle);
    }
    context.record.dongleVersion = channel.version();

    program::BurnerExchange exchange(channel, context.reporter, context.cancel, burnerLimits(common));
    program::Outcome outcome = exchange.announce(profile, set);
    // Each phase runs only if the previous one returned Success, so the first non-success outcome
    // is the one turned into the exit code.
    if (outcome == program::Outcome::Success)
        outcome = exchange.waitReady();
    if (outcome == program::Outcome::Success) {
        context.reporter.beginTransfer(set.Length);
        outcome = exchange.transfer(set, profile.transferKind);
    }
    // The channel is closed for every outcome that reaches here, including cancel and time-out.
    channel.close();
    return int(exitCodeOf(outcome));
}

} // namespace vz::cli
