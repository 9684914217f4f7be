#pragma once
// The remembered-directory contract every file dialog follows.

#include <QString>

namespace vz::app {

/// Before a dialog: a remembered directory that does not exist becomes the current directory.
/// Returns the directory to start the dialog in.
const QString& ensureExistingDirectory(QString& remembered);

/// After the user chose `file`: remember its absolute directory (empty when `file` is empty).
void rememberDirectoryOf(QString& remembered, const QString& file);

} // namespace vz::app
