// The dongle link seen from the window: building the channels, the watcher and the worker, the
// start-up report of the burners found, the encryption-dongle probe of the one-second poll, and
// the menu that plugs the emulated dongles in a demo run.

#include "mainwindow.h"

#include "emulated_dongles.h"
#include "exchange_runner.h"
#include "link/burner_watcher.h"
#include "link/dongle_globals.h"
#include "link/hidapi_host.h"
#include "link/link_logging.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {
constexpr const char* kEmulatedRunLine =
    "Emulated dongles: this run uses no USB device. Plug and unplug the dongles in the menu \"Emulated dongles\".";
} // namespace

void MainWindow::buildDongleLink(const MainWindowServices& services) {
    if (services.host) {
        m_host = services.host;
    } else {
        m_ownHost = std::make_unique<vz::link::HidapiHost>();
        m_host = m_ownHost.get();
    }
    m_emulatedDongles = services.emulatedDongles;
    const DongleLinkTiming& timing = services.linkTiming;
    m_hid = std::make_unique<vz::link::CHid>(*m_host, timing.hid, vz::link::linkCategorySink());
    m_encryptionLimits = timing.encryption;
    m_dongleChannel = std::make_unique<vz::link::DongleChannel>(*m_host, timing.channel, vz::link::linkCategorySink());
    m_otpHid = std::make_unique<OtpHid>(*m_host, *m_dongleChannel);
    m_scan = std::make_unique<Scan>(*m_dongleChannel, timing.scan);
    m_burnerLimits = timing.burner;
}

void MainWindow::connectDongleLink() {
    connect(m_scan.get(), &Scan::FlashInitOK, this, &MainWindow::StartDownloadData);
    connect(m_scan.get(), &Scan::ShowProgressSignal, this, &MainWindow::ShowProgressSlot);
    connect(m_scan.get(), &Scan::FlashInitFailed, this, &MainWindow::LinkInfoSlot);
    connect(m_otpHid.get(), &OtpHid::LinkInfoSignal, this, &MainWindow::LinkInfoSlot);
    buildDownloadRunner();
    if (m_emulatedDongles)
        buildEmulatedDongleMenu();
}

void MainWindow::reportDonglesAtStart() {
    if (m_emulatedDongles)
        m_log->append(kEmulatedRunLine);
    // The watcher's first scan ran before anyone listened; its findings are reported here.
    if (g_keyBurnerPresent && g_flashBurnerLitePresent) {
        m_log->appendWarning(vz::link::lines::kTwoPlugged);
    } else {
        if (g_keyBurnerPresent)
            m_log->append(vz::link::lines::kKeyBurnerConnected);
        if (g_flashBurnerLitePresent)
            m_log->append(QString(vz::link::lines::kFlashBurnerConnected) + g_dongleVersion);
    }
    for (const QString& problem : m_otpHid->startupProblems())
        m_log->appendWarning(problem);
}

void MainWindow::closeDongleLink() {
    // The worker must not outlive the channel it waits on: end its wait and join it. The watcher
    // closes the burner channel when it is destroyed after this.
    if (m_scan) {
        m_scan->cancel();
        m_scan->wait();
    }
    if (m_runner)
        m_runner->stopAndWait();
}

bool MainWindow::probeEncryptionDongle() {
    const bool present = m_hid->Connect();
    // A dongle that is there but cannot be opened would otherwise look absent without a word:
    // say so once for as long as it stays that way.
    const auto& problem = m_hid->openProblem();
    const bool refused = problem && problem->kind == vz::link::OpenFailure::Kind::PermissionDenied;
    if (refused && !m_encryptionDongleRefused)
        m_log->appendWarning(
            QString::fromStdString(vz::link::permissionLine(vz::link::kEncryptionDongleName, problem->path)));
    m_encryptionDongleRefused = refused;
    return present;
}

void MainWindow::buildEmulatedDongleMenu() {
    using vz::emulator::DongleKind;
    QMenu* menu = menuBar()->addMenu("Emulated dongles");
    menu->setObjectName("menuEmulatedDongles");
    struct Entry {
        DongleKind kind;
        const char* objectName;
    };
    for (const Entry& entry : {Entry{DongleKind::FlashBurnerLite, "actionEmulatedFlashBurnerLite"},
                               Entry{DongleKind::KeyBurner, "actionEmulatedKeyBurner"},
                               Entry{DongleKind::Encryption, "actionEmulatedEncryptionDongle"}}) {
        const QString name = QString::fromStdString(vz::emulator::EmulatedDongles::displayName(entry.kind));
        QAction* action = menu->addAction(name + " plugged in");
        action->setObjectName(entry.objectName);
        action->setCheckable(true);
        action->setChecked(m_emulatedDongles->isPlugged(entry.kind));
        connect(action, &QAction::toggled, this, [this, kind = entry.kind](bool plugged) {
            if (plugged)
                m_emulatedDongles->plug(kind);
            else
                m_emulatedDongles->unplug(kind);
        });
        // A dongle may unplug itself (fault injection): keep the tick honest when the menu opens.
        connect(menu, &QMenu::aboutToShow, action, [this, action, kind = entry.kind] {
            const QSignalBlocker quiet(action);
            action->setChecked(m_emulatedDongles->isPlugged(kind));
        });
    }
}
