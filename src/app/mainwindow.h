#pragma once
// The one top-level window: it owns every piece of state of a session (areas, selections,
// remembered directories, dongle channels) and turns each user action into a call of the core.
// The slots are split over several files by topic (mainwindow_*.cpp).

#include "dialogs.h"
#include "dongle_link_services.h"
#include "formats/kbx_format.h"
#include "image/areas.h"
#include "log_pane.h"
#include "program/encryption_run.h"
#include "program/package_set.h"
#include "program/records.h"
#include "program/sram_loader.h"
#include "settings_file.h"

#include <QMainWindow>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QCloseEvent;
class QKeyEvent;
class QLabel;
class QMovie;
class QTimer;

namespace vz::app {
class EncryptionTask;
}

namespace Ui {
class MainWindow;
}
namespace vz::app {
class ExchangeRunner;
}
namespace vz::program {
struct BurnerProfile;
}

/// What the window gets from outside; tests pass their own, the program the real ones.
struct MainWindowServices {
    vz::app::Dialogs* dialogs = nullptr; ///< not owned; null: the real message boxes and file dialogs
    vz::link::HidHost* host = nullptr;   ///< not owned; null: the real USB HID host (hidapi)
    /// Not owned; set only when the host is the emulated one: shows the menu that plugs them.
    vz::emulator::EmulatedDongles* emulatedDongles = nullptr;
    DongleLinkTiming linkTiming{};
};

class MainWindow : public QMainWindow {
    Q_OBJECT
    friend struct MainWindowTestAccess; // widget tests read the state the window keeps

public:
    explicit MainWindow(QWidget* parent = nullptr, MainWindowServices services = {});
    ~MainWindow() override;

    /// Chip family codes kept in `m_chipFamily`.
    enum ChipFamily : std::uint32_t { FamilyLumen = 0, FamilyQuartz = 1, FamilyHelix = 2, FamilyNone = 255 };

private slots:
    void on_m_codeFileOpenPushButton_clicked();
    void on_actionCODE_triggered();
    void on_actionCODE_CONST_DATA_triggered();
    void on_actionKbxImport_triggered();
    void on_m_encryptPushButton_clicked();
    void on_actionHelp_triggered();
    void on_actionAbout_triggered();
    void on_actionExport_Flash_Bin_triggered();
    void on_actionExport_Flash_Hex_triggered();
    void on_OpenUserFile_PushButton_clicked();
    void on_Down_Otp_pushButton_clicked();
    void on_UserData_ComComboBox_currentIndexChanged(QString text);
    void on_FastCRC_ComboBox_currentIndexChanged(QString text);
    void on_Down_Flash_pushButton_clicked();
    void on_comboBox_ModeSelect_currentIndexChanged(int index);
    void on_actionLumen_triggered();
    void on_actionHelix_triggered();
    void on_actionCobalt_triggered();
    void on_actionQuartz_triggered();
    void on_m_constFileOpenPushButton_clicked();
    void on_m_configFileOpenPushButton_clicked();
    void on_m_constOffsetAddrLineEdit_editingFinished();
    void on_m_configOffsetAddrLineEdit_editingFinished();
    void on_m_codeKeyLineEdit_textChanged(QString text);
    void on_action_1Mbps_triggered();
    void on_action_2Mbps_triggered();
    void on_action_4Mbps_triggered();
    void on_pushButton_Down_CheckBoard_clicked();

public slots:
    void timerUpDate();
    void StartDownloadData(int Cmd);
    void ShowProgressSlot(int Val);
    void LinkInfoSlot(QString str);
    void set_CheckBoardMode();
    void set_KeelsonMode();

protected:
    /// Closing while a download or an encryption runs asks first, then stops it cleanly.
    void closeEvent(QCloseEvent* event) override;
    /// Esc stops the running exchange.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setUpForm();
    void initEntryFields();
    void clearAreas();

