// The OTP download button in the window, headless, with an emulated Ruz Iroziz: a refused mode
// leaves only its text and sends nothing; a download runs through both phases off the window's
// thread with the controls held, and the burner gets what the entries held.

#include "emulated_dongles.h"
#include "emulated_host.h"
#include "window_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

using namespace std::chrono_literals;
using vz::emulator::DongleKind;

namespace {

// Drives the OTP download button of a window built on an emulated host with a plugged emulated key
// burner and short link timings. chooseMode answers the confirmation before changing the mode.
// logLines and logText read the output pane. pressAndWait clicks, then waits until the button is
// enabled again, which marks the end of a run. Each run is expected to close its log with
// kSeparator, a dashed line and three newlines.
const QString kSeparator = "-----------------------------------------\n\n\n";

class OtpDownloadTest : public WindowTest {
protected:
    void SetUp() override {
        // The burner is plugged and the services are filled in before the window is built, because
        // the window gets its host and timings when it is constructed.
        WindowTest::SetUp();
        dongles.plug(DongleKind::KeyBurner);
        MainWindowServices services{&dialogs};
        services.host = &host;
        services.linkTiming.channel = {100ms, 150ms, 200ms, 10ms};
        services.linkTiming.scan.settle = 20ms;
        services.linkTiming.scan.readyLimit = 2s;
        services.linkTiming.burner = {2s, 2s, 2s};
        window = std::make_unique<MainWindow>(nullptr, services);
        find<QAction>("actionQuartz")->trigger(); // opens the mode box and the download buttons
    }

    void chooseMode(int mode) {
        dialogs.answers.push_back(true); // "All data will be replaced, really do?"
        // The answer is queued first because the confirmation is asked when the index changes.
        find<QComboBox>("comboBox_ModeSelect")->setCurrentIndex(mode);
    }
    QStringList logLines() {
        QStringList out;
        const QTextDocument* doc = find<QTextEdit>("Otp_OutputTextEdit")->document();
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            if (!b.text().isEmpty())
                out << b.text();
        return out;
    }
    QString logText() { return find<QTextEdit>("Otp_OutputTextEdit")->toPlainText(); }
    QPushButton* otpButton() { return find<QPushButton>("Down_Otp_pushButton"); }
    /// Presses the button and waits until the download has ended (the button is usable again).
    void pressAndWait() {
        otpButton()->click();
        // Twenty seconds is the limit for a whole exchange.
        ASSERT_TRUE(QTest::qWaitFor([this] { return otpButton()->isEnabled(); }, 20000));
    }

