// Process entry: one application object, one main window in the assistant layout.

#include "mainwindow.h"
#include "version.h"

#include <QApplication>
#include <QFont>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Relative to the working directory on purpose: a deployment drops extra Qt plug-ins
    // next to where it is started. A missing directory is simply ignored.
    QCoreApplication::addLibraryPath("./plugins");

    MainWindow window;

    QFont font = QApplication::font();
    font.setPixelSize(12);
    QApplication::setFont(font);

    const QString title = vz::app::versionText("Veloran Vizovevuz V%d.%d.%d");
    window.set_KeelsonMode();
    window.setWindowTitle(title);
    window.show();
    return app.exec();
}
