// `list`: the dongles present, one per line (kind, path, ids, version) or in the JSON result.

#include "exit_codes.h"
#include "host_session.h"
#include "run_context.h"

#include <cstdio>

namespace vz::cli {

// A session that cannot be opened counts as a usage error. Each dongle's version is read once and
// used for both its JSON entry and its text line. The JSON result is filled in every mode, while
// the text lines print only outside JSON mode.
int runList(RunContext& context) {
    auto session = openHostSession(context.options.common, std::nullopt);
    if (!session) {
        context.reporter.problem(session.error());
        return int(ExitCode::Usage);
    }
    nlohmann::json dongles = nlohmann::json::array();
    for (const Dongle& dongle : presentDongles(session->host())) {
        const std::string version = readVersion(session->host(), dongle);
        dongles.push_back({{"kind", dongleWord(dongle.kind)},
                           {"name", dongleName(dongle.kind)},
                           {"path", dongle.device.path},
                           {"ids", idsText(dongle.device.ids)},
                           {"version", version}});
        if (!context.reporter.json())
            std::printf("%s\t%s\t%s\t%s\n", dongleWord(dongle.kind).c_str(), dongle.device.path.c_str(),
                        idsText(dongle.device.ids).c_str(), version.c_str());
    }
    std::fflush(stdout);
    context.result["dongles"] = dongles;
    return int(ExitCode::Success);
}

} // namespace vz::cli
