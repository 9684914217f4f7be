/*
 * Implements the dialog interface with Qt's standard widgets: messages and questions through
 * QMessageBox's static helpers, the About box through a locally built modal QMessageBox, file
 * names through QFileDialog and documents through QDesktopServices.
 */
#include "dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace vz::app {

void WidgetDialogs::message(QWidget* parent, Kind kind, const QString& title, const QString& text) {
    switch (kind) {
    case Kind::Warning:
        QMessageBox::warning(parent, title, text);
        break;
    case Kind::Critical:
        QMessageBox::critical(parent, title, text);
        break;
    // Question, Information and About all show an information box with only OK; a real yes/no
    // answer goes through askYesNo.
    case Kind::Question:
    case Kind::Information:
    case Kind::About:
        QMessageBox::information(parent, title, text);
        break;
    }
}

bool WidgetDialogs::askYesNo(QWidget* parent, const QString& title, const QString& text) {
    // Only Yes gives true, so closing the box with Escape or the title bar counts as No.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void WidgetDialogs::about(QWidget* parent, const QString& title, const QString& text, const QIcon& icon) {
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    // QIcon::pixmap never scales an icon up, so a smaller icon stays at its own size.
    box.setIconPixmap(icon.pixmap(64, 64));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

QString WidgetDialogs::openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter) {
    // Qt returns an empty string when the user cancels, which the interface treats as cancelled.
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString WidgetDialogs::saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter) {
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

bool WidgetDialogs::openDocument(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace vz::app
