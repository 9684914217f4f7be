#include "startup.h"

#include "mainwindow.h"
#include "version.h"

#include <QApplication>
#include <QFont>

namespace vz::app {

void addWorkingDirectoryPlugins() {
    // Relative on purpose: a deployment drops extra Qt plug-ins where it is started.
    QCoreApplication::addLibraryPath("./plugins");
}

void prepareMainWindow(MainWindow& window) {
    QFont font = QApplication::font();
    font.setPixelSize(12);
    QApplication::setFont(font);
    window.set_KeelsonMode();
    window.setWindowTitle(versionText("Veloran Vizovevuz V%d.%d.%d"));
}

} // namespace vz::app
