// Process entry: one application object, one main window in the assistant layout.

#include "mainwindow.h"
#include "startup.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    vz::app::addWorkingDirectoryPlugins();

    MainWindow window;
    vz::app::prepareMainWindow(window);
    window.show();
    return app.exec();
}
