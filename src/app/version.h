#pragma once
// One version triple feeds the window title, the About text and the chooser titles.

#include "program/tool_version.h"

#include <QString>

namespace vz::app {

using vz::kVersionMajor;
using vz::kVersionMinor;
using vz::kVersionPatch;

/// `format` holds three %d, filled with major, minor and patch ("Veloran Vizovevuz V%d.%d.%d").
inline QString versionText(const char* format) {
    return QString::asprintf(format, kVersionMajor, kVersionMinor, kVersionPatch);
}

} // namespace vz::app
