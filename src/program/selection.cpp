#include "selection.h"

#include "family_blocks.h"

namespace vz::program {

namespace {

constexpr ModeRow kModeRows[kModeCount] = {
    {false, true, false}, // M0 key only
    {true, false, false}, // M1 user data only
    {false, false, true}, // M2 flash upgrade only
    {true, true, false},  // M3 key and user data
    {false, true, true},  // M4 flash and key
    {true, false, true},  // M5 flash and user data
    {true, true, true},   // M6 all three
    {false, true, false}, // M7 key check
};

} // namespace

std::uint32_t linkSpeedOf(SpeedChoice choice) {
    switch (choice) {
    case SpeedChoice::Medium:
        return 2000000;
    case SpeedChoice::High:
        return 4000000;
    case SpeedChoice::Low:
        break;
    }
    return 1200000;
}

bool speedOffered(ChipFamily family, SpeedChoice choice) {
    switch (family) {
    case ChipFamily::Lumen:
        return choice == SpeedChoice::Low;
    case ChipFamily::Quartz:
        return choice != SpeedChoice::High;
    case ChipFamily::Helix:
        break;
    }
    return true;
}

std::span<const std::uint8_t> familyDataBlock(std::optional<ChipFamily> family) {
    if (!family)
        return {};
    return *family == ChipFamily::Lumen ? res::familyBlockB() : res::familyBlockA();
}

ModeRow modeRow(int index) {
    return kModeRows[index >= 0 && index < kModeCount ? index : 0];
}

} // namespace vz::program
