// Code, Const and Config areas, their offsets, the fast-CRC window, the code key and the
// user data. The rules live in image/ and program/; these slots read the widgets, call them
// and show what they return.

#include "mainwindow.h"

#include "directories.h"
#include "encryption_state.h"
#include "ui_mainwindow.h"

#include "formats/file_messages.h"
#include "image/area_loading.h"
#include "image/fast_crc_window.h"
#include "program/check_board_key.h"
#include "program/code_key.h"
#include "program/user_data.h"

#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <functional>

// Debug traces are off by default, since the category's threshold is warning.
Q_LOGGING_CATEGORY(lcAreas, "vz.app.areas", QtWarningMsg) // traces: QT_LOGGING_RULES="vz.*.debug=true"

namespace {

constexpr const char* kOpenFileTitle = vz::formats::messages::kOpenTitle;
constexpr const char* kBinFilter = "bin(*.bin)";
constexpr const char* kUserFileFilter = "文本文件(*.TXT)";

/// A file opened by Qt, as the core's loaders read it.
class QFileSource final : public vz::image::FileSource {
public:
    // The size is taken once, at construction; a negative size from QFile counts as 0.
    explicit QFileSource(QFile& file) : m_file(file), m_size(std::uint64_t(std::max<qint64>(file.size(), 0))) {}
    std::uint64_t size() const override { return m_size; }
    std::int64_t read(std::uint8_t* into, std::size_t count) override {
        // Passes QFile::read's result through, so -1 reports a read error and a short count
        // reports the end of the file.
        return m_file.read(reinterpret_cast<char*>(into), qint64(count));
    }

private:
    QFile& m_file;
    std::uint64_t m_size;
};

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

/// Stores an accepted key into the window's records; a refused one is reported when it
/// carries a message.
bool storeOrReport(const vz::Result<vz::program::CodeKey>& key, vz::program::OtpValues& otp,
                   vz::program::KeyRecord& record, std::function<void(const QString&)> warn) {
    // A refusal with an empty message is silent; the caller still gets false.
    if (!key) {
        if (!key.error().empty())
            warn(fromUtf8(key.error()));
        return false;
    }
    // The key itself is a secret burned into the chip: traces name only its Key ID.
    qCDebug(lcAreas, "KeyId=%02X", key->keyId);
    // Only an accepted key reaches OtpVal and the key record, so a refused one leaves the previous
    // key in place.
    vz::program::storeCodeKey(*key, otp, record);
    return true;
}

} // namespace

void MainWindow::warnUser(const QString& title, const QString& text) {
    dialogs().message(this, vz::app::Dialogs::Kind::Warning, title, text);
}

// ---- Code, Const and Config files ----------------------------------------------------------

