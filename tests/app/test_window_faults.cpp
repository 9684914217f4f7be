// The window under faults: a dongle unplugged during each exchange, the window closed during
// each exchange (it asks, stops, and leaves no thread behind), a storm of hot-plugs from another
// thread during a paced download (the download ends right and the window keeps answering), and
// burners whose version text is 4 KiB of random bytes, at start-up and on arrival.

#include "emulated_dongles.h"
#include "emulated_host.h"
#include "encryption_state.h"
#include "formats/fixtures.h"
#include "link/burner_watcher.h"
#include "main_window_access.h"
#include "program/encryption_fixture.h"
#include "program/hostile_host.h"
#include "window_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <thread>

using namespace std::chrono_literals;
using vz::emulator::DongleKind;
using Access = MainWindowTestAccess;

namespace {

// This is the log line of a finished download: the fault tests check that it is absent, and the
// storm test that it is present.
const QString kSuccess = "Congratulation, download success!";

/// Threads of this process right now.
std::size_t threadCount() {
    // Each entry under /proc/self/task is one thread of the process, so the count works only on
    // Linux.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Runs the window against an emulated host. The dongles member plugs emulated devices into that
// host, and each prepare helper sets up one kind of exchange, so the tests can loop over all three
// kinds.
class WindowFaultsTest : public WindowTest {
protected:
    void makeFaultWindow() {
        // The global flag is reset before each window because several tests here build several
        // windows in turn.
        g_encryptBusy = false;
        MainWindowServices services = downloadServices(host);
        services.linkTiming.hid = {50ms, 200ms};
        services.linkTiming.encryption = {0ms, 0ms, 60s};
        window = std::make_unique<MainWindow>(nullptr, services);
    }
    /// Helix in mode 2 with a Code of `size` bytes and a Const after it.
    void prepareFlash(std::uint32_t size) {
        find<QAction>("actionHelix")->trigger();
        dialogs.answers = {true};
        find<QComboBox>("comboBox_ModeSelect")->setCurrentIndex(2);
        // Rounds size down to a 4 KiB boundary and adds one page, so the Const sits past the Code.
        // For example, 0x30000 gives 0x31000 and 0x20000 gives 0x21000; the offset field is filled
        // in hex with the same value.
        const std::uint32_t constOffset = (size & 0xFFF000) + 0x1000;
        Access::code(*window) = vz::formats::testing::makeCode(size, constOffset, 0);
        Access::constArea(*window) = vz::formats::testing::makeDataArea(0x5000, constOffset, 3, vz::image::kConstId);
        find<QLineEdit>("m_constOffsetAddrLineEdit")->setText(QString::number(constOffset, 16));
    }
    /// A Code file loaded through the open button and a key, ready for the encrypt button.
    void prepareEncryption(int size) {
        openCodeFile(vz::testing::makeCode(std::size_t(size)));
        QTest::keyClicks(find<QLineEdit>("m_codeKeyLineEdit"), "12345678");
        window->timerUpDate(); // the probe finds the dongle and enables the button
    }
    /// Quartz in mode M1 with a user-data file of `records` lines loaded through its button.
    void prepareOtp(int records) {
        find<QAction>("actionQuartz")->trigger();
        dialogs.answers = {true};
        find<QComboBox>("comboBox_ModeSelect")->setCurrentIndex(1);
        find<QComboBox>("UserData_ComComboBox")->setCurrentIndex(2);
        const QString path = QDir(workDir()).absoluteFilePath("user.txt");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < records; ++i)
            file.write("<11-22-33-44-55-66-77-88>\n");
        file.close();
        dialogs.fileNames.push_back(path);
        // The queued name answers the open dialog raised by the click, so the file loads without
        // user input.
        find<QPushButton>("OpenUserFile_PushButton")->click();
    }
    /// Prepares the exchange with `dongle` over about `size` bytes.
    void prepare(DongleKind dongle, int size) {
        switch (dongle) {
        case DongleKind::FlashBurnerLite:
            prepareFlash(std::uint32_t(size));
            return;
        case DongleKind::KeyBurner:
            // Each record line written by prepareOtp is 26 bytes, so 0x30000 bytes give 7561
            // records and 0x80000 give 20164.
            prepareOtp(size / 26);
            return;
        case DongleKind::Encryption:
            break;
        }
        prepareEncryption(size);
    }
    /// The button that starts the exchange with `dongle`.
    static const char* buttonOf(DongleKind dongle) {
        switch (dongle) {
        case DongleKind::FlashBurnerLite:
            return "Down_Flash_pushButton";
        case DongleKind::KeyBurner:
            return "Down_Otp_pushButton";
        case DongleKind::Encryption:
            break;
        }
        return "m_encryptPushButton";
    }
    // Collects the non-blank blocks of the output pane, untrimmed, one entry per block.
    QStringList log() const {
        QStringList texts;
        const QTextDocument* doc = window->findChild<QTextEdit*>("Otp_OutputTextEdit")->document();
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            if (!b.text().trimmed().isEmpty())
                texts << b.text();
        return texts;
    }
    bool logMentions(const QString& part) const {
        const QStringList lines = log();
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(part); });
    }
    // Both conditions are needed: the button is already enabled before the click, so only a
    // closing line in the log shows that the run ended. qWaitFor keeps processing events while it
    // polls.
    bool downloadEnded(int ms = 10000, const char* button = "Down_Flash_pushButton") {
        return QTest::qWaitFor(
            [&] {
                return find<QPushButton>(button)->isEnabled() &&
                       (logMentions("-----") || logMentions("did not report"));
            },
            ms);
    }
    // Ends when the last non-blank line is the success text or the interruption text; the
    // interruption constant is compared trimmed, while pane lines are taken as written.
    bool encryptionEnded(int ms = 10000) {
        return QTest::qWaitFor(
            [&] {
                const QStringList lines = log();
                return !lines.isEmpty() && (lines.back() == QString(vz::program::kEncryptionOk) ||
                                            lines.back() == QString(vz::program::kEncryptionInterrupted).trimmed());
            },
            ms);
    }

    // host is declared first, so it exists when dongles is built from it and is destroyed after
    // dongles.
    vz::emulator::EmulatedHost host;
    vz::emulator::EmulatedDongles dongles{host};
};

