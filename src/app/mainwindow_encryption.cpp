// Code encryption through the encryption dongle: the checks before anything is sent, the run on
// its own thread with the log and the progress bar following it, and its end applied here, on
// the window's thread.

#include "mainwindow.h"

#include "encryption_state.h"
#include "encryption_task.h"
#include "image/fast_crc_window.h"
#include "program/code_key.h"
#include "program/encryption_inputs.h"
#include "ui_mainwindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QTimer>

bool g_encryptBusy = false;

namespace {
Q_LOGGING_CATEGORY(lcEncryption, "vz.app.encryption", QtWarningMsg) // traces: QT_LOGGING_RULES="vz.*.debug=true"

constexpr const char* kStopAndCloseQuestion = "The Code is being encrypted. Stop the encryption and close the window?";
constexpr int kCountdownStepMs = 10;

QString text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}
} // namespace

bool MainWindow::checkEncryptDongle() {
    return vz::program::checkEncryptDongle(*m_hid);
}

void MainWindow::on_m_encryptPushButton_clicked() {
    using namespace vz::program;
    if (encryptionRunning())
        return;
    // Refused before anything is sent: the run could neither send a Code it does not hold nor
    // rebuild a header it does not have, nor describe a window longer than the Code.
    const std::uint32_t length = m_codeAreaPara.length24();
    if (const vz::Status code = checkCodeForEncryption(m_codeAreaPara.Data.size(), length); !code) {
        warnUser(kEncryptionTitle, text(code.error()));
        return;
    }
    if (const vz::Status fits =
            vz::image::checkFastCrcWindowFits(ui->FastCRC_ComboBox->currentText().toStdString(), length);
        !fits) {
        warnUser(kEncryptionTitle, text(fits.error()));
        return;
    }

    m_log->clear();
    if (!checkEncryptDongle()) {
        m_log->appendWarning(kWrongDongle);
        return;
    }
    const auto key = readEncryptionKey(ui->m_codeKeyLineEdit->text().toStdString());
    qCDebug(lcEncryption, "ok = %d", int(key.ok())); // the key itself is never traced
    if (!key) {
        warnUser(kCodeKeyTitle, text(key.error()));
        return;
    }
    savedCodeHeader = savedCodeHeaderOf(m_codeAreaPara.Data);

    ui->m_encryptPushButton->setEnabled(false);
    g_encryptBusy = true;
    holdCodeChanges(true);
    if (m_progressCountdown)
        m_progressCountdown->stop();

    EncryptionInput input;
    input.code = m_codeAreaPara.Data; // the run's own copy: the window's Code stays as it is until the end
    input.length = length;
    input.key = *key;
    input.family =
        familySelector(ui->actionLumen->isChecked(), ui->actionQuartz->isChecked(), ui->actionHelix->isChecked());
    input.fastCrcWindow = fastCrcWindow();
    input.savedCodeHeader = savedCodeHeader;

    vz::app::EncryptionTask::Callbacks callbacks;
    callbacks.line = [this](const QString& line) { m_log->append(line); };
    callbacks.warning = [this](const QString& line) { m_log->appendWarning(line); };
    callbacks.progress = [this](int value) { ui->m_progressBar->setValue(value); };
    callbacks.finished = [this](const EncryptionResult& result) { finishEncryption(result); };
    m_encryptionTask = std::make_shared<vz::app::EncryptionTask>(
        this, *m_hid, std::move(input), m_encryptionLimits, std::move(callbacks),
        [](const std::string& line) { qCDebug(lcEncryption).noquote() << text(line); });
}

void MainWindow::finishEncryption(const vz::program::EncryptionResult& result) {
    m_encryptionTask.reset(); // its thread has handed over its last report
    holdCodeChanges(false);
    if (result.outcome != vz::program::Outcome::Success) {
        if (result.failure == vz::program::EncryptionFailure::NoMemory)
            warnUser(vz::program::kMemoryTitle, vz::program::kNoMemory);
        encryptInterrupted();
        return;
    }
    // Length and Crc keep describing the whole plain Code; the window and its CRC are the
    // encrypted image's.
    m_codeAreaPara.Data = result.code;
    m_codeAreaPara.FastLength = result.fastLength;
    m_codeAreaPara.FastCrc = result.fastCrc;
    ui->m_codeSizeLabel->setText(QString::asprintf("0x%08X", m_codeAreaPara.length24()));
    ui->m_codeCrcLabel->setText(QString::asprintf("0x%04X", m_codeAreaPara.FastCrc));
    ui->FastCRC_ComboBox->setEnabled(false);
    ui->m_encryptPushButton->setEnabled(false);
    showEncryptionState(true);
    // g_encryptBusy stays set: the image is encrypted and is not offered again until another Code.
}

void MainWindow::encryptInterrupted() {
    g_encryptBusy = false;
    ui->m_encryptPushButton->setEnabled(true);
    if (ui->m_progressBar->value() <= 0)
        return;
    // Counted down on a timer rather than in a loop of pauses, so the window keeps answering.
    if (!m_progressCountdown) {
        m_progressCountdown = new QTimer(this);
        m_progressCountdown->setObjectName("encryptionProgressCountdown");
        connect(m_progressCountdown, &QTimer::timeout, this, [this] {
            const int value = ui->m_progressBar->value();
            ui->m_progressBar->setValue(std::max(value - 1, 0));
            if (value <= 1)
                m_progressCountdown->stop();
        });
    }
    m_progressCountdown->start(kCountdownStepMs);
}

void MainWindow::holdCodeChanges(bool hold) {
    if (!hold) {
        for (const auto& [object, wasEnabled] : m_heldDuringEncryption) {
            if (auto* widget = qobject_cast<QWidget*>(object))
                widget->setEnabled(wasEnabled);
            else if (auto* action = qobject_cast<QAction*>(object))
                action->setEnabled(wasEnabled);
        }
        m_heldDuringEncryption.clear();
        return;
    }
    // What loads, imports or replaces the Code, what rewrites its header or clears it (the mode),
    // what re-enables the downloads (the family), and the downloads themselves.
    const std::initializer_list<QWidget*> widgets{ui->m_codeFileOpenPushButton, ui->comboBox_ModeSelect,
                                                  ui->FastCRC_ComboBox,         ui->Down_Flash_pushButton,
                                                  ui->Down_Otp_pushButton,      ui->pushButton_Down_CheckBoard};
    const std::initializer_list<QAction*> actions{ui->actionKbxImport, ui->actionLumen, ui->actionQuartz,
                                                  ui->actionHelix, ui->actionCobalt};
    m_heldDuringEncryption.clear();
    for (QWidget* widget : widgets) {
        m_heldDuringEncryption.emplace_back(widget, widget->isEnabled());
        widget->setEnabled(false);
    }
    for (QAction* action : actions) {
        m_heldDuringEncryption.emplace_back(action, action->isEnabled());
        action->setEnabled(false);
    }
}

bool MainWindow::stopEncryptionOnClose() {
    if (!encryptionRunning())
        return true;
    if (!dialogs().askYesNo(this, vz::program::kEncryptionTitle, kStopAndCloseQuestion))
        return false;
    m_encryptionTask->stop();
    m_encryptionTask->join();
    // The run's last lines and its end are applied before the window goes.
    QCoreApplication::sendPostedEvents(this);
    return true;
}