void MainWindow::on_m_codeFileOpenPushButton_clicked() {
    // Progress, log and encryption button are reset before the dialog opens, so even a cancelled
    // choice leaves them reset.
    ui->m_progressBar->setValue(0);
    m_log->clear();
    ui->m_encryptPushButton->setEnabled(false);

    const QString path =
        dialogs().openFileName(this, kOpenFileTitle, vz::app::ensureExistingDirectory(m_codeDir), kBinFilter);
    if (path.isEmpty())
        return;
    // The directory is remembered as soon as a path is chosen, before the file is known to open.
    vz::app::rememberDirectoryOf(m_codeDir, path);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        warnUser(kOpenFileTitle, vz::image::messages::kOpenFailed);
        return;
    }
    qCDebug(lcAreas, "filesize=%lld", static_cast<long long>(file.size()));
    // The size is checked before any byte is read; a refused size also empties the path field.
    if (const vz::Status size = vz::image::checkCodeFileSize(std::uint64_t(file.size())); !size) {
        warnUser(kOpenFileTitle, fromUtf8(size.error()));
        ui->m_codeFilePathLineEdit->clear();
        return;
    }
    QFileSource source(file);
    auto image = vz::image::readCodeFile(source);
    file.close();
    if (!image) {
        // The Code area keeps what it held: the new bytes were never installed.
        warnUser(kOpenFileTitle, fromUtf8(image.error()));
        return;
    }

    // The whole-image CRC is computed on installing, before the box goes back to "All", so the
    // summary that switch writes already names this image's CRC.
    if (const vz::Status installed =
            vz::image::installCodeImage(m_codeAreaPara, m_constAreaPara, m_configAreaPara, std::move(*image));
        !installed) {
        // Refused by installCodeImage: the path, offsets and labels keep their previous values.
        warnUser(kOpenFileTitle, fromUtf8(installed.error()));
        return;
    }
    m_codeFilePath = path;
    ui->m_codeFilePathLineEdit->setText(path);
    // Cleared for the new image, as encryptInterrupted does after a failed run.
    g_encryptBusy = false;
    ui->actionCODE_CONST_DATA->setEnabled(true);
    // Offsets are written as bare hex, the form the offset validator accepts; for example, an
    // offset of 0x1000 shows as 1000.
    ui->m_constOffsetAddrLineEdit->setText(QString::asprintf("%X", m_codeAreaPara.ConstAreaOffset));
    ui->m_configOffsetAddrLineEdit->setText(QString::asprintf("%X", m_codeAreaPara.ConfigAreaOffset));

    ui->FastCRC_ComboBox->setCurrentIndex(0); // runs the window slot when the entry changes
    ui->FastCRC_ComboBox->setEnabled(true);

    qCDebug(lcAreas, "CodeSize: %08X", m_codeAreaPara.Length);
    qCDebug(lcAreas, "CodeCRC : %08X", m_codeAreaPara.Crc);
    // These labels are written after the combo-box slot has run, so they show the whole-image CRC
    // in Crc rather than FastCrc; length24 gives the size, printed in 8 hex digits.
    ui->m_codeSizeLabel->setText(QString::asprintf("0x%08X", m_codeAreaPara.length24()));
    ui->m_codeCrcLabel->setText(QString::asprintf("0x%04X", m_codeAreaPara.Crc));
}

void MainWindow::on_m_constFileOpenPushButton_clicked() {
    loadDataArea(DataAreaKind::Const);
}
void MainWindow::on_m_configFileOpenPushButton_clicked() {
    loadDataArea(DataAreaKind::Config);
}

void MainWindow::loadDataArea(DataAreaKind kind) {
    // One routine serves both data areas: each reference below picks the Const or the Config
    // member by kind.
    const bool isConst = kind == DataAreaKind::Const;
    vz::image::DataArea& area = isConst ? m_constAreaPara : m_configAreaPara;
    QString& dir = isConst ? m_constDir : m_configDir;
    QLineEdit* pathEdit = isConst ? ui->m_constFilePathLineEdit : ui->m_configFilePathLineEdit;
    QLabel* sizeLabel = isConst ? ui->label_ConstFileSize : ui->label_ConfigFileSize;

    // The path field is emptied before the dialog, so a cancelled choice leaves it empty while the
    // area itself keeps its data.
    pathEdit->clear();
    const QString path =
        dialogs().openFileName(this, kOpenFileTitle, vz::app::ensureExistingDirectory(dir), kBinFilter);
    if (path.isEmpty())
        return;
    vz::app::rememberDirectoryOf(dir, path);
    // Shown before the file opens; a later open or read failure leaves this path on show while the
    // area is unchanged.
    pathEdit->setText(path);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        warnUser(kOpenFileTitle, vz::image::messages::kOpenFailed);
        return;
    }
    qCDebug(lcAreas, "filesize=%lld", static_cast<long long>(file.size()));
    QFileSource source(file);
    auto image = vz::image::readAreaFile(source);
    file.close();
    if (!image) {
        warnUser(kOpenFileTitle, fromUtf8(image.error()));
        return;
    }
    // Tags the area with its fixed identifier, kConstId or kConfigId, as it installs the image.
    vz::image::installAreaImage(area, isConst ? vz::image::kConstId : vz::image::kConfigId, std::move(*image));
    (isConst ? m_constFilePath : m_configFilePath) = path;
    ui->actionCODE_CONST_DATA->setEnabled(true);
    // Length in 8 hex digits, without the 0x prefix used on the Code size label.
    sizeLabel->setText(QString::asprintf("%08X", area.Length));
}

// ---- offsets -------------------------------------------------------------------------------

void MainWindow::on_m_constOffsetAddrLineEdit_editingFinished() {
    takeOffsetFromEntry(DataAreaKind::Const);
}
void MainWindow::on_m_configOffsetAddrLineEdit_editingFinished() {
    takeOffsetFromEntry(DataAreaKind::Config);
}

