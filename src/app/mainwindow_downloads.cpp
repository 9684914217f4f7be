// Flash, check-board and OTP downloads: the slots gather the window's inputs, the core builds the
// package and runs the burner exchange, and the window shows what the exchange reports.
//
// One download runs at a time, in three stages, none of them on the user-interface thread:
//   Announcing    handshake and "FILE" (ExchangeRunner's worker);
//   WaitingReady  the burner prepares the target (the `Scan` worker, FlashInitOK/FlashInitFailed);
//   Transferring  StartDownloadData: data and verdict (ExchangeRunner's worker).
// While a download runs, everything that would start another exchange or change the areas is
// disabled, so the channel never has two readers and the package set never changes under it.
// Esc or closing the window stops it.

#include "mainwindow.h"

#include "encryption_state.h"
#include "encryption_task.h"
#include "exchange_runner.h"
#include "program/burner_exchange.h"
#include "program/download_job.h"
#include "program/otp_job.h"
#include "ui_mainwindow.h"
#include "window_front_end.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcDownloads, "vz.downloads", QtWarningMsg)

constexpr const char* kStopQuestionTitle = "Download";
constexpr const char* kStopQuestion = "A download is running. Stop it and close the window?";

} // namespace

std::optional<vz::program::ChipFamily> MainWindow::checkedFamily() const {
    // The first checked family action decides.
    if (ui->actionLumen->isChecked())
        return vz::program::ChipFamily::Lumen;
    if (ui->actionQuartz->isChecked())
        return vz::program::ChipFamily::Quartz;
    if (ui->actionHelix->isChecked())
        return vz::program::ChipFamily::Helix;
    return std::nullopt;
}

void MainWindow::on_Down_Flash_pushButton_clicked() {
    if (exchangeRunning())
        return;
    vz::program::FlashJob job;
    job.family = checkedFamily();
    job.linkSpeed = m_linkSpeed;
    job.fourMbps = ui->action_4Mbps->isChecked();
    job.mode = m_mode;
    job.capacity = chosenFlashCapacity();
    job.constOffsetText = ui->m_constOffsetAddrLineEdit->text().toStdString();
    job.configOffsetText = ui->m_configOffsetAddrLineEdit->text().toStdString();
    job.workingDirectory = QDir::currentPath().toStdString();

    vz::app::WindowFrontEnd frontEnd(
        this, dialogs(), *m_log, [this] { return getCodeKey(); }, [this] { return getInputUserData(); });
    auto package = vz::program::prepareFlashDownload(
        job, {m_codeAreaPara, m_constAreaPara, m_configAreaPara, m_sramAreaPara, m_keyAreaPara}, frontEnd);
    if (!package)
        return;
    MyUpgradeData = std::move(*package);
    startBurnerExchange(vz::program::flashProfile(), MyUpgradeData);
}

void MainWindow::on_pushButton_Down_CheckBoard_clicked() {
    if (exchangeRunning())
        return;
    vz::app::WindowFrontEnd frontEnd(
        this, dialogs(), *m_log, [this] { return getCodeKey(); }, [this] { return getInputUserData(); });
    auto package = vz::program::prepareCheckBoardDownload(
        checkedFamily(), m_linkSpeed, QDir::currentPath().toStdString(), m_sramAreaPara, m_keyAreaPara, frontEnd,
        [this] { return getCheckBoardCodeKey(); });
    if (!package)
        return;
    MyUpgradeData = std::move(*package);
    startBurnerExchange(vz::program::flashProfile(), MyUpgradeData);
}

void MainWindow::on_Down_Otp_pushButton_clicked() {
    if (exchangeRunning())
        return;
    vz::program::OtpJob job;
    job.mode = m_mode;
    job.userDataSource = ui->UserData_ComComboBox->currentIndex();
    vz::app::WindowFrontEnd frontEnd(
        this, dialogs(), *m_log, [this] { return getCodeKey(); }, [this] { return getInputUserData(); });
    auto prepared = vz::program::prepareOtpDownload(job, OtpVal, frontEnd, [](const std::string& line) {
        qCDebug(lcDownloads).noquote() << QString::fromStdString(line);
    });
    // Kept whether sent or not: the set always holds the last package built.
    MyProgramData = std::move(prepared.package);
    if (!prepared.kindByte)
        return;
    startBurnerExchange(vz::program::otpProfile(*prepared.kindByte), MyProgramData);
}

// ---- the exchange's stages ---------------------------------------------------------------------

void MainWindow::buildDownloadRunner() {
    m_runner = std::make_unique<vz::app::ExchangeRunner>();
    connect(m_runner.get(), &vz::app::ExchangeRunner::line, this, [this](const QString& text) { m_log->append(text); });
    connect(m_runner.get(), &vz::app::ExchangeRunner::warning, this,
            [this](const QString& text) { m_log->appendWarning(text); });
    connect(m_runner.get(), &vz::app::ExchangeRunner::clearLog, this, [this] { m_log->clear(); });
    connect(m_runner.get(), &vz::app::ExchangeRunner::scrollToEnd, this, [this] { m_log->scrollToEnd(); });
    connect(m_runner.get(), &vz::app::ExchangeRunner::progress, this, &MainWindow::ShowProgressSlot);
    connect(m_runner.get(), &vz::app::ExchangeRunner::finished, this, &MainWindow::exchangeStageFinished);
    connect(m_scan.get(), &Scan::FlashInitFailed, this, [this] { endExchange(); });

    auto* stop = new QAction(this);
    stop->setObjectName("actionStopExchange");
    stop->setShortcut(Qt::Key_Escape);
    stop->setShortcutContext(Qt::WindowShortcut);
    addAction(stop);
    connect(stop, &QAction::triggered, this, &MainWindow::stopRunningWork);
}

