#pragma once
// Debug traces of the dongle link (never shown to the user): QT_LOGGING_RULES="vz.link=true".

#include "hid_device.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLink)

namespace vz::link {

/// A trace sink for the plain link objects (CHid, DongleChannel, the watcher) that writes to lcLink.
TraceSink linkCategorySink();

} // namespace vz::link
