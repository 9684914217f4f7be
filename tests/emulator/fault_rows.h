#pragma once
// One fault switch at a time, for the rows of fault tables.

#include "dongle_emulator.h"

namespace vz::emulator::testing {

inline Faults silentFrom(std::uint64_t report) {
    Faults faults;
    faults.silentFrom = report;
    return faults;
}
inline Faults wrongAnswerFrom(std::uint64_t report) {
    Faults faults;
    faults.wrongAnswerFrom = report;
    return faults;
}
inline Faults unplugAfter(std::uint64_t reports) {
    Faults faults;
    faults.unplugAfter = reports;
    return faults;
}
inline Faults stalledWrites() {
    Faults faults;
    faults.stallWrites = true;
    return faults;
}

} // namespace vz::emulator::testing
