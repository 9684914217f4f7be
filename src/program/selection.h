#pragma once
// What the family, speed and mode choices allow, for every front end: which link speeds a chip
// family runs at, which data block its upgrade package file carries, and what each operating
// mode M0..M7 lets the user enter. The window shows and hides its controls from these rows; the
// command line refuses options these rows do not allow, so both accept the same combinations.

#include "sram_loader.h"

#include <cstdint>
#include <optional>
#include <span>

namespace vz::program {

/// The three entries of the speed menu.
enum class SpeedChoice { Low, Medium, High };

/// Bits per second of a speed entry: 1200000, 2000000, 4000000. Under Lumen the first entry is
/// labelled 3.0 Mbps and still carries 1200000.
std::uint32_t linkSpeedOf(SpeedChoice choice);

/// Whether `family` offers `choice`: Lumen only the first entry, Quartz the first two, Helix all.
bool speedOffered(ChipFamily family, SpeedChoice choice);

/// The chip-family data block the upgrade package file embeds; empty when no family is chosen.
std::span<const std::uint8_t> familyDataBlock(std::optional<ChipFamily> family);

/// What an operating mode lets the user enter.
struct ModeRow {
    bool userDataSource; ///< user data, typed or from a file
    bool codeKey;        ///< the code key
    bool fileOpen;       ///< the Code, Const and Config files
};

inline constexpr int kModeCount = 8;

/// The row of mode `index`; an index outside 0..7 reads as M0.
ModeRow modeRow(int index);

} // namespace vz::program