    vz::emulator::EmulatedHost host;
    vz::emulator::EmulatedDongles dongles{host};
};

TEST_F(OtpDownloadTest, ARefusedModeShowsItsTextAndSendsNothing) {
    struct Row {
        int mode;
        int source;
        QString key;
        QString refusal;
        int keyBoxes; ///< "Please input a complete key in hexadecimal!" boxes
    };
    const std::vector<Row> rows = {
        {0, 0, "", "Sorry, No Key data to download!", 0},
        {0, 0, "12 - 34 - 5", "Sorry, No Key data to download!", 2},
        {7, 0, "", "Sorry, No Key data to download!", 0},
        {1, 2, "", "Sorry, No UserData to download!", 0}, // "Config File" without a file
        {3, 1, "", "Sorry, No Key or No UserData to download!", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "M" << row.mode << " key '" << row.key.toStdString() << "'");
        // An unchanged index emits no change, so no question is asked, and a queued answer would
        // be left over for a later box.
        if (find<QComboBox>("comboBox_ModeSelect")->currentIndex() != row.mode)
            chooseMode(row.mode);
        find<QComboBox>("UserData_ComComboBox")->setCurrentIndex(row.source);
        find<QLineEdit>("m_codeKeyLineEdit")->setText(row.key);
        // Clearing first means only boxes from this press are counted.
        dialogs.calls.clear();

        // The refusal happens inside the click handler, so the log is read at once without
        // waiting.
        otpButton()->click();

        EXPECT_EQ(logText(), row.refusal);
        int keyBoxes = 0;
        for (const auto& call : dialogs.calls)
            keyBoxes += call.title == "Code Key" && call.text == "Please input a complete key in hexadecimal!";
        EXPECT_EQ(keyBoxes, row.keyBoxes);
        // With the count equal to the key boxes, no other box appeared.
        EXPECT_EQ(dialogs.calls.size(), std::size_t(row.keyBoxes));
        EXPECT_TRUE(otpButton()->isEnabled());
        EXPECT_EQ(dongles.keyBurner().reportsReceived(), 0u);
    }
}

TEST_F(OtpDownloadTest, ADownloadRunsWithTheControlsHeldAndBurnsWhatTheEntriesHeld) {
    const QString filePath = workDir() + "/user.txt";
    const QByteArray fileContent = "<01-02-03-04-05-06-07-08>\n<A1-A2-A3-A4-A5-A6-A7-A8>\n";
    {
        // The braces close the QFile, so its content is written before the window reads it.
        QFile file(filePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(fileContent);
    }
    struct Row {
        int mode;
        int source;
        QString key;
        std::vector<std::uint8_t> userData;
        bool withKey;
        std::uint8_t kindByte;
    };
    const std::vector<Row> rows = {
        {3, 1, "A5 - 17 - C3 - 09", {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, true, 0x00},
        {1, 2, "", std::vector<std::uint8_t>(fileContent.begin(), fileContent.end()), false, 0x0F},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "M" << row.mode);
        chooseMode(row.mode);
        find<QComboBox>("UserData_ComComboBox")->setCurrentIndex(row.source);
        if (row.source == 2) {
            dialogs.fileNames.push_back(filePath);
            find<QPushButton>("OpenUserFile_PushButton")->click();
        }
        find<QLineEdit>("m_codeKeyLineEdit")->setText(row.key);
        // Reported length is the user data plus 21, plus 13 with a key. The first row gives 8 + 21
        // + 13 = 42 with 0 whole-report bytes before it. The second row's 52-byte file gives 73,
        // with 64 before it.
        const std::size_t total = row.userData.size() + 21 + (row.withKey ? 13 : 0);

        otpButton()->click();
        // The slot has returned; the exchange runs on and everything that would start another
        // one or change its inputs is held.
        for (const char* name : {"Down_Otp_pushButton", "Down_Flash_pushButton", "pushButton_Down_CheckBoard",
                                 "m_codeKeyLineEdit", "comboBox_ModeSelect", "OpenUserFile_PushButton"})
            EXPECT_FALSE(find<QWidget>(name)->isEnabled()) << name;
        ASSERT_TRUE(QTest::qWaitFor([this] { return otpButton()->isEnabled(); }, 20000));
        EXPECT_TRUE(find<QWidget>("Down_Flash_pushButton")->isEnabled());
        EXPECT_TRUE(find<QWidget>("comboBox_ModeSelect")->isEnabled());

        const QString length = QString::number(total);
        const QString whole = QString::number(total / 64 * 64); // the whole reports before the tail
        EXPECT_EQ(
            logLines(),
            (QStringList{"Start to init device's flash", "Please wait for a moment...", "Device's flash init ok",
                         "Start to download data...", "---Write " + whole + " / " + length + " Bytes Data to Flash",
                         "---Write " + length + " / " + length + " Bytes Data to Flash",
                         "Download OK, and Checking the flash data...", "Congratulation, download success!",
                         "-----------------------------------------"}));
        EXPECT_TRUE(logText().endsWith(kSeparator));
        EXPECT_EQ(find<QProgressBar>("m_progressBar")->value(), 100);

        const auto burned = dongles.keyBurner().programmedOtp();
        // programmedOtp is empty when the burner refused the package, and lastRefusal then
        // explains why.
        ASSERT_TRUE(burned.has_value()) << dongles.keyBurner().lastRefusal();
        EXPECT_EQ(burned->package.mode, row.mode);
        EXPECT_EQ(burned->package.userData, row.userData);
        EXPECT_EQ(burned->package.key.has_value(), row.withKey);
        if (row.withKey) {
            // The key typed as A5 17 C3 09 arrives in reverse byte order.
            EXPECT_EQ(*burned->package.key, (std::array<std::uint8_t, 4>{0x09, 0xC3, 0x17, 0xA5}));
        }
        EXPECT_EQ(burned->fileKindByte, row.kindByte);
    }
}

TEST_F(OtpDownloadTest, AFailingVerdictResetsTheBarAndTheNextPressWorks) {
    chooseMode(0);
    find<QLineEdit>("m_codeKeyLineEdit")->setText("A5 - 17 - C3 - 09");
    // The 25-byte package goes in one report (number 4), whose answer is the verdict.
    vz::emulator::Faults faults;
    faults.wrongAnswerFrom = 4;
    dongles.keyBurner().setFaults(faults);
    pressAndWait();
    const QStringList lines = logLines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[lines.size() - 2], "Sorry, download fail!");
    EXPECT_TRUE(logText().endsWith(kSeparator));
    EXPECT_FALSE(lines.contains("Congratulation, download success!"));
    // A failed verdict puts the bar back to 0.
    EXPECT_EQ(find<QProgressBar>("m_progressBar")->value(), 0);

    dongles.keyBurner().setFaults({});
    // The next press succeeds, so a failed run leaves nothing that blocks a later one.
    pressAndWait();
    EXPECT_TRUE(logLines().contains("Congratulation, download success!"));
}

} // namespace
