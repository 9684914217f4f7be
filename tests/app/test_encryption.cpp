// The encrypt button against the emulated encryption dongle: the refusals and their boxes, a
// run on its worker with the window's controls held, its result in the Code area, labels and
// picture, a failed run that leaves everything as it was, and Esc and closing stopping a run.

#include "emulated_dongles.h"
#include "emulated_host.h"
#include "encryption_state.h"
#include "main_window_access.h"
#include "program/code_key.h"
#include "program/encryption_fixture.h"
#include "program/encryption_inputs.h"
#include "window_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

using namespace std::chrono_literals;
using vz::emulator::DongleKind;
using Kind = vz::app::Dialogs::Kind;

struct EncryptionTestAccess {
    static void press(MainWindow& w) { w.on_m_encryptPushButton_clicked(); }
    static bool running(const MainWindow& w) { return w.encryptionRunning(); }
};

namespace {

struct LogLine {
    QString text;
    bool red;
};

const QString kInterrupted = QString(vz::program::kEncryptionInterrupted).trimmed();

class EncryptionWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        freshWindow();
    }

    /// A new window with the encryption dongle plugged in and found by the probe.
    void freshWindow() {
        window.reset();
        g_encryptBusy = false;
        dialogs.calls.clear();
        if (!dongles.isPlugged(DongleKind::Encryption))
            dongles.plug(DongleKind::Encryption);
        dongles.encryptionDongle().setFaults({});
        MainWindowServices services{&dialogs};
        services.host = &host;
        services.linkTiming.hid = {50ms, 200ms};
        services.linkTiming.encryption = {0ms, 0ms, 60s};
        window = std::make_unique<MainWindow>(nullptr, services);
        window->timerUpDate(); // the probe finds the dongle
    }

    /// Loads a Code file through the open button, as the user does.
    void loadCode(int size) {
        plain = vz::testing::makeCode(std::size_t(size));
        openCodeFile(plain);
        loaded = code().Data; // with the size and CRC words the load wrote
    }
    void enterKey(const char* digits) { QTest::keyClicks(find<QLineEdit>("m_codeKeyLineEdit"), digits); }
    /// Clicks the encrypt button once the poll has enabled it.
    void clickEncrypt() {
        window->timerUpDate();
        auto* button = find<QPushButton>("m_encryptPushButton");
        ASSERT_TRUE(button->isEnabled());
        button->click();
    }
    bool waitForTheEnd() {
        return QTest::qWaitFor([this] { return !EncryptionTestAccess::running(*window); }, 20000);
    }

    vz::image::CodeArea& code() { return MainWindowTestAccess::code(*window); }
    std::vector<LogLine> log() {
        std::vector<LogLine> out;
        const QTextDocument* doc = find<QTextEdit>("Otp_OutputTextEdit")->document();
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            if (!b.text().trimmed().isEmpty())
                out.push_back({b.text(), b.begin().fragment().charFormat().foreground().color() == QColor(Qt::red)});
        return out;
    }
    QStringList logTexts() {
        QStringList texts;
        for (const LogLine& line : log())
            texts << line.text;
        return texts;
    }
    QString labelText(const char* name) { return find<QLabel>(name)->text(); }
    QString picture() { return find<QLabel>("label_7")->movie()->fileName(); }
    std::vector<vz::app::testing::ScriptedDialogs::Call> boxes() const {
        std::vector<vz::app::testing::ScriptedDialogs::Call> shown;
        for (const auto& call : dialogs.calls)
            if (call.text != QStringLiteral("<file dialog>"))
                shown.push_back(call);
        return shown;
    }
    /// The controls a run holds, by object name.
    std::vector<QObject*> heldControls() {
        std::vector<QObject*> held;
        for (const char* name :
             {"m_codeFileOpenPushButton", "comboBox_ModeSelect", "FastCRC_ComboBox", "Down_Flash_pushButton",
              "Down_Otp_pushButton", "pushButton_Down_CheckBoard", "m_encryptPushButton"})
            held.push_back(find<QWidget>(name));
        for (const char* name : {"actionKbxImport", "actionLumen", "actionQuartz", "actionHelix"})
            held.push_back(find<QAction>(name));
        return held;
    }
    static bool enabled(QObject* o) {
        if (auto* w = qobject_cast<QWidget*>(o))
            return w->isEnabled();
        return qobject_cast<QAction*>(o)->isEnabled();
    }

    vz::emulator::EmulatedHost host;
    vz::emulator::EmulatedDongles dongles{host};
    vz::testing::Bytes plain;  ///< the file
    vz::testing::Bytes loaded; ///< the Code area after the load
};

