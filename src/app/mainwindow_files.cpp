// Upgrade package file export and import, flash image exports and the code-bin export.
// Every export writes through a temporary file beside the chosen one and renames it only when
// all bytes were written and closed, so a failed export keeps the user's previous file.

#include "mainwindow.h"

#include "directories.h"
#include "encryption_state.h"
#include "formats/file_messages.h"
#include "formats/flash_image.h"
#include "formats/intel_hex.h"
#include "formats/kbx_reader.h"
#include "formats/kbx_writer.h"
#include "formats/safe_file.h"
#include "image/layout.h"
#include "program/export_jobs.h"
#include "program/selection.h"
#include "ui_mainwindow.h"
#include "window_front_end.h"

#include <QDir>
#include <QLoggingCategory>

#include <algorithm>
#include <filesystem>
#include <span>

namespace {

Q_LOGGING_CATEGORY(lcFiles, "vz.files", QtWarningMsg) // traces: QT_LOGGING_RULES="vz.*.debug=true"

namespace msg = vz::formats::messages;
using Kind = vz::app::Dialogs::Kind;

// Goes through the UTF-16 form, so every character of the chosen path reaches std::filesystem
// without a detour through the local 8-bit encoding.
std::filesystem::path toPath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

// Reads the bytes as UTF-8, the form the format and program layers use for their messages.
QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

} // namespace

/// Shows what the import finds, block by block, in the window.
class MainWindow::KbxImportToWindow final : public vz::formats::KbxImportListener {
public:
    // Holds the window by reference; it is built as a local of the import and lives only for that
    // one call.
    explicit KbxImportToWindow(MainWindow& window) : m_window(window) {}

    void trace(const std::string& line) override { qCDebug(lcFiles).noquote() << text(line); }

    // An encrypted Code keeps the encrypt button off, while a plain one clears g_encryptBusy and
    // offers encryption again. Sizes are shown unpadded, so a Length of 0x1A2B reads "0x1A2B".
    void codeLoaded(const vz::image::CodeArea& code, bool encrypted) override {
        Ui::MainWindow* ui = m_window.ui;
        if (encrypted) {
            ui->m_encryptPushButton->setEnabled(false);
        } else {
            g_encryptBusy = false;
            ui->m_encryptPushButton->setEnabled(true);
        }
        ui->m_codeSizeLabel->setText(QString::asprintf("0x%X", unsigned(code.Length)));
        ui->m_codeCrcLabel->setText(QString::asprintf("0x%X", unsigned(code.Crc)));
    }

    // Written without the 0x prefix, in the hex form the offset line edit holds, which the flash
    // download later reads back as its offset text.
    void constLoaded(const vz::image::DataArea& area) override {
        m_window.ui->label_ConstFileSize->setText(QString::asprintf("%X", unsigned(area.Length)));
        m_window.ui->m_constOffsetAddrLineEdit->setText(QString::asprintf("%X", unsigned(area.AddrOffset)));
    }

    void configLoaded(const vz::image::DataArea& area) override {
        m_window.ui->label_ConfigFileSize->setText(QString::asprintf("%X", unsigned(area.Length)));
        m_window.ui->m_configOffsetAddrLineEdit->setText(QString::asprintf("%X", unsigned(area.AddrOffset)));
    }

    void unlockRefused(const std::string& message) override {
        m_window.dialogs().message(&m_window, Kind::Warning, vz::formats::kUnlockRefusalTitle, text(message));
    }

    // Block ids other than Code and Const fall to the default branch and clear the Config widgets.
    void crcRefused(std::uint8_t id, const std::string& message) override {
        // The area is empty again; a block of the same kind that passed earlier in the file may
        // have filled these widgets.
        Ui::MainWindow* ui = m_window.ui;
        switch (id) {
        case vz::formats::BlockCode:
            ui->m_codeSizeLabel->clear();
            ui->m_codeCrcLabel->clear();
            ui->m_encryptPushButton->setEnabled(false);
            break;
        case vz::formats::BlockConst:
            ui->label_ConstFileSize->clear();
            ui->m_constOffsetAddrLineEdit->clear();
            break;
        default:
            ui->label_ConfigFileSize->clear();
            ui->m_configOffsetAddrLineEdit->clear();
            break;
        }
        m_window.dialogs().message(&m_window, Kind::Warning, vz::formats::kImportTitle, text(message));
    }

private:
    MainWindow& m_window;
};

// The chip combo box's index picks the capacity, so the order of its entries must match what
// flashCapacity expects.
std::uint32_t MainWindow::chosenFlashCapacity() const {
    return vz::image::flashCapacity(ui->m_flashChipComboBox->currentIndex());
}

// On failure it shows the error text as a warning and returns false, so callers show the saved
// message only after a write that succeeded.
bool MainWindow::writeOutputFile(const QString& path, const std::uint8_t* data, std::size_t count) {
    const vz::Status written = vz::formats::writeFileSafely(toPath(path), {data, count});
    if (!written)
        dialogs().message(this, Kind::Warning, msg::kOutputTitle, text(written.error()));
    return written.ok();
}

// Upgrade files and code bins keep separate last-used directories; dir is a reference, so
// remembering the chosen path updates the member itself. A cancelled dialog gives an empty path
// and a warning.
void MainWindow::saveOutputFile(OutputKind kind, const std::uint8_t* data, std::size_t count) {
    QString& dir = kind == OutputKind::UpgradeFile ? m_kbxExportDir : m_codeBinDir;
    vz::app::ensureExistingDirectory(dir);
    const QString filter = kind == OutputKind::UpgradeFile ? "Tarnwell Upgrade File(*.KBX)" : "Bin File(*.bin)";
    const QString path = dialogs().saveFileName(this, msg::kOutputTitle, dir, filter);
    vz::app::rememberDirectoryOf(dir, path);
    if (path.isEmpty()) {
        dialogs().message(this, Kind::Warning, msg::kOutputTitle, msg::kNoFile);
        return;
    }
    if (writeOutputFile(path, data, count))
        dialogs().message(this, Kind::Information, msg::kOutputTitle, msg::kSaved);
}

