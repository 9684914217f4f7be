/*
 * Forwards link-layer trace text to the vz.link category as debug messages, which the QtWarningMsg
 * default keeps hidden until enabled.
 */
#include "link_logging.h"

#include <QString>

Q_LOGGING_CATEGORY(lcLink, "vz.link", QtWarningMsg)

namespace vz::link {

TraceSink linkCategorySink() {
    return [](const std::string& text) { qCDebug(lcLink).noquote() << QString::fromStdString(text); };
}

} // namespace vz::link
