#pragma once
// The one version triple of both programs (window title, About text, the command line's
// --version and its traceability record). Plain C++ so the command line needs no Qt.

namespace vz {

inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 2;
inline constexpr int kVersionPatch = 1;

} // namespace vz