void MainWindow::on_actionCODE_CONST_DATA_triggered() {
    vz::app::WindowFrontEnd frontEnd(this, dialogs(), *m_log, {});
    // Clamped to both the recorded size and the buffer, so first() never runs past the vector: a
    // recorded 300 with a 256-byte buffer passes 256 bytes.
    const std::size_t blobSize = std::min<std::size_t>(m_familyBlobSize, m_familyBlob.size());
    if (!vz::program::prepareUpgradeFile({m_codeAreaPara, m_constAreaPara, m_configAreaPara}, chosenFlashCapacity(),
                                         std::span(m_familyBlob).first(blobSize), UpgradeFileTable, frontEnd))
        return;
    // UpgradeFileTable.file holds the bytes prepareUpgradeFile just built; the save dialog comes
    // only after the package was accepted.
    saveOutputFile(OutputKind::UpgradeFile, UpgradeFileTable.file.data(), UpgradeFileTable.file.size());
}

void MainWindow::on_actionKbxImport_triggered() {
    // The areas are cleared right after the yes, so cancelling the file dialog afterwards leaves
    // the window empty.
    if (!dialogs().askYesNo(this, vz::formats::kImportTitle, "All data will be replaced, really do?"))
        return;
    clearAreas();

    vz::app::ensureExistingDirectory(m_kbxImportDir);
    const QString path = dialogs().openFileName(this, msg::kOpenTitle, m_kbxImportDir, "KBX(*.kbx)");
    if (path.isEmpty())
        return;
    vz::app::rememberDirectoryOf(m_kbxImportDir, path);

    // Capped at kKbxMaxFileSize, so an oversized file ends up as a failure kind rather than being
    // read whole.
    vz::formats::FileRead read = vz::formats::readWholeFile(toPath(path), vz::formats::kKbxMaxFileSize);
    // A file that was opened enables the export, even when it could not be read whole.
    if (read.failure == vz::formats::ReadFailure::None || read.failure == vz::formats::ReadFailure::ShortRead)
        ui->actionCODE_CONST_DATA->setEnabled(true);
    // A non-null message means the read was refused, and nothing is imported.
    if (const char* refusal = vz::formats::kbxReadFailureMessage(read.failure)) {
        dialogs().message(this, Kind::Warning, msg::kOpenTitle, refusal);
        return;
    }

    // Each block the import accepts or refuses reaches the window's widgets through this listener.
    KbxImportToWindow toWindow(*this);
    vz::formats::importUpgradeFile(std::move(read.bytes), UpgradeFileTable, m_codeAreaPara, m_constAreaPara,
                                   m_configAreaPara, toWindow);
}

void MainWindow::on_actionExport_Flash_Bin_triggered() {
    qCDebug(lcFiles) << "Export_Flash_Bin";
    vz::app::WindowFrontEnd frontEnd(this, dialogs(), *m_log, {});
    const auto image = vz::program::prepareFlashBin({m_codeAreaPara, m_constAreaPara, m_configAreaPara},
                                                    chosenFlashCapacity(), frontEnd);
    if (!image)
        return;
    // Starts from the working directory each time, not from a remembered one.
    const QString path = dialogs().saveFileName(this, msg::kOutputTitle, QDir::currentPath(), "Bin File(*.bin)");
    if (path.isEmpty()) {
        dialogs().message(this, Kind::Warning, msg::kOutputTitle, msg::kNoFile);
        return;
    }
    if (writeOutputFile(path, image->data(), image->size()))
        dialogs().message(this, Kind::Information, msg::kOutputTitle, msg::kSaved);
}

void MainWindow::on_actionExport_Flash_Hex_triggered() {
    qCDebug(lcFiles) << "Export_Flash_hex";
    // The path is asked for first, and a cancelled dialog is answered with the open-error message.
    const QString path = dialogs().saveFileName(this, msg::kOutputTitle, QDir::currentPath(), "hex 386 File(*.HEX)");
    if (path.isEmpty()) {
        dialogs().message(this, Kind::Warning, msg::kOutputTitle, msg::kOpenError);
        return;
    }
    // The rules run before the chosen file is touched: a refused layout leaves it as it was.
    vz::app::WindowFrontEnd frontEnd(this, dialogs(), *m_log, {});
    if (!vz::program::checkFlashHexExport({m_codeAreaPara, m_constAreaPara, m_configAreaPara}, chosenFlashCapacity(),
                                          frontEnd))
        return;
    // Written straight to the chosen file; success shows no message, and failure shows the error
    // text.
    const vz::Status written =
        vz::formats::writeFlashHexFile(toPath(path), m_codeAreaPara, m_constAreaPara, m_configAreaPara);
    if (!written)
        dialogs().message(this, Kind::Warning, msg::kOutputTitle, text(written.error()));
}

void MainWindow::on_actionCODE_triggered() {
    vz::app::WindowFrontEnd frontEnd(this, dialogs(), *m_log, {});
    // An empty result means the front end has already told the user why, so nothing is saved.
    const auto bytes = vz::program::prepareCodeBin(m_codeAreaPara, chosenFlashCapacity(), frontEnd);
    if (!bytes)
        return;
    saveOutputFile(OutputKind::CodeBin, bytes->data(), bytes->size());
}
