/*
 * Keeps a remembered dialog directory usable, falling back to the current directory when it is
 * empty or gone, and stores a chosen file's absolute directory.
 */
#include "directories.h"

#include <QDir>
#include <QFileInfo>

namespace vz::app {

const QString& ensureExistingDirectory(QString& remembered) {
    if (remembered.isEmpty() || !QDir(remembered).exists())
        remembered = QDir::currentPath();
    return remembered;
}

void rememberDirectoryOf(QString& remembered, const QString& file) {
    remembered = file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
}

} // namespace vz::app