    // Selections
    void chooseFamily(ChipFamily family);
    void chooseLinkSpeed(QAction* chosen, std::uint32_t bitsPerSecond);
    void applyModeRow(int index);

    // Status
    /// Looks for the encryption dongle (the one-second probe); true when it is attached.
    bool probeEncryptionDongle();
    void showEncryptionState(bool encrypted);
    void refreshExportActions();
    bool codeMarkedEncrypted() const;

    // Settings file
    void readSettings();
    void writeSettings() const;
    /// The seven remembered directories in the settings file's line order.
    template <typename Self>
    static auto directoryMembers(Self& self) {
        return std::array{&self.m_codeDir,      &self.m_constDir,   &self.m_configDir,  &self.m_kbxImportDir,
                          &self.m_kbxExportDir, &self.m_codeBinDir, &self.m_userFileDir};
    }

    vz::app::Dialogs& dialogs() { return *m_dialogs; }

    // Areas, fast-CRC window, key and user data (mainwindow_areas.cpp)
    friend struct AreasTestAccess;
    /// Reads the code-key entry; on success fills OtpVal.key and m_keyAreaPara. False when there
    /// is no usable key (after a warning box when the entry is incomplete or all '0'/'F').
    bool getCodeKey();
    /// The same for the check-board code key (see program/check_board_key.h for its setting).
    bool getCheckBoardCodeKey();
    /// Reads the typed user data into OtpVal.user; false when incomplete or not hexadecimal.
    bool getInputUserData();
    /// Window length of the fast-CRC box's current entry (the whole Code for "All").
    std::uint32_t fastCrcWindow() const;
    enum class DataAreaKind { Const, Config };
    void loadDataArea(DataAreaKind kind);
    void takeOffsetFromEntry(DataAreaKind kind);
    void warnUser(const QString& title, const QString& text);

    // File exports and import (mainwindow_files.cpp)
    enum class OutputKind { UpgradeFile, CodeBin };
    /// Asks for the output path (remembered directory of `kind`) and writes `count` bytes safely;
    /// the outcome is shown in a box.
    void saveOutputFile(OutputKind kind, const std::uint8_t* data, std::size_t count);
    /// Writes `count` bytes over `path` through a temporary file; false (box shown) on failure.
    bool writeOutputFile(const QString& path, const std::uint8_t* data, std::size_t count);
    std::uint32_t chosenFlashCapacity() const;
    class KbxImportToWindow;
    /// The block table and file buffer of the last export or import.
    vz::formats::UpgradeFileTable UpgradeFileTable;

    // Dongle link (mainwindow_dongles.cpp)
    friend struct DongleTestAccess;
    /// Constructor step 1: host, encryption-dongle channel, burner channel, watcher (first scan).
    void buildDongleLink(const MainWindowServices& services);
    /// Constructor step 4: the worker and the watcher's and worker's connections.
    void connectDongleLink();
    /// Constructor step 23: which dongles the first scan found.
    void reportDonglesAtStart();
    /// Ends the worker's wait and joins it; the watcher closes the channel. Run by the destructor.
    void closeDongleLink();
    void buildEmulatedDongleMenu();