TEST_F(EncryptionWindowTest, PressesThatAreRefusedBeforeTheRun) {
    struct Row {
        const char* name;
        int codeSize;  ///< 0: no Code loaded
        int shortenTo; ///< a Code from an upgrade package may be shorter than a file can be
        const char* key;
        bool dongle;
        int fastCrcIndex;
        Kind kind;
        QString title;
        QString text;          ///< the box, or the red line when `title` is empty
        std::uint64_t reports; ///< what the dongle received: nothing but the query, if anything
    };
    const std::vector<Row> rows{
        {"no Code", 0, 0, "12345678", true, 0, Kind::Warning, "Encryption", vz::program::kNoCodeToEncrypt, 0},
        {"Code of 200 bytes", 1024, 200, "12345678", true, 0, Kind::Warning, "Encryption",
         vz::program::kCodeTooShortToEncrypt, 0},
        {"window beyond the Code", 3000, 0, "12345678", true, 1, Kind::Warning, "Encryption",
         "FileSize is less than 4KB", 0},
        {"no dongle", 3000, 0, "12345678", false, 0, Kind::Warning, "", "Make sure the correct dongle is inserted!", 0},
        {"empty key", 3000, 0, "", true, 0, Kind::Warning, "Code Key", vz::program::kIncompleteKey, 1},
        {"short key", 3000, 0, "123456", true, 0, Kind::Warning, "Code Key", vz::program::kIncompleteKey, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        freshWindow();
        if (row.codeSize)
            loadCode(row.codeSize);
        if (row.shortenTo) {
            code().Data.resize(std::size_t(row.shortenTo));
            code().Length = std::uint32_t(row.shortenTo);
        }
        find<QComboBox>("FastCRC_ComboBox")->setCurrentIndex(row.fastCrcIndex);
        const auto before = code().Data;
        enterKey(row.key);
        if (!row.dongle)
            dongles.unplug(DongleKind::Encryption);
        dialogs.calls.clear();
        dongles.encryptionDongle().powerCycle();

        EncryptionTestAccess::press(*window);
        EXPECT_FALSE(EncryptionTestAccess::running(*window));
        const auto shown = boxes();
        if (row.title.isEmpty()) {
            EXPECT_TRUE(shown.empty());
            const auto lines = log();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].text, row.text);
            EXPECT_TRUE(lines[0].red);
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].kind, row.kind);
            EXPECT_EQ(shown[0].title, row.title);
            EXPECT_EQ(shown[0].text, row.text);
        }
        EXPECT_EQ(dongles.encryptionDongle().reportsReceived(), row.reports);
        EXPECT_EQ(code().Data, before);
        EXPECT_FALSE(g_encryptBusy);
    }
}

TEST_F(EncryptionWindowTest, SuccessfulRunReplacesTheCodeAndHoldsTheControlsMeanwhile) {
    window->findChild<QAction*>("actionQuartz")->trigger(); // family selector 1; enables the downloads
    loadCode(9000);
    enterKey("12345678");
    const auto held = heldControls();
    std::vector<bool> before;
    for (QObject* o : held)
        before.push_back(enabled(o));

    clickEncrypt();
    ASSERT_TRUE(EncryptionTestAccess::running(*window));
    EXPECT_TRUE(g_encryptBusy);
    for (QObject* o : held) // nothing has run on the window's thread since the click
        EXPECT_FALSE(enabled(o)) << o->objectName().toStdString();
    ASSERT_TRUE(waitForTheEnd());

    const auto expected = vz::testing::expectedEncryptedImage(loaded, 0x12345678, 1, 9000);
    EXPECT_EQ(dongles.encryptionDongle().plainCode(), loaded);
    EXPECT_EQ(code().Data, expected);
    EXPECT_EQ(code().FastLength, 9000u);
    EXPECT_EQ(code().FastCrc, vz::image::codeImageCrc(expected, 9000));
    EXPECT_EQ(labelText("m_codeSizeLabel"), "0x00002328");
    EXPECT_EQ(labelText("m_codeCrcLabel"), QString::asprintf("0x%04X", code().FastCrc));
    EXPECT_EQ(picture(), ":/jiami.png");
    EXPECT_EQ(logTexts(),
              (QStringList{"Encryption start, please wait for a moment...", "Encryption progress is --------- 50%",
                           "Encryption progress is --------- 100%", "Encryption OK!"}));
    EXPECT_EQ(find<QProgressBar>("m_progressBar")->value(), 100);
    EXPECT_TRUE(g_encryptBusy);
    EXPECT_FALSE(find<QPushButton>("m_encryptPushButton")->isEnabled());
    EXPECT_FALSE(find<QComboBox>("FastCRC_ComboBox")->isEnabled());
    for (std::size_t i = 0; i < held.size(); ++i) {
        const QString name = held[i]->objectName();
        if (name != "m_encryptPushButton" && name != "FastCRC_ComboBox") {
            EXPECT_EQ(enabled(held[i]), before[i]) << name.toStdString();
        }
    }
    window->timerUpDate(); // an encrypted image is not offered again
    EXPECT_FALSE(find<QPushButton>("m_encryptPushButton")->isEnabled());
}

