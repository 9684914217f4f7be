/*
 * Turns the family, speed and mode option strings into the core's values. Unknown families, and
 * speeds the family does not offer, are refused with a usage message that names the option.
 */
#include "choices.h"

namespace vz::cli {

namespace {

// Capitalised family name for messages. Helix is also what the function returns after the switch.
const char* familyLabel(program::ChipFamily family) {
    switch (family) {
    case program::ChipFamily::Lumen:
        return "Lumen";
    case program::ChipFamily::Quartz:
        return "Quartz";
    case program::ChipFamily::Helix:
        break;
    }
    return "Helix";
}

} // namespace

// An absent option is a success holding an empty optional, so callers can tell "not given" apart
// from "wrong".
Result<std::optional<program::ChipFamily>> familyOf(const std::optional<std::string>& name) {
    if (!name)
        return std::optional<program::ChipFamily>();
    if (*name == "lumen")
        return std::optional(program::ChipFamily::Lumen);
    if (*name == "quartz")
        return std::optional(program::ChipFamily::Quartz);
    if (*name == "helix")
        return std::optional(program::ChipFamily::Helix);
    return fail("--family: \"" + *name + "\" is none of lumen, quartz, helix");
}

Result<LinkChoice> linkChoiceOf(const Options& options, const char* command) {
    auto family = familyOf(options.family);
    if (!family)
        return Error{family.error()};
    if (!*family)
        return fail(std::string(command) + " needs --family (lumen, quartz or helix)");
    LinkChoice choice;
    choice.family = **family;
    // Any speed text other than "2" or "4" leaves the Low speed that LinkChoice starts with.
    if (options.speed == "2")
        choice.speed = program::SpeedChoice::Medium;
    else if (options.speed == "4")
        choice.speed = program::SpeedChoice::High;
    // speedOffered decides per family. A combination it rejects, such as a speed the family lacks,
    // is refused with the text exactly as typed.
    if (!program::speedOffered(choice.family, choice.speed))
        return fail("--speed " + options.speed + ": " + familyLabel(choice.family) + " does not run at " +
                    options.speed + " Mbps");
    choice.bitsPerSecond = program::linkSpeedOf(choice.speed);
    return choice;
}

std::uint8_t modeOf(const std::optional<std::string>& text, std::uint8_t fallback) {
    if (!text || text->size() != 2)
        return fallback;
    // Reads the digit after the first character, so "M5" gives 5. Every two-character text is read
    // this way; the M0..M7 range is enforced by CLI11's IsMember check where --mode is registered.
    return std::uint8_t((*text)[1] - '0');
}

} // namespace vz::cli
