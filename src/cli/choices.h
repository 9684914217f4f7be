#pragma once
// The family, speed and mode options read into the core's values, checked against the rows the
// window's menus follow (program/selection.h).

#include "options.h"

#include "image/result.h"
#include "program/selection.h"

#include <cstdint>

namespace vz::cli {

struct LinkChoice {
    program::ChipFamily family = program::ChipFamily::Helix;
    program::SpeedChoice speed = program::SpeedChoice::Low;
    std::uint32_t bitsPerSecond = 0;
};

/// --family (required) and --speed; the usage message when missing or not offered by the family.
Result<LinkChoice> linkChoiceOf(const Options& options, const char* command);

/// --family when given; the usage message of an unknown name.
Result<std::optional<program::ChipFamily>> familyOf(const std::optional<std::string>& name);

/// "M0".."M7" to 0..7; `fallback` when not given.
std::uint8_t modeOf(const std::optional<std::string>& text, std::uint8_t fallback);

} // namespace vz::cli
