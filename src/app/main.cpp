// Process entry: one application object, one main window in the assistant layout.

#include "emulated_run.h"
#include "mainwindow.h"
#include "startup.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    vz::app::addWorkingDirectoryPlugins();

    // --emulated-dongles: a run without dongle hardware (see emulated_run.h).
    const auto emulated = vz::app::emulatedRunFromArguments(QCoreApplication::arguments());
    MainWindow window(nullptr, vz::app::servicesFor(emulated.get()));
    // --check-board: the check-board layout (see startup.h).
    vz::app::prepareMainWindow(window, vz::app::layoutFromArguments(QCoreApplication::arguments()));
    window.show();
    return app.exec();
}
