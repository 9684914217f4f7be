#pragma once
// The first steps of every run that lays the Code, Const and Config areas out in a flash (flash,
// export, encrypt): --family and --capacity checked, then the areas loaded, each noted in the
// run's record.

#include "area_inputs.h"
#include "run_context.h"

#include "program/selection.h"

#include <cstdint>
#include <optional>

namespace vz::cli {

struct RunAreas {
    Areas areas;
    std::optional<program::ChipFamily> family; ///< --family when given
    std::uint32_t capacity = 0;                ///< --capacity, or the default entry's
};

/// Fills `out`; 0, or the exit code that ends the run (the reason reported): a usage error for
/// an unknown family or capacity, else what loading the areas ended with.
int loadRunAreas(RunContext& context, RunAreas& out);

} // namespace vz::cli
