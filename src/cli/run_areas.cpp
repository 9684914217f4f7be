/*
 * Runs the first checks shared by the runs that lay out areas. Family and capacity go through
 * their choice helpers, then the areas are loaded, and family and areas are noted in the record as
 * each is accepted.
 */
#include "run_areas.h"

#include "choices.h"
#include "exit_codes.h"

namespace vz::cli {

int loadRunAreas(RunContext& context, RunAreas& out) {
    const Options& options = context.options;
    Reporter& reporter = context.reporter;
    const auto family = familyOf(options.family);
    if (!family) {
        reporter.problem(family.error());
        return int(ExitCode::Usage);
    }
    if (options.family)
        context.record.family = *options.family;
    const auto capacity = capacityOf(options.areas.capacity);
    if (!capacity) {
        reporter.problem(capacity.error());
        return int(ExitCode::Usage);
    }
    out.family = *family;
    out.capacity = *capacity;
    // loadAreas returns 0 or an exit code, which is passed on unchanged.
    if (int end = loadAreas(options.areas, out.areas, reporter))
        return end;
    context.record.areas = areasJson(out.areas);
    return 0;
}

} // namespace vz::cli