TEST_F(EncryptionWindowTest, DamagedAnswerLeavesEverythingAsItWasAndTheNextRunWorks) {
    loadCode(9000);
    enterKey("12345678");
    const QString sizeLabel = labelText("m_codeSizeLabel"), crcLabel = labelText("m_codeCrcLabel");
    // Report 1 is the dongle check, "WK" 2, "WF" 3, the first block's "WD" 4-103, "IS" 104-106,
    // its "RD" 107-206: one encrypted byte arrives damaged, so CRC2 fails.
    vz::emulator::Faults damaged;
    damaged.garbleAnswer = vz::emulator::Garble{150, 8};
    dongles.encryptionDongle().powerCycle();
    dongles.encryptionDongle().setFaults(damaged);

    clickEncrypt();
    ASSERT_TRUE(waitForTheEnd());
    EXPECT_EQ(code().Data, loaded);
    EXPECT_EQ(labelText("m_codeSizeLabel"), sizeLabel);
    EXPECT_EQ(labelText("m_codeCrcLabel"), crcLabel);
    EXPECT_EQ(picture(), ":/notjiami.png");
    EXPECT_EQ(logTexts().back(), kInterrupted);
    EXPECT_FALSE(g_encryptBusy);
    EXPECT_TRUE(find<QPushButton>("m_encryptPushButton")->isEnabled());
    EXPECT_TRUE(find<QComboBox>("FastCRC_ComboBox")->isEnabled());
    auto* progress = find<QProgressBar>("m_progressBar");
    EXPECT_TRUE(QTest::qWaitFor([progress] { return progress->value() == 0; }, 5000)); // counts down

    dongles.encryptionDongle().setFaults({});
    clickEncrypt();
    ASSERT_TRUE(waitForTheEnd());
    EXPECT_EQ(code().Data, vz::testing::expectedEncryptedImage(loaded, 0x12345678, 0, 9000));
    EXPECT_EQ(logTexts().back(), "Encryption OK!");
}

TEST_F(EncryptionWindowTest, EscapeAndClosingStopARunAndKeepTheCode) {
    struct Row {
        const char* name;
        bool byClosing;
    };
    for (const Row& row : {Row{"Esc", false}, Row{"closing the window", true}}) {
        SCOPED_TRACE(row.name);
        freshWindow();
        loadCode(9000);
        enterKey("12345678");
        vz::emulator::Faults busy;
        busy.nakForever = true; // the run waits for the first block until it is stopped
        dongles.encryptionDongle().setFaults(busy);
        clickEncrypt();
        ASSERT_TRUE(EncryptionTestAccess::running(*window));
        window->timerUpDate(); // the poll leaves the running exchange's channel alone
        EXPECT_TRUE(EncryptionTestAccess::running(*window));

        if (row.byClosing) {
            dialogs.answers = {false};
            EXPECT_FALSE(window->close()); // "No": the run goes on
            EXPECT_TRUE(EncryptionTestAccess::running(*window));
            dialogs.answers = {true};
            EXPECT_TRUE(window->close());
            EXPECT_FALSE(EncryptionTestAccess::running(*window)); // stopped before the window went
            EXPECT_EQ(boxes().back().title, "Encryption");
        } else {
            QTest::keyClick(window.get(), Qt::Key_Escape);
            ASSERT_TRUE(waitForTheEnd());
        }
        const auto lines = log();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2].text, vz::program::kEncryptionStopped);
        EXPECT_TRUE(lines[lines.size() - 2].red);
        EXPECT_EQ(lines.back().text, kInterrupted);
        EXPECT_EQ(code().Data, loaded);
        EXPECT_FALSE(g_encryptBusy);
        EXPECT_TRUE(find<QPushButton>("m_codeFileOpenPushButton")->isEnabled());
    }
}

} // namespace
