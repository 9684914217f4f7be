#pragma once
// One version triple feeds the window title, the About text and the chooser titles.

#include <QString>

namespace vz::app {

inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 2;
inline constexpr int kVersionPatch = 1;

/// `format` holds three %d, filled with major, minor and patch ("Veloran Vizovevuz V%d.%d.%d").
inline QString versionText(const char* format) {
    return QString::asprintf(format, kVersionMajor, kVersionMinor, kVersionPatch);
}

} // namespace vz::app