void MainWindow::takeOffsetFromEntry(DataAreaKind kind) {
    const bool isConst = kind == DataAreaKind::Const;
    QLineEdit* entry = isConst ? ui->m_constOffsetAddrLineEdit : ui->m_configOffsetAddrLineEdit;
    vz::image::DataArea& area = isConst ? m_constAreaPara : m_configAreaPara;
    // The Code image's offset for this area goes to takeOffsetEntry as the default for the entry.
    const std::uint32_t codeDefault = isConst ? m_codeAreaPara.ConstAreaOffset : m_codeAreaPara.ConfigAreaOffset;
    qCDebug(lcAreas) << (isConst ? "on_m_constOffsetAddrLineEdit_editingFinished"
                                 : "on_m_configOffsetAddrLineEdit_editingFinished");

    const auto outcome = vz::image::takeOffsetEntry(entry->text().toStdString(), m_codeAreaPara, codeDefault);
    using Action = vz::image::OffsetEntryOutcome::Action;
    // Ignore leaves both the entry and the area untouched; Refuse empties the entry and shows a
    // critical box; only Accept changes AddrOffset.
    switch (outcome.action) {
    case Action::Ignore:
        qCDebug(lcAreas, "Convert value err!");
        break;
    case Action::Refuse:
        entry->clear();
        dialogs().message(this, vz::app::Dialogs::Kind::Critical, vz::image::messages::kOffsetRefusalTitle,
                          fromUtf8(outcome.message));
        break;
    case Action::Accept:
        area.AddrOffset = outcome.value;
        qCDebug(lcAreas, isConst ? "m_constAreaPara.AddrOffset=%06X" : "m_configAreaPara.AddrOffset=%06X",
                area.AddrOffset);
        break;
    }
}

// ---- fast-CRC window -----------------------------------------------------------------------

std::uint32_t MainWindow::fastCrcWindow() const {
    // Depends on the box's index, not its text, and on the Code length; fastCrcWindowLength maps
    // the index to a length.
    return vz::image::fastCrcWindowLength(ui->FastCRC_ComboBox->currentIndex(), m_codeAreaPara.length24());
}

void MainWindow::on_FastCRC_ComboBox_currentIndexChanged(QString text) {
    // Labels are cleared first, so any early return leaves them empty.
    ui->m_codeSizeLabel->clear();
    ui->m_codeCrcLabel->clear();
    // A window that does not fit is logged as a plain line; a failure to apply it below is logged
    // as a red warning.
    if (const vz::Status fits = vz::image::checkFastCrcWindowFits(text.toStdString(), m_codeAreaPara.length24());
        !fits) {
        m_log->append(fromUtf8(fits.error()));
        return;
    }
    // Without a Code image there is nothing to window, and the labels stay empty.
    if (!m_codeAreaPara.loaded())
        return;
    if (const vz::Status applied = vz::image::applyFastCrcWindow(m_codeAreaPara, fastCrcWindow()); !applied) {
        m_log->appendWarning(fromUtf8(applied.error()));
        return;
    }
    for (const std::string& line : vz::image::codeSummaryLines(m_codeAreaPara))
        m_log->append(fromUtf8(line));
    // Here the CRC label shows FastCrc, as set by applyFastCrcWindow.
    ui->m_codeSizeLabel->setText(QString::asprintf("0x%08X", m_codeAreaPara.length24()));
    ui->m_codeCrcLabel->setText(QString::asprintf("0x%04X", m_codeAreaPara.FastCrc));
}

// ---- code key ------------------------------------------------------------------------------

bool MainWindow::getCodeKey() {
    return storeOrReport(vz::program::readCodeKey(ui->m_codeKeyLineEdit->text().toStdString()), OtpVal, m_keyAreaPara,
                         [this](const QString& text) { warnUser(vz::program::kCodeKeyTitle, text); });
}

bool MainWindow::getCheckBoardCodeKey() {
    // The check-board key text comes from a setting read in the current directory, not from the
    // key entry.
    const std::string keyText = vz::program::readCheckBoardCodeKeySetting(".");
    return storeOrReport(vz::program::readCheckBoardCodeKey(keyText), OtpVal, m_keyAreaPara,
                         [this](const QString& text) { warnUser(vz::program::kCodeKeyTitle, text); });
}

