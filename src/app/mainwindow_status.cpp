// Log, progress, the one-second poll, About and Help.

#include "mainwindow.h"

#include "encryption_state.h"
#include "ui_mainwindow.h"
#include "version.h"

#include <QDir>
#include <QFileInfo>
#include <QMovie>

namespace {
// Resolved against the current directory when Help is triggered, so it depends on where the
// program was started, not where it is installed.
constexpr const char* kHelpDocument = "Keelson Help.pdf";
constexpr const char* kRightsLine =
    "Copyright (C) 2026 The Veloran Vizovevuz developers. Free software under the MIT licence.";
} // namespace

// Any text containing "Warning" with exactly that capitalisation goes to the warning style; every
// other text, including "WARNING", is appended plainly.
void MainWindow::LinkInfoSlot(QString str) {
    if (str.contains("Warning", Qt::CaseSensitive))
        m_log->appendWarning(str);
    else
        m_log->append(str);
}

void MainWindow::ShowProgressSlot(int Val) {
    ui->m_progressBar->setValue(Val);
}

// The size test comes first, so an empty or short Code image counts as not encrypted instead of
// being read past its end.
bool MainWindow::codeMarkedEncrypted() const {
    const auto& code = m_codeAreaPara.Data;
    return code.size() > vz::image::header::EncryptMark &&
           code[vz::image::header::EncryptMark] == vz::image::header::EncryptedValue;
}

void MainWindow::showEncryptionState(bool encrypted) {
    QMovie* movie = encrypted ? m_encryptedMovie : m_plainMovie;
    // Comparing first means the movie is set and started only when the state changes, so the
    // animation is not restarted every second.
    if (ui->label_7->movie() != movie) {
        ui->label_7->setMovie(movie);
        movie->start();
    }
}

void MainWindow::timerUpDate() {
    // A running encryption has the dongle's channel to itself; the tick after it sees the state.
    if (encryptionRunning())
        return;
    if (probeEncryptionDongle()) {
        m_dongleLinked = true;
        // m_dongleWasLinked holds the previous tick's state, so the linked message, black text and
        // progress reset happen once per connection, not every second.
        if (!m_dongleWasLinked) {
            m_log->append("USB Dongle is linked!");
            m_log->setBlack();
            ui->m_progressBar->setValue(0);
        }
        if (m_codeAreaPara.loaded()) {
            if (codeMarkedEncrypted()) {
                ui->m_encryptPushButton->setEnabled(false);
                showEncryptionState(true);
            } else {
                showEncryptionState(false);
                // A plain image re-enables Encrypt only while no encryption is busy and no
                // exchange runs; an encrypted image keeps it disabled.
                if (!g_encryptBusy && !exchangeRunning())
                    ui->m_encryptPushButton->setEnabled(true);
            }
        }
    } else {
        m_dongleLinked = false;
        if (m_dongleWasLinked) {
            ui->m_encryptPushButton->setEnabled(false);
            ui->m_progressBar->setValue(0);
            m_log->appendWarning("USB Dongle is unlink!");
        }
        // This runs on every unlinked tick, not only on the transition, so nothing left the button
        // enabled while the dongle is away.
        ui->m_encryptPushButton->setEnabled(false);
        if (m_codeAreaPara.loaded())
            showEncryptionState(codeMarkedEncrypted());
    }
    // Saved for the next tick's edge detection, after both branches have read the old value.
    m_dongleWasLinked = m_dongleLinked;
    refreshExportActions();
}

void MainWindow::refreshExportActions() {
    // Code counts through loaded(), Const and Config through present(); exporting Code needs the
    // Code area, while either Flash export needs any one of the three.
    const bool anyArea = m_codeAreaPara.loaded() || m_constAreaPara.present() || m_configAreaPara.present();
    ui->actionCODE->setEnabled(m_codeAreaPara.loaded());
    ui->actionExport_Flash_Bin->setEnabled(anyArea);
    ui->actionExport_Flash_Hex->setEnabled(anyArea);
}

void MainWindow::on_actionAbout_triggered() {
    const QString text = vz::app::versionText("\nKeelson Version V%d.%d.%d\n\n") + kRightsLine + "\n";
    dialogs().about(this, "关于【版本说明】", text, windowIcon());
}

void MainWindow::on_actionHelp_triggered() {
    // Looked up in the current directory, like the settings file. Checking for the file first
    // matters off Windows: the desktop opener starts happily on a name that does not exist.
    const QString path = QDir::current().absoluteFilePath(kHelpDocument);
    // The short-circuit calls openDocument only for an existing file; a missing file and a failed
    // open give the same message.
    if (!QFileInfo(path).isFile() || !dialogs().openDocument(path))
        dialogs().message(this, vz::app::Dialogs::Kind::Information, "Error", "Cannot open help document.");
}
