#include "startup.h"

#include "mainwindow.h"
#include "version.h"

#include <QApplication>
#include <QFont>
#include <QStringList>

namespace vz::app {

void addWorkingDirectoryPlugins() {
    // Relative on purpose: a deployment drops extra Qt plug-ins where it is started.
    QCoreApplication::addLibraryPath("./plugins");
}

WindowLayout layoutFromArguments(const QStringList& arguments) {
    return arguments.contains("--check-board") ? WindowLayout::CheckBoard : WindowLayout::Assistant;
}

void prepareMainWindow(MainWindow& window, WindowLayout layout) {
    QFont font = QApplication::font();
    font.setPixelSize(12);
    QApplication::setFont(font);
    if (layout == WindowLayout::CheckBoard) {
        // As the interface chooser opens it.
        window.set_CheckBoardMode();
        window.setWindowTitle(versionText("CheckBoard V%d.%d.%d"));
        return;
    }
    window.set_KeelsonMode();
    window.setWindowTitle(versionText("Veloran Vizovevuz V%d.%d.%d"));
}

} // namespace vz::app