// Each row unplugs its dongle partway through (unplugAfter = 60) and waits for the run to end. It
// then checks for the failure line, the absence of both success lines, an unchanged Code and a
// dongle reported as unplugged.
TEST_F(WindowFaultsTest, ADongleUnpluggedDuringEachExchangeEndsItWithItsLine) {
    struct Row {
        const char* name;
        DongleKind dongle;
        const char* line; ///< part of the line that says what went wrong
    };
    for (const Row& row : {Row{"flash download", DongleKind::FlashBurnerLite, "Sorry, download fail!"},
                           Row{"OTP download", DongleKind::KeyBurner, "Sorry, download fail!"},
                           Row{"encryption", DongleKind::Encryption, "Sorry, Encryption Interrupt!"}}) {
        SCOPED_TRACE(row.name);
        dongles.plug(row.dongle);
        makeFaultWindow();
        const bool encrypting = row.dongle == DongleKind::Encryption;
        prepare(row.dongle, encrypting ? 9000 : 0x30000);
        const auto codeBefore = Access::code(*window).Data;
        dongles.dongle(row.dongle).setFaults({.unplugAfter = 60});
        ASSERT_TRUE(find<QPushButton>(buttonOf(row.dongle))->isEnabled());
        find<QPushButton>(buttonOf(row.dongle))->click();
        // Encryption ends on its own last line, while each download waits on its own button, the
        // OTP one included.
        ASSERT_TRUE(encrypting ? encryptionEnded() : downloadEnded(10000, buttonOf(row.dongle)));
        EXPECT_TRUE(logMentions(row.line)) << log().join('|').toStdString();
        EXPECT_FALSE(logMentions(kSuccess));
        EXPECT_FALSE(logMentions(vz::program::kEncryptionOk));
        EXPECT_EQ(Access::code(*window).Data, codeBefore); // the Code is kept as it was
        EXPECT_FALSE(dongles.isPlugged(row.dongle));
        if (encrypting) {
            window->timerUpDate(); // the next poll sees the dongle gone
            EXPECT_TRUE(logMentions("USB Dongle is unlink!"));
        }
        // The window is destroyed and the faults cleared, so the next row starts with a fresh
        // window and a dongle without faults.
        window.reset();
        dongles.dongle(row.dongle).setFaults({});
    }
}

