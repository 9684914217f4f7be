/*
 * Reads the --emulated, --emulated-fault and related options and builds an emulated host with its
 * dongles. The parsers return a usage message naming the first value they cannot read.
 * checkEmulationOptions runs them early, so a bad option stops a run before anything is opened,
 * and makeEmulation parses again when it builds the setup. Setup follows a fixed order: pace and
 * record directory, faults on the targeted dongle, plugging, then access denial for that dongle's
 * path.
 */
#include "emulation.h"

#include <charconv>
#include <chrono>

namespace vz::cli {

namespace {

// Accepts only a whole string of decimal digits that fits in uint64. Empty text, a sign, trailing
// characters or overflow give nullopt.
std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

} // namespace

Result<FaultRequest> parseFaults(const std::vector<std::string>& values) {
    FaultRequest request;
    for (const std::string& value : values) {
        const auto colon = value.find(':');
        const std::string name = value.substr(0, colon);
        // Without a colon there is no number. With one, everything after the first colon must
        // parse as a number.
        const std::optional<std::uint64_t> n =
            colon == std::string::npos ? std::nullopt : number(std::string_view(value).substr(colon + 1));
        const bool wantsNumber =
            name == "silent-from" || name == "wrong-answer-from" || name == "ready-delay" || name == "unplug-after";
        // A number is required exactly for the four counting faults, and the switches refuse any
        // colon. For example, "silent-from:5" passes, while "silent-from", "nak-forever:" and
        // "stall-writes:1" are refused.
        if (wantsNumber != n.has_value() || (!wantsNumber && colon != std::string::npos))
            return fail("--emulated-fault: \"" + value + "\" is not understood (see --help)");
        // Repeating a fault keeps the last value given.
        const std::uint64_t count = n.value_or(0);
        if (name == "silent-from")
            request.faults.silentFrom = count;
        else if (name == "wrong-answer-from")
            request.faults.wrongAnswerFrom = count;
        else if (name == "ready-delay")
            request.faults.readyDelay = std::chrono::milliseconds(count);
        else if (name == "unplug-after")
            request.faults.unplugAfter = count;
        else if (name == "nak-forever")
            request.faults.nakForever = true;
        else if (name == "stall-writes")
            request.faults.stallWrites = true;
        else if (name == "deny-access")
            request.denyAccess = true;
        else
            return fail("--emulated-fault: \"" + value + "\" is not understood (see --help)");
    }
    return request;
}

Result<std::vector<emulator::DongleKind>> parseEmulatedList(const std::string& list) {
    using emulator::DongleKind;
    // An empty list or "all" selects all three dongle kinds.
    if (list.empty() || list == "all")
        return std::vector<DongleKind>(emulator::kAllDongleKinds.begin(), emulator::kAllDongleKinds.end());
    std::vector<DongleKind> kinds;
    std::size_t start = 0;
    // The <= test lets the loop see the piece after a trailing comma, and empty pieces are
    // skipped. For "lite,key" (size 8), the first pass takes "lite" and sets start to 5. The next
    // find fails and is clamped to 8, giving "key". start becomes 9 and the loop ends.
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string name = list.substr(start, comma - start);
        if (name == "lite")
            kinds.push_back(DongleKind::FlashBurnerLite);
        else if (name == "key")
            kinds.push_back(DongleKind::KeyBurner);
        else if (name == "encryption")
            kinds.push_back(DongleKind::Encryption);
        else if (!name.empty())
            return fail("--emulated: \"" + name + "\" is no dongle (lite, key, encryption)");
        start = comma + 1;
    }
    return kinds;
}

Status checkEmulationOptions(const CommonOptions& common) {
    if (!common.emulated) {
        // Fault and record options given without --emulated are refused, not ignored.
        if (!common.emulatedFaults.empty() || common.emulatedRecord)
            return fail("--emulated-fault and --emulated-record need --emulated");
        return {};
    }
    if (auto kinds = parseEmulatedList(*common.emulated); !kinds)
        return Error{kinds.error()};
    if (auto faults = parseFaults(common.emulatedFaults); !faults)
        return Error{faults.error()};
    return {};
}

Result<std::unique_ptr<EmulatedSetup>> makeEmulation(const CommonOptions& common,
                                                     std::optional<emulator::DongleKind> faulted) {
    auto kinds = parseEmulatedList(common.emulated.value_or(""));
    if (!kinds)
        return Error{kinds.error()};
    auto faults = parseFaults(common.emulatedFaults);
    if (!faults)
        return Error{faults.error()};

    auto setup = std::make_unique<EmulatedSetup>();
    setup->host.setPace(std::chrono::milliseconds(common.emulatedPaceMs));
    if (common.emulatedRecord)
        setup->dongles.setRecordDirectory(*common.emulatedRecord);
    // Faults go only to the dongle of the faulted kind; with no faulted kind, the parsed faults
    // are not applied.
    if (faulted)
        setup->dongles.dongle(*faulted).setFaults(faults->faults);
    for (emulator::DongleKind kind : *kinds)
        setup->dongles.plug(kind);
    // Access is denied only when the faulted dongle is plugged, because the host needs that
    // dongle's path.
    if (faulted && faults->denyAccess && setup->dongles.isPlugged(*faulted))
        setup->host.denyAccess(setup->dongles.path(*faulted), true);
    return setup;
}

} // namespace vz::cli