void MainWindow::on_m_codeKeyLineEdit_textChanged(QString) {
    // Only a full eight-digit key is read; for example, a partial entry 12 - AB holds four digits
    // and returns here.
    if (vz::program::keyDigits(ui->m_codeKeyLineEdit->text().toStdString()).size() != 8)
        return; // an incomplete key leaves the Key ID of the last complete one on show
    if (getCodeKey()) {
        ui->m_keyIdLineEdit->setText(QString::asprintf("%02X", m_keyAreaPara.KeyId));
    } else {
        // A complete but refused key empties both fields; clearing the key entry fires this slot
        // again, and that call stops at the digit count.
        ui->m_keyIdLineEdit->clear();
        ui->m_codeKeyLineEdit->clear();
    }
}

// ---- user data -----------------------------------------------------------------------------

bool MainWindow::getInputUserData() {
    const vz::Status typed = vz::program::readTypedUserData(ui->UserData_LineEdit->text().toStdString(), OtpVal.user);
    // The warning appears only when the refusal carries a message; the result still follows ok().
    if (!typed && !typed.error().empty())
        warnUser(vz::program::kUserDataTitle, fromUtf8(typed.error()));
    return typed.ok();
}

void MainWindow::on_UserData_ComComboBox_currentIndexChanged(QString text) {
    // Every change drops previously read user data, so data read under the previous entry is not
    // kept.
    OtpVal.user.Length = 0;
    if (text == QStringLiteral("Config File")) {
        ui->UserFile_LineEdit->clear();
        ui->UserData_LineEdit->setEnabled(false);
        ui->OpenUserFile_PushButton->setEnabled(true);
        ui->UserFile_LineEdit->setEnabled(true);
    } else if (text == QStringLiteral("Input Data")) {
        ui->UserFile_LineEdit->clear();
        ui->UserData_LineEdit->setEnabled(true);
        ui->OpenUserFile_PushButton->setEnabled(false);
        ui->UserFile_LineEdit->setEnabled(false);
    } else if (text == QStringLiteral("无数据")) {
        // The remaining entry disables all three user-data inputs and, unlike the other two,
        // leaves the file path text as it is.
        ui->UserData_LineEdit->setEnabled(false);
        ui->OpenUserFile_PushButton->setEnabled(false);
        ui->UserFile_LineEdit->setEnabled(false);
    }
}

void MainWindow::on_OpenUserFile_PushButton_clicked() {
    const QString path = dialogs().openFileName(this, vz::program::kUserFileTitle,
                                                vz::app::ensureExistingDirectory(m_userFileDir), kUserFileFilter);
    if (path.isEmpty())
        return;
    // The directory is remembered and the path shown before the file is opened.
    vz::app::rememberDirectoryOf(m_userFileDir, path);
    ui->UserFile_LineEdit->setText(path);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        warnUser(vz::program::kUserFileTitle, vz::image::messages::kOpenFailed);
        return;
    }
    qCDebug(lcAreas, "filesize=%lld", static_cast<long long>(file.size()));
    QFileSource source(file);
    // loadUserDataFile writes into OtpVal.user directly; its end value picks one of the four
    // outcomes below.
    const vz::program::UserFileLoad load = vz::program::loadUserDataFile(source, OtpVal.user);
    file.close();
    switch (load.end) {
    // Too large empties the path field; a read failure keeps the path shown.
    case vz::program::UserFileEnd::TooLarge:
        warnUser(vz::program::kUserFileTitle, fromUtf8(load.message));
        ui->UserFile_LineEdit->clear();
        return;
    case vz::program::UserFileEnd::ReadFailed:
        warnUser(vz::program::kUserFileTitle, fromUtf8(load.message));
        return;
    // A bad format empties the path and replaces the log with the format description: the first
    // line goes in through replace, the rest are appended.
    case vz::program::UserFileEnd::BadFormat: {
        ui->UserFile_LineEdit->clear();
        const auto& lines = vz::program::kUserFileFormatLines;
        m_log->replace(QString::fromUtf8(lines[0]));
        for (std::size_t i = 1; i < lines.size(); ++i)
            m_log->append(QString::fromUtf8(lines[i]));
        return;
    }
    case vz::program::UserFileEnd::Loaded:
        break;
    }
    qCDebug(lcAreas, "File OK");
    // Success is reported as one more log line, and the progress bar returns to 0.
    m_log->append(vz::program::kUserFileLoaded);
    ui->m_progressBar->setValue(0);
}