    // Downloads (mainwindow_downloads.cpp)
    friend struct DownloadTestAccess;
    enum class ExchangeStage { Idle, Announcing, WaitingReady, Transferring };
    /// The runner, its signals and the Esc action that stops a download.
    void buildDownloadRunner();
    std::optional<vz::program::ChipFamily> checkedFamily() const;
    /// First stage of a download of `set`; the worker's ready report leads to StartDownloadData.
    void startBurnerExchange(const vz::program::BurnerProfile& profile, vz::program::PkgSet& set);
    void exchangeStageFinished(int outcome);
    void endExchange();
    /// Esc: stops the running download or encryption (nothing when none runs).
    void stopRunningWork();
    void stopExchange();
    bool exchangeRunning() const;
    /// Disables (and later restores) every control that would start an exchange or change the
    /// areas, while an exchange runs.
    void setExchangeLock(bool locked);
    vz::program::PkgSet MyUpgradeData;
    vz::program::PkgSet MyProgramData;
    vz::program::BurnerLimits m_burnerLimits;
    ExchangeStage m_exchangeStage = ExchangeStage::Idle;
    int m_pendingTransferKind = 1;
    std::vector<std::pair<QObject*, bool>> m_lockedControls;
    std::unique_ptr<vz::link::HidHost> m_ownHost;
    vz::link::HidHost* m_host = nullptr;
    vz::emulator::EmulatedDongles* m_emulatedDongles = nullptr;
    std::unique_ptr<vz::link::CHid> m_hid;
    std::unique_ptr<vz::link::DongleChannel> m_dongleChannel; ///< the one burner channel
    std::unique_ptr<OtpHid> m_otpHid;
    std::unique_ptr<Scan> m_scan; ///< declared after the channel: it is joined before the channel goes
    std::unique_ptr<vz::app::ExchangeRunner> m_runner; ///< the same
    bool m_encryptionDongleRefused = false;            ///< the permission line was shown for the present dongle

    // Code encryption through the encryption dongle (mainwindow_encryption.cpp)
    friend struct EncryptionTestAccess;
    /// Whether the encryption dongle is the one attached (the query word and its confirmation).
    bool checkEncryptDongle();
    /// Ends a failed or stopped run: the button usable again, g_encryptBusy cleared, the progress
    /// bar counting down to 0. The run itself has said why and "Sorry, Encryption Interrupt!".
    void encryptInterrupted();
    /// Applies the end of a run on the window's thread.
    void finishEncryption(const vz::program::EncryptionResult& result);
    /// While a run lasts, whatever could load, import, replace or resize the Code, and the other
    /// exchanges, are disabled; afterwards each gets back its state from before.
    void holdCodeChanges(bool hold);
    bool encryptionRunning() const { return m_encryptionTask != nullptr; }
    /// Closing during a run: asks, then stops it and applies its end. False: keep the window.
    bool stopEncryptionOnClose();
    vz::program::SavedCodeHeader savedCodeHeader{};
    vz::program::EncryptionLimits m_encryptionLimits;
    /// The active run. Declared after m_hid: it is stopped and joined before the channel goes.
    std::shared_ptr<vz::app::EncryptionTask> m_encryptionTask;
    std::vector<std::pair<QObject*, bool>> m_heldDuringEncryption;
    QTimer* m_progressCountdown = nullptr;

    Ui::MainWindow* ui;
    QString m_codeDir;
    QString m_codeFilePath;
    vz::image::CodeArea m_codeAreaPara;
    QString m_constDir;
    QString m_constFilePath;
    vz::image::DataArea m_constAreaPara;
    QString m_configDir;
    QString m_configFilePath;
    vz::image::DataArea m_configAreaPara;
    vz::program::SramRecord m_sramAreaPara;
    vz::program::KeyRecord m_keyAreaPara;
    std::uint32_t m_familyBlobSize = 0;
    std::vector<std::uint8_t> m_familyBlob;
    QLabel* m_chipStatusLabel = nullptr;
    bool m_dongleLinked = false;
    bool m_dongleWasLinked = false;
    QString m_kbxImportDir;
    QString m_kbxExportDir;
    QString m_codeBinDir;
    QString m_userFileDir;
    std::uint8_t m_mode = 0;
    std::uint32_t m_chipFamily = FamilyNone;
    std::uint32_t m_linkSpeed = 1200000;
    vz::program::OtpValues OtpVal;

    std::unique_ptr<vz::app::Dialogs> m_ownDialogs;
    vz::app::Dialogs* m_dialogs = nullptr;
    std::unique_ptr<vz::app::LogPane> m_log;
    QTimer* m_pollTimer = nullptr;
    QMovie* m_plainMovie = nullptr;
    QMovie* m_encryptedMovie = nullptr;
};
