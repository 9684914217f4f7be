// Flash and check-board downloads through the window against the emulated Ridod Evozid Lite:
// what the burner programmed, the log, the controls held during a download, the window
// answering meanwhile, and a download stopped by Esc, by closing the window or by an unplug.

#include "emulated_dongles.h"
#include "emulated_host.h"
#include "emulated_run.h"
#include "emulator/fault_rows.h"
#include "emulator/packages.h"
#include "formats/fixtures.h"
#include "loaders.h"
#include "main_window_access.h"
#include "startup.h"
#include "window_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

using namespace std::chrono_literals;
using vz::emulator::DongleKind;
using namespace vz::emulator::testing;
using Access = MainWindowTestAccess;

namespace {

// kSuccess and kStopped are the log lines that a finished or stopped download leaves behind.
const QString kSuccess = "Congratulation, download success!";
const QString kStopped = "【Warning】Download stopped by the user. The target is not completely programmed.";

// The window is built on an emulated host with emulated dongles on it, so a download runs against
// the emulated burner instead of hardware.
class FlashDownloadTest : public WindowTest {
protected:
    MainWindow& makeDownloadWindow() {
        // This replaces any window the fixture made with one wired to the emulated host.
        window = std::make_unique<MainWindow>(nullptr, downloadServices(host));
        return *window;
    }
    /// Helix, mode `mode` (confirmed) and the areas of a flash download.
    void prepareHelix(int mode) {
        find<QAction>("actionHelix")->trigger();
        // The answer confirms the question that a mode change asks.
        dialogs.answers = {true};
        find<QComboBox>("comboBox_ModeSelect")->setCurrentIndex(mode);
    }
    /// A Code and a Const area right after it, where the Code expects it.
    void loadAreas(std::uint32_t codeSize = 0x23456) {
        // The Const goes at the code size rounded down to 4 KB plus 0x1000: 0x23456 gives 0x24000,
        // and 0x80000 gives 0x81000.
        const std::uint32_t constOffset = (codeSize & 0xFFF000) + 0x1000;
        Access::code(*window) = vz::formats::testing::makeCode(codeSize, constOffset, 0);
        Access::constArea(*window) = vz::formats::testing::makeDataArea(0x5000, constOffset, 3, vz::image::kConstId);
        // The offset field is set to the same bare hex, so the window's own field agrees with the
        // loaded areas.
        find<QLineEdit>("m_constOffsetAddrLineEdit")->setText(QString::number(constOffset, 16));
    }
    // Only non-empty lines of the output pane are returned, so blank spacer lines never shift the
    // indexes the tests use.
    QStringList log() const {
        QStringList texts;
        const QTextDocument* doc = window->findChild<QTextEdit*>("Otp_OutputTextEdit")->document();
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            if (!b.text().isEmpty())
                texts << b.text();
        return texts;
    }
    bool logHas(const QString& line) const { return log().contains(line); }
    bool logMentions(const QString& part) const {
        const QStringList lines = log();
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(part); });
    }
    bool waitForLog(const QString& line, int ms = 5000) {
        return QTest::qWaitFor([&] { return logHas(line); }, ms);
    }
    /// The download has ended: its last line is there and the button is usable again.
    bool waitForEnd(int ms = 5000) {
        // Both conditions are needed: the closing dashes line can appear before the controls are
        // released.
        return QTest::qWaitFor(
            [&] {
                const QStringList lines = log();
                return !lines.isEmpty() && lines.back().startsWith("-----") &&
                       find<QPushButton>("Down_Flash_pushButton")->isEnabled();
            },
            ms);
    }
    vz::emulator::BurnerEmulator& lite() { return dongles.flashBurnerLite(); }

    // host is declared before dongles because dongles is built from it; it is therefore
    // constructed first and destroyed last.
    vz::emulator::EmulatedHost host;
    vz::emulator::EmulatedDongles dongles{host};
};