// Each row answers No first, which must keep the window open, then Yes. The close and destruction
// must finish within 5 s, the thread count must return to its value from before the click, and no
// dongle may report finished work.
TEST_F(WindowFaultsTest, ClosingDuringEachExchangeAsksThenStopsAndLeavesNoThread) {
    struct Row {
        const char* name;
        DongleKind dongle;
        const char* question;
    };
    for (const Row& row :
         {Row{"flash download", DongleKind::FlashBurnerLite, "A download is running. Stop it and close the window?"},
          Row{"OTP download", DongleKind::KeyBurner, "A download is running. Stop it and close the window?"},
          Row{"encryption", DongleKind::Encryption,
              "The Code is being encrypted. Stop the encryption and close the window?"}}) {
        SCOPED_TRACE(row.name);
        dongles.plug(row.dongle);
        host.setPace(1ms); // a download long enough to be closed in the middle
        makeFaultWindow();
        const bool encrypting = row.dongle == DongleKind::Encryption;
        if (encrypting)
            dongles.encryptionDongle().setFaults({.nakForever = true}); // busy until stopped
        prepare(row.dongle, encrypting ? 9000 : 0x80000);
        // Counted after preparation and before the click, so any extra thread comes from the
        // exchange.
        const std::size_t threadsBefore = threadCount();
        find<QPushButton>(buttonOf(row.dongle))->click();
        if (encrypting) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return logMentions(vz::program::kEncryptionStart); }, 5000));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return logMentions("Start to download data..."); }, 5000));
        }
        EXPECT_GT(threadCount(), threadsBefore); // the exchange runs on a worker

        dialogs.answers = {false};
        EXPECT_FALSE(window->close()); // "No": the exchange goes on
        EXPECT_EQ(dialogs.calls.back().text, row.question);
        dialogs.answers = {true};
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(window->close());
        window.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        EXPECT_EQ(threadCount(), threadsBefore); // every worker joined
        // These are checked for every row: no burner holds programmed data and no encryption run
        // finished.
        EXPECT_FALSE(dongles.flashBurnerLite().programmedFlash().has_value());
        EXPECT_FALSE(dongles.keyBurner().programmedOtp().has_value());
        EXPECT_EQ(dongles.encryptionDongle().runsFinished(), 0u);
        // Pace, faults and the plug are undone so the next row starts from an idle host.
        host.setPace(0ms);
        dongles.dongle(row.dongle).setFaults({});
        dongles.unplug(row.dongle);
    }
}

// A download runs at 1 ms pace while another thread keeps plugging devices. The GUI thread must
// keep serving timers, the download must succeed with the Code bytes intact, and the log must show
// the two-burner line.
TEST_F(WindowFaultsTest, AHotPlugStormDuringADownloadChangesNothingAndTheWindowAnswers) {
    dongles.plug(DongleKind::FlashBurnerLite);
    host.setPace(1ms);
    makeFaultWindow();
    prepareFlash(0x20000);
    const auto code = Access::code(*window).Data;

    find<QPushButton>("Down_Flash_pushButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logMentions("Start to download data..."); }, 5000));

    // Another burner (the "two USB" case) and a plain device, plugged and unplugged on another
    // thread every few milliseconds, as a loose connector does.
    std::atomic<bool> stop{false};
    std::atomic<int> storms{0};
    // Each cycle plugs a non-burner device and a second key burner, waits 10 ms and unplugs the
    // device, then waits 10 ms and unplugs the burner; one emulator object is reused for every
    // cycle.
    std::thread storm([&] {
        auto keyBurner = std::make_shared<vz::emulator::BurnerEmulator>(vz::emulator::BurnerModel::KeyBurner);
        while (!stop) {
            const std::string mouse = host.plugOther({0x046d, 0xc077});
            const std::string key = host.plug(keyBurner);
            std::this_thread::sleep_for(10ms);
            host.unplug(mouse);
            std::this_thread::sleep_for(10ms);
            host.unplug(key);
            ++storms;
        }
    });
    // The 20 ms ticker and the 50 ms single shot run on the GUI thread, so seeing the button
    // disabled inside them shows the event loop ran during the download.
    int ticks = 0;
    bool tickedWhileRunning = false;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        tickedWhileRunning = tickedWhileRunning || !find<QPushButton>("Down_Flash_pushButton")->isEnabled();
    });
    ticker.start(20);
    bool singleShotDuringDownload = false;
    QTimer::singleShot(50,
                       [&] { singleShotDuringDownload = !find<QPushButton>("Down_Flash_pushButton")->isEnabled(); });

    const bool ended = downloadEnded(20000);
    // The storm thread is stopped and joined before any ASSERT, since leaving early with a
    // joinable std::thread would call std::terminate.
    stop = true;
    storm.join();
    ticker.stop();
    ASSERT_TRUE(ended) << log().join('|').toStdString();

    // Each cycle sleeps at least 20 ms, so more than 10 cycles means over 200 ms of churn; more
    // than 10 ticks shows the timer kept firing.
    EXPECT_GT(storms.load(), 10);
    EXPECT_TRUE(singleShotDuringDownload);
    EXPECT_TRUE(tickedWhileRunning);
    EXPECT_GT(ticks, 10);
    EXPECT_TRUE(logMentions(kSuccess)) << log().join('|').toStdString();
    // The user is told of the second burner.
    EXPECT_TRUE(logMentions(QString(vz::link::lines::kTwoPlugged).trimmed())) << log().join('|').toStdString();
    EXPECT_FALSE(logMentions("Sorry, download fail!"));
    const auto programmed = dongles.flashBurnerLite().programmedFlash();
    ASSERT_TRUE(programmed.has_value());
    // The programmed flash image must begin with the Code bytes read before the click; it may be
    // longer than the Code.
    const auto flash = programmed->flashImage();
    ASSERT_GE(flash.size(), code.size());
    EXPECT_TRUE(std::equal(code.begin(), code.end(), flash.begin()));

    // Afterwards the channel follows the burners again: the next download works.
    QCoreApplication::processEvents();
    host.setPace(0ms);
    // The log is cleared so the checks below see only the second download.
    find<QTextEdit>("Otp_OutputTextEdit")->clear();
    find<QPushButton>("Down_Flash_pushButton")->click();
    ASSERT_TRUE(downloadEnded());
    EXPECT_TRUE(logMentions(kSuccess)) << log().join('|').toStdString();
}