void MainWindow::stopRunningWork() {
    if (encryptionRunning())
        m_encryptionTask->stop(); // the run says so and ends through encryptInterrupted
    stopExchange();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Reached when the Esc action did not see the key (no active window, say).
    if (event->key() == Qt::Key_Escape && (encryptionRunning() || exchangeRunning())) {
        stopRunningWork();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool MainWindow::exchangeRunning() const {
    return m_exchangeStage != ExchangeStage::Idle;
}

void MainWindow::startBurnerExchange(const vz::program::BurnerProfile& profile, vz::program::PkgSet& set) {
    setExchangeLock(true);
    // A plug or unplug during the download must not re-open the channel under the transfer.
    m_otpHid->holdChannel(true);
    m_exchangeStage = ExchangeStage::Announcing;
    m_pendingTransferKind = profile.transferKind;
    const vz::program::BurnerLimits limits = m_burnerLimits;
    vz::link::DongleChannel& channel = *m_dongleChannel;
    // The set is not touched by the window until the exchange has ended: every control that
    // would rebuild it is disabled.
    m_runner->start([&channel, &set, profile, limits](auto& listener, const auto& cancel) {
        vz::program::BurnerExchange exchange(channel, listener, cancel, limits);
        return exchange.announce(profile, set);
    });
}

void MainWindow::StartDownloadData(int Cmd) {
    if (Cmd != 0 && Cmd != 1) {
        m_log->append(vz::program::burner_lines::kIllegalCommand);
        return;
    }
    if (m_exchangeStage != ExchangeStage::WaitingReady) {
        // A ready signal of a download that was stopped meanwhile: its data must not go out.
        qCDebug(lcDownloads) << "StartDownloadData without a waiting download, ignored";
        return;
    }
    m_exchangeStage = ExchangeStage::Transferring;
    vz::program::PkgSet& set = Cmd == 1 ? MyUpgradeData : MyProgramData;
    const vz::program::BurnerLimits limits = m_burnerLimits;
    vz::link::DongleChannel& channel = *m_dongleChannel;
    m_runner->start([&channel, &set, Cmd, limits](auto& listener, const auto& cancel) {
        vz::program::BurnerExchange exchange(channel, listener, cancel, limits);
        return exchange.transfer(set, Cmd);
    });
}

void MainWindow::exchangeStageFinished(int outcome) {
    if (m_exchangeStage == ExchangeStage::Announcing && outcome == int(vz::program::Outcome::Success)) {
        m_exchangeStage = ExchangeStage::WaitingReady;
        m_scan->startWait(m_pendingTransferKind);
        return;
    }
    endExchange();
}

void MainWindow::endExchange() {
    m_exchangeStage = ExchangeStage::Idle;
    setExchangeLock(false);
    m_otpHid->holdChannel(false);
}

void MainWindow::stopExchange() {
    switch (m_exchangeStage) {
    case ExchangeStage::Idle:
        return;
    case ExchangeStage::WaitingReady:
        // The worker ends its wait within one slice and says nothing; the window says it.
        m_scan->cancel();
        m_scan->wait();
        m_dongleChannel->discardInput();
        m_log->appendWarning(vz::program::burner_lines::kStopped);
        endExchange();
        return;
    case ExchangeStage::Announcing:
    case ExchangeStage::Transferring:
        m_runner->cancel(); // the exchange reports the stop and finishes
        return;
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!stopEncryptionOnClose()) {
        event->ignore();
        return;
    }
    if (!exchangeRunning()) {
        event->accept();
        return;
    }
    if (!dialogs().askYesNo(this, kStopQuestionTitle, kStopQuestion)) {
        event->ignore();
        return;
    }
    m_scan->cancel();
    m_scan->wait();
    m_runner->stopAndWait();
    endExchange();
    event->accept();
}

void MainWindow::setExchangeLock(bool locked) {
    if (locked) {
        if (!m_lockedControls.empty())
            return;
        const std::initializer_list<QWidget*> widgets{
            ui->Down_Flash_pushButton,      ui->Down_Otp_pushButton,      ui->pushButton_Down_CheckBoard,
            ui->m_encryptPushButton,        ui->m_codeFileOpenPushButton, ui->m_constFileOpenPushButton,
            ui->m_configFileOpenPushButton, ui->comboBox_ModeSelect,      ui->m_constOffsetAddrLineEdit,
            ui->m_configOffsetAddrLineEdit, ui->m_flashChipComboBox,      ui->m_codeKeyLineEdit,
            ui->FastCRC_ComboBox,           ui->OpenUserFile_PushButton};
        for (QWidget* w : widgets) {
            m_lockedControls.push_back({w, w->isEnabled()});
            w->setEnabled(false);
        }
        for (QAction* a : {ui->actionKbxImport, ui->actionLumen, ui->actionQuartz, ui->actionHelix, ui->action_1Mbps,
                           ui->action_2Mbps, ui->action_4Mbps}) {
            m_lockedControls.push_back({a, a->isEnabled()});
            a->setEnabled(false);
        }
        return;
    }
    for (const auto& [object, wasEnabled] : m_lockedControls) {
        if (auto* w = qobject_cast<QWidget*>(object))
            w->setEnabled(wasEnabled);
        else if (auto* a = qobject_cast<QAction*>(object))
            a->setEnabled(wasEnabled);
    }
    m_lockedControls.clear();
}