TEST_F(FlashDownloadTest, ProgramsTheAreasAndReportsEveryStep) {
    dongles.plug(DongleKind::FlashBurnerLite);
    makeDownloadWindow();
    prepareHelix(2);
    loadAreas();
    const auto code = Access::code(*window).Data;
    const auto constData = Access::constArea(*window).Data;

    find<QPushButton>("Down_Flash_pushButton")->click();
    // The click returned while the download goes on: every control that would start another
    // exchange or change the areas is held.
    for (const char* name : {"Down_Flash_pushButton", "Down_Otp_pushButton", "m_codeFileOpenPushButton",
                             "m_constOffsetAddrLineEdit", "comboBox_ModeSelect"})
        EXPECT_FALSE(find<QWidget>(name)->isEnabled()) << name;
    EXPECT_FALSE(find<QAction>("actionKbxImport")->isEnabled());

    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(find<QPushButton>("Down_Otp_pushButton")->isEnabled());
    EXPECT_TRUE(find<QComboBox>("comboBox_ModeSelect")->isEnabled());
    const QStringList lines = log();
    ASSERT_GE(lines.size(), 9);
    // For these areas the package length sums to 200845 bytes.
    const std::uint32_t length = 12 + 13 + 35840 + 13 + 0x23456 + 13 + 0x5000 + 4;
    EXPECT_EQ(lines[0], QString("TotalPkgLength = %1 bytes").arg(length));
    EXPECT_EQ(lines.mid(1, 4), (QStringList{"Start to init device's flash", "Please wait for a moment...",
                                            "Device's flash init ok", "Start to download data..."}));
    // The check line and the success line come just before the closing dashes line.
    EXPECT_EQ(lines[lines.size() - 3], "Download OK, and Checking the flash data...");
    EXPECT_EQ(lines[lines.size() - 2], kSuccess);
    EXPECT_EQ(find<QProgressBar>("m_progressBar")->value(), 100);

    const auto programmed = lite().programmedFlash();
    ASSERT_TRUE(programmed.has_value()) << lite().lastRefusal();
    const auto flash = programmed->flashImage();
    // The flash image ends with the Const: 0x24000 + 0x5000 = 0x29000.
    ASSERT_EQ(flash.size(), 0x29000u);
    EXPECT_TRUE(std::equal(code.begin(), code.end(), flash.begin()));
    EXPECT_TRUE(std::equal(constData.begin(), constData.end(), flash.begin() + 0x24000));
    EXPECT_EQ(programmed->child(0xA1)->data.size(), 35840u); // Helix below 4 Mbps: the Quartz loader
}

TEST_F(FlashDownloadTest, RefusalsSendNothing) {
    dongles.plug(DongleKind::FlashBurnerLite);
    makeDownloadWindow();
    // Mode 1 has nothing to download, so the click only logs a warning.
    prepareHelix(1);
    loadAreas();
    find<QPushButton>("Down_Flash_pushButton")->click();
    EXPECT_EQ(log(), QStringList{"Warning, No need to download data!"});

    prepareHelix(2); // the mode change drops the areas: nothing to upgrade
    find<QPushButton>("Down_Flash_pushButton")->click();
    EXPECT_EQ(log(), QStringList{"Warning, No upgrade file can be downloaded!"});
    // No report reached the burner in either refusal, and the button stays usable.
    EXPECT_EQ(lite().reportsReceived(), 0u);
    EXPECT_TRUE(find<QPushButton>("Down_Flash_pushButton")->isEnabled());
}

TEST_F(FlashDownloadTest, IllegalTransferKindOnlySaysSo) {
    makeDownloadWindow();
    find<QTextEdit>("Otp_OutputTextEdit")->clear();
    // StartDownloadData is reached by name through the meta-object, with 2 as a transfer kind it
    // does not accept.
    QMetaObject::invokeMethod(window.get(), "StartDownloadData", Q_ARG(int, 2));
    EXPECT_EQ(log(), QStringList{"Illegal Download Command!"});
}

TEST_F(FlashDownloadTest, CheckBoardLayoutSendsTheBoardLoaderAndKeyOnly) {
    dongles.plug(DongleKind::FlashBurnerLite);
    makeDownloadWindow();
    vz::app::prepareMainWindow(*window, vz::app::WindowLayout::CheckBoard);
    auto* button = find<QPushButton>("pushButton_Down_CheckBoard");
    // The check-board button starts disabled and becomes usable only once the Helix family is
    // chosen.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(window->windowTitle(), "CheckBoard V1.2.1");
    find<QAction>("actionHelix")->trigger();
    find<QAction>("action_4Mbps")->trigger(); // the board's loader whatever the speed
    loadAreas();                              // never sent by this download
    button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logHas(kSuccess) && button->isEnabled(); }, 5000));
    const auto programmed = lite().programmedFlash();
    ASSERT_TRUE(programmed.has_value());
    // Only two children are sent, the board loader and a 0xB1 child, and the flash image is empty,
    // so the loaded areas never leave the window.
    ASSERT_EQ(programmed->children.size(), 2u);
    const auto board = vz::res::loaderHelixBoard();
    EXPECT_EQ(programmed->children[0].data, std::vector<std::uint8_t>(board.begin(), board.end()));
    EXPECT_EQ(programmed->children[1].id, 0xB1);
    EXPECT_TRUE(programmed->flashImage().empty());
}