TEST_F(WindowFaultsTest, AVersionOfFourKilobytesOfRandomBytesGivesOneClearLine) {
    const QString connected = vz::link::lines::kFlashBurnerConnected;
    // A line passes if it starts with the connected text and the rest holds at most 62 UTF-16
    // units. It must contain no control characters, no line or paragraph separators, and no
    // bidirectional embedding, override or isolate marks.
    auto checkLine = [&](const QString& line) {
        ASSERT_TRUE(line.startsWith(connected)) << line.toStdString();
        const QString version = line.mid(connected.size());
        EXPECT_LE(version.size(), 31 * 2); // 31 characters; some take two UTF-16 units
        for (const QChar c : version) {
            EXPECT_NE(c.category(), QChar::Other_Control) << int(c.unicode());
            EXPECT_NE(c.category(), QChar::Separator_Line) << int(c.unicode());
            EXPECT_NE(c.category(), QChar::Separator_Paragraph) << int(c.unicode());
            for (QChar::Direction reorders : {QChar::DirLRE, QChar::DirRLE, QChar::DirLRO, QChar::DirRLO, QChar::DirPDF,
                                              QChar::DirLRI, QChar::DirRLI, QChar::DirFSI, QChar::DirPDI})
                EXPECT_NE(c.direction(), reorders) << int(c.unicode());
        }
    };
    // For each seed the burner is plugged before the window is built, so its line appears in the
    // start-up log. The replacement uses seed + 100 so its text differs, and it must be announced
    // within 2 s.
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        // At start-up.
        const std::string first = host.plug(std::make_shared<vz::emulator::BurnerEmulator>(
            vz::emulator::BurnerModel::FlashBurnerLite, vz::testing::randomText(4096, seed)));
        makeFaultWindow();
        const QStringList atStart = log();
        const auto line =
            std::find_if(atStart.begin(), atStart.end(), [&](const QString& l) { return l.startsWith(connected); });
        ASSERT_NE(line, atStart.end());
        checkLine(*line);
        // On arrival.
        find<QTextEdit>("Otp_OutputTextEdit")->clear();
        host.unplug(first);
        const std::string second = host.plug(std::make_shared<vz::emulator::BurnerEmulator>(
            vz::emulator::BurnerModel::FlashBurnerLite, vz::testing::randomText(4096, seed + 100)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return logMentions(connected); }, 2000));
        const QStringList lines = log();
        checkLine(*std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(connected); }));
        // The window is reset and the burner unplugged so the next seed starts with an empty host.
        window.reset();
        host.unplug(second);
    }
}

} // namespace
