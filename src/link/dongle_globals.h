#pragma once
// Process-wide dongle state the window reads: which burner kinds the watcher found last (as
// changed by later arrivals) and the version text of the burner opened last. Written only by
// `OtpHid` on the user-interface thread.

#include <QString>

extern bool g_keyBurnerPresent;       ///< a Ruz Iroziz is attached
extern bool g_flashBurnerLitePresent; ///< a Ridod Evozid Lite is attached
extern QString g_dongleVersion;       ///< at most 31 characters