TEST_F(FlashDownloadTest, EscStopsADownloadAndTheNextOneWorks) {
    dongles.plug(DongleKind::FlashBurnerLite);
    host.setPace(1ms); // long enough to be stopped in the middle
    makeDownloadWindow();
    prepareHelix(2);
    loadAreas(0x80000);
    window->show();
    // The window must be shown and active for the Esc key to reach it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    find<QPushButton>("Down_Flash_pushButton")->click();
    // Waiting for the data phase makes Esc land in the middle of the transfer, not before it
    // starts.
    ASSERT_TRUE(waitForLog("Start to download data...")) << log().join('|').toStdString();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(logHas(kStopped));
    EXPECT_FALSE(logHas(kSuccess));
    EXPECT_FALSE(lite().programmedFlash().has_value());

    // Removing the pace lets the second download finish quickly; its success shows that the stop
    // left nothing behind.
    host.setPace(0ms);
    find<QPushButton>("Down_Flash_pushButton")->click();
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(logHas(kSuccess));
    EXPECT_TRUE(lite().programmedFlash().has_value());
}

TEST_F(FlashDownloadTest, ClosingTheWindowAsksThenStopsTheDownload) {
    dongles.plug(DongleKind::FlashBurnerLite);
    host.setPace(1ms);
    makeDownloadWindow();
    prepareHelix(2);
    loadAreas(0x80000);
    find<QPushButton>("Down_Flash_pushButton")->click();
    ASSERT_TRUE(waitForLog("Start to download data..."));

    // A "no" to the close question leaves the window open, and the download goes on.
    dialogs.answers = {false};
    EXPECT_FALSE(window->close()); // the user keeps it open, the download goes on
    EXPECT_EQ(dialogs.calls.back().text, "A download is running. Stop it and close the window?");
    EXPECT_FALSE(logHas(kStopped));
    dialogs.answers = {true};
    EXPECT_TRUE(window->close());
    window.reset(); // joins every worker; nothing may be left running
    EXPECT_FALSE(lite().programmedFlash().has_value());
}

TEST_F(FlashDownloadTest, AnUnplugMidTransferEndsTheDownloadWithItsLine) {
    dongles.plug(DongleKind::FlashBurnerLite);
    makeDownloadWindow();
    prepareHelix(2);
    loadAreas(0x30000);
    // The emulated burner is unplugged partway through the transfer, as the fault's name says.
    lite().setFaults(unplugAfter(400));
    find<QPushButton>("Down_Flash_pushButton")->click();
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(logHas("Sorry, download fail!"));
    EXPECT_FALSE(logHas(kSuccess));
    // The failure line is paired with a line that says which step did not take.
    EXPECT_TRUE(logMentions("did not take"));
}

TEST_F(FlashDownloadTest, ABurnerThatNeverGetsReadyEndsWithinTheBound) {
    dongles.plug(DongleKind::FlashBurnerLite);
    makeDownloadWindow();
    prepareHelix(2);
    loadAreas();
    lite().setFaults(silentFrom(2)); // handshake answered, no ready report
    find<QPushButton>("Down_Flash_pushButton")->click();
    // Only the button is waited for, since this ending is checked by its log text, not by the
    // closing line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>("Down_Flash_pushButton")->isEnabled(); }, 5000));
    EXPECT_TRUE(logMentions("did not report the target ready"));
    EXPECT_FALSE(logHas(kSuccess));

    // With the faults cleared, a second download on the same burner succeeds.
    lite().setFaults({});
    find<QPushButton>("Down_Flash_pushButton")->click();
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(logHas(kSuccess));
}

TEST_F(FlashDownloadTest, TheEmulatedRunRecordsWhatTheBurnerReceived) {
    const QString dir = workDir() + "/record";
    ASSERT_TRUE(QDir().mkpath(dir));
    // These arguments are parsed as at startup: emulated dongles, the lite burner plugged,
    // recording into dir and no pace.
    const auto run = vz::app::emulatedRunFromArguments(
        {"vizovevuz", "--emulated-dongles", "--plug=lite", "--emulated-record=" + dir, "--emulated-pace=0"});
    ASSERT_NE(run, nullptr);
    MainWindowServices services = vz::app::servicesFor(run.get());
    // The scripted dialogs replace the run's own dialogs, so the mode-change question is answered
    // by prepareHelix.
    services.dialogs = &dialogs;
    window = std::make_unique<MainWindow>(nullptr, services);
    prepareHelix(2);
    loadAreas();
    const auto code = Access::code(*window).Data;
    find<QPushButton>("Down_Flash_pushButton")->click();
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(logHas(kSuccess));

    auto read = [&](const char* name) {
        QFile file(dir + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QByteArray bytes = file.readAll();
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    };
    const auto package = read("lite.fbl");
    auto parsed = vz::emulator::parseFbl(package);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    // The recorded package starts with "FBL", and its 0xC1 child holds exactly the loaded Code.
    EXPECT_EQ(std::string(package.begin(), package.begin() + 3), "FBL");
    EXPECT_EQ(parsed->child(0xC1)->data, code);
    // The flash file recorded beside the package must equal the image that the parsed package
    // describes.
    EXPECT_EQ(read("lite-flash.bin"), parsed->flashImage());
    window.reset(); // before the run whose host it uses
}

} // namespace
