// The window's dongle link against the emulated dongles: the start-up report, hot-plug lines,
// the encryption-dongle probe and its edges, the worker, the emulated-dongles menu.

#include "emulated_dongles.h"
#include "emulated_host.h"
#include "emulated_run.h"
#include "encryption_state.h"
#include "link/burner_watcher.h"
#include "link/chid.h"
#include "link/dongle_globals.h"
#include "link/dongle_protocol.h"
#include "main_window_access.h"
#include "window_fixture.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QThread>

#include <mutex>

using namespace std::chrono_literals;
using vz::emulator::DongleKind;
namespace lines = vz::link::lines;

// Reaches the window's scan worker, dongle channel and HID link by dereferencing its member
// pointers. The returned references are valid only while the window lives.
struct DongleTestAccess {
    static Scan& scan(MainWindow& w) { return *w.m_scan; }
    static vz::link::DongleChannel& channel(MainWindow& w) { return *w.m_dongleChannel; }
    static vz::link::CHid& hid(MainWindow& w) { return *w.m_hid; }
};

namespace {

// One non-empty block of the log pane; red is true when the block's first fragment is drawn in
// pure Qt::red.
struct LogLine {
    QString text;
    bool red;
};

/// What the `Scan` worker signalled, recorded on the worker's thread under a lock of its own, so
/// that the test may read it while the worker runs (a QSignalSpy on a worker is not safe for that).
class WorkerSignals {
public:
    // DirectConnection runs each lambda on the emitting worker thread, so values are stored at
    // once under the mutex instead of being queued to the test thread's event loop.
    explicit WorkerSignals(Scan& scan) {
        QObject::connect(
            &scan, &Scan::ShowProgressSignal, &scan, [this](int value) { add(progress, value); }, Qt::DirectConnection);
        QObject::connect(
            &scan, &Scan::FlashInitOK, &scan, [this](int kind) { add(ready, kind); }, Qt::DirectConnection);
        QObject::connect(
            &scan, &Scan::FlashInitFailed, &scan, [this](const QString&) { add(failed, 0); }, Qt::DirectConnection);
    }
    std::vector<int> progressValues() const { return read(progress); }
    std::vector<int> readyKinds() const { return read(ready); }
    std::size_t failures() const { return read(failed).size(); }

private:
    void add(std::vector<int>& list, int value) {
        std::lock_guard lock(m_mutex);
        list.push_back(value);
    }
    // Returns a copy taken under the lock, so the test can inspect it while the worker keeps
    // appending.
    std::vector<int> read(const std::vector<int>& list) const {
        std::lock_guard lock(m_mutex);
        return list;
    }
    // Mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    std::vector<int> progress, ready, failed;
};

class DonglesTest : public WindowTest {
protected:
    // Builds the window on the emulated host with short link timings, so timeouts and waits in
    // these tests pass in tens or hundreds of milliseconds. Passing false leaves out the
    // emulated-dongles menu and its start-up note.
    MainWindow& makeDongleWindow(bool emulatedMenu = true) {
        MainWindowServices services{&dialogs};
        services.host = &host;
        services.emulatedDongles = emulatedMenu ? &dongles : nullptr;
        services.linkTiming.hid = {50ms, 100ms};
        // The 200 ms in the channel timing is the wait the worker tests count their timeouts
        // against.
        services.linkTiming.channel = {100ms, 150ms, 200ms, 10ms};
        services.linkTiming.scan.settle = 20ms;
        window = std::make_unique<MainWindow>(nullptr, services);
        return *window;
    }
    // Walks every text block of the pane and skips empty ones. Colour is judged by each block's
    // first fragment only, so a mixed block is classed by how it begins.
    std::vector<LogLine> log() {
        std::vector<LogLine> out;
        const QTextDocument* doc = window->findChild<QTextEdit*>("Otp_OutputTextEdit")->document();
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            if (b.text().isEmpty())
                continue;
            out.push_back({b.text(), b.begin().fragment().charFormat().foreground().color() == QColor(Qt::red)});
        }
        return out;
    }
    QStringList logTexts() {
        QStringList texts;
        for (const LogLine& line : log())
            texts << line.text;
        return texts;
    }
    void clearLog() { window->findChild<QTextEdit*>("Otp_OutputTextEdit")->clear(); }
    /// Lets queued hot-plug wake-ups and worker signals arrive.
    void settle(int ms = 30) {
        // Polls the event loop in slices of at most 5 ms until the time is up, so it always spends
        // the full ms even when nothing is pending.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    /// The worker's wait has ended and its thread is joined.
    static bool workerEnded(Scan& scan, int ms) { return scan.wait(QDeadlineTimer(ms)); }
    QProgressBar* progress() { return window->findChild<QProgressBar*>("m_progressBar"); }
    QPushButton* encryptButton() { return window->findChild<QPushButton*>("m_encryptPushButton"); }
    // Fills a 1024-byte Code with 0x11 and sets only the header's encrypt mark, so the probe's
    // choice about the encrypt button turns on that one byte.
    void loadCode(bool encrypted) {
        auto& code = MainWindowTestAccess::code(*window);
        code.Data.assign(1024, 0x11);
        code.Data[vz::image::header::EncryptMark] = encrypted ? vz::image::header::EncryptedValue : 0;
        // Length matches the size of Data.
        code.Length = 1024;
    }

    // The host is declared before the dongles, so it is constructed first and the dongles are
    // given a live host.
    vz::emulator::EmulatedHost host;
    vz::emulator::EmulatedDongles dongles{host};
};

/// The messages of the link's logging category while it lives, its debug output switched on or
/// left as it is by default.
class LinkTraces {
public:
    // The debug rule for vz.link is set only when enabled; an empty rule string leaves the
    // category at its default. The previous handler is kept so the destructor can restore it.
    explicit LinkTraces(bool enabled) {
        // The handler is a plain static function, so it reaches this object's list through the
        // static pointer; only one LinkTraces can collect at a time.
        s_lines = &lines;
        QLoggingCategory::setFilterRules(enabled ? "vz.link.debug=true" : "");
        m_previous = qInstallMessageHandler(&LinkTraces::collect);
    }
    // The old handler goes back in before the pointer is cleared, so no message is written to a
    // list that is gone.
    ~LinkTraces() {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules("");
        s_lines = nullptr;
    }
    QStringList lines;

private:
    static void collect(QtMsgType, const QMessageLogContext& context, const QString& message) {
        // Messages of other categories are swallowed here, not passed on to the previous handler.
        if (s_lines && qstrcmp(context.category, "vz.link") == 0)
            *s_lines << message;
    }
    static inline QStringList* s_lines = nullptr;
    QtMessageHandler m_previous = nullptr;
};

// The exact note a window logs at start-up when the emulated-dongles menu is given.
const QString kEmulatedLine =
    "Emulated dongles: this run uses no USB device. Plug and unplug the dongles in the menu \"Emulated dongles\".";

} // namespace

// ---- start-up report ---------------------------------------------------------------------------

TEST_F(DonglesTest, StartUpReportOfTheDonglesFound) {
    // Each case plugs a set of dongles and expects the start-up log lines, all in one colour. The
    // encryption dongle alone gives no line, and two burners at once give a single red warning
    // instead of either connect line.
    struct Case {
        const char* name;
        std::vector<DongleKind> plugged;
        QStringList expected;
        bool red;
    };
    const std::vector<Case> cases{
        {"none", {}, {}, false},
        {"iroziz", {DongleKind::KeyBurner}, {lines::kKeyBurnerConnected}, false},
        {"lite", {DongleKind::FlashBurnerLite}, {QString(lines::kFlashBurnerConnected) + "VZ-LITE 2.04"}, false},
        {"encryptionOnly", {DongleKind::Encryption}, {}, false},
        {"both",
         {DongleKind::KeyBurner, DongleKind::FlashBurnerLite},
         {"【Warning】Not allow two USB plug in PC at the same time!"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's dongles outlive each pass, so every kind is unplugged before the case's
        // own set is plugged.
        for (DongleKind kind : vz::emulator::kAllDongleKinds)
            dongles.unplug(kind);
        for (DongleKind kind : c.plugged)
            dongles.plug(kind);
        makeDongleWindow(false); // a run without the emulated-dongles note
        EXPECT_EQ(logTexts(), c.expected);
        for (const LogLine& line : log())
            EXPECT_EQ(line.red, c.red) << line.text.toStdString();
        // The window is destroyed each pass, so the next construction produces a fresh start-up
        // report.
        window.reset();
    }
}

// The version string contains HTML tags. The plain text must show them verbatim, so the version is
// inserted as text, not parsed as markup.
TEST_F(DonglesTest, VersionTextThatLooksLikeMarkupIsLoggedAsItIs) {
    const std::string version = "<b>VZ</b><img src=x>";
    // The burner emulator is made directly with that version string instead of through the dongles
    // helper.
    host.plug(std::make_shared<vz::emulator::BurnerEmulator>(vz::emulator::BurnerModel::FlashBurnerLite, version));
    makeDongleWindow(false);
    EXPECT_EQ(window->findChild<QTextEdit*>("Otp_OutputTextEdit")->toPlainText(),
              QString(lines::kFlashBurnerConnected) + QString::fromStdString(version));
}

TEST_F(DonglesTest, ChannelTracesReachTheLinkCategoryOnlyWhenItIsEnabled) {
    dongles.plug(DongleKind::Encryption);
    makeDongleWindow(false);
    vz::link::CHid& hid = DongleTestAccess::hid(*window);
    // Connect succeeds because the encryption dongle is plugged.
    ASSERT_TRUE(hid.Connect());
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled ? "enabled" : "default");
        // Each pass installs its own LinkTraces and destroys it at the end of the pass, so the
        // default pass sees the category untouched.
        LinkTraces traces(enabled);
        std::uint8_t report[64] = {};
        // No burner is plugged, so ReadReport fails on the path that emits its trace line.
        EXPECT_FALSE(DongleTestAccess::channel(*window).ReadReport(report, sizeof report)); // no burner
        // Nothing was requested, so the read times out and the link traces its reconnect.
        EXPECT_FALSE(hid.Read(report, sizeof report));                                      // nothing asked
        // Both traces appear only when debug output is on, so they are debug messages of vz.link.
        EXPECT_EQ(traces.lines.contains("RD: PID VID Err!"), enabled);
        EXPECT_EQ(traces.lines.contains("CHid: read timed out, reconnecting"), enabled);
    }
}

TEST_F(DonglesTest, EmulatedRunSaysSoAndShowsItsMenu) {
    makeDongleWindow(true);
    // The note is the only start-up line, because no dongle is plugged.
    EXPECT_EQ(logTexts(), QStringList{kEmulatedLine});
    QMenu* menu = window->findChild<QMenu*>("menuEmulatedDongles");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->menuAction()->isVisible());
    for (const char* name :
         {"actionEmulatedFlashBurnerLite", "actionEmulatedKeyBurner", "actionEmulatedEncryptionDongle"})
        EXPECT_NE(window->findChild<QAction*>(name), nullptr) << name;
}

TEST_F(DonglesTest, RealRunHasNoEmulatedMenu) {
    // Services with only dialogs leave the host unset, which means the hidapi host, as the
    // trailing comment says.
    window = std::make_unique<MainWindow>(nullptr, MainWindowServices{&dialogs}); // the hidapi host
    EXPECT_EQ(window->findChild<QMenu*>("menuEmulatedDongles"), nullptr);
    EXPECT_FALSE(logTexts().contains(kEmulatedLine));
}

TEST_F(DonglesTest, SwitchParsing) {
    // Without the switch no emulated run is made, and services for no run carry no host.
    EXPECT_EQ(vz::app::emulatedRunFromArguments({"vizovevuz"}), nullptr);
    EXPECT_EQ(vz::app::servicesFor(nullptr).host, nullptr);
    // --plug takes a comma list. Here lite and encryption are plugged and the key burner is not.
    const auto run = vz::app::emulatedRunFromArguments({"vizovevuz", "--emulated-dongles", "--plug=lite,encryption"});
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->dongles.isPlugged(DongleKind::FlashBurnerLite));
    EXPECT_FALSE(run->dongles.isPlugged(DongleKind::KeyBurner));
    EXPECT_TRUE(run->dongles.isPlugged(DongleKind::Encryption));
    EXPECT_EQ(vz::app::servicesFor(run.get()).host, &run->host);
}

TEST_F(DonglesTest, UnopenableBurnerAtStartIsReportedInRed) {
    dongles.plug(DongleKind::FlashBurnerLite);
    // Access to the burner's path is denied, so the window finds the burner but cannot open it.
    host.denyAccess(dongles.path(DongleKind::FlashBurnerLite), true);
    makeDongleWindow(false);
    const auto lines = log();
    ASSERT_EQ(lines.size(), 2u);
    // The connect line has no version because the burner could not be opened; a red line naming
    // the permission error and the rules file follows.
    EXPECT_EQ(lines[0].text, QString(lines::kFlashBurnerConnected)); // no version: it could not be opened
    EXPECT_TRUE(lines[1].red);
    EXPECT_TRUE(lines[1].text.contains("permission denied"));
    EXPECT_TRUE(lines[1].text.contains("70-vizovevuz-dongles.rules"));
}

// ---- hot-plug ------------------------------------------------------------------------------------

TEST_F(DonglesTest, HotPlugSequencesThroughTheMenu) {
    // Each action toggles its emulated dongle, and settle lets the hot-plug wake-up reach the
    // window before the log is read.
    makeDongleWindow();
    clearLog();
    auto* lite = window->findChild<QAction*>("actionEmulatedFlashBurnerLite");
    auto* iroziz = window->findChild<QAction*>("actionEmulatedKeyBurner");
    auto* encryption = window->findChild<QAction*>("actionEmulatedEncryptionDongle");

    iroziz->trigger();
    settle();
    EXPECT_EQ(logTexts(), QStringList{lines::kKeyBurnerConnected});
    EXPECT_TRUE(g_keyBurnerPresent);

    clearLog();
    // The Lite is plugged while the key burner is in. The Lite's connect line is followed by the
    // red warning, and the globals and the channel then track the Lite alone.
    lite->trigger();
    settle();
    const auto both = log();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].text, QString(lines::kFlashBurnerConnected) + "VZ-LITE 2.04");
    EXPECT_FALSE(both[0].red);
    EXPECT_EQ(both[1].text, "【Warning】Not allow two USB plug in PC at the same time!");
    EXPECT_TRUE(both[1].red);
    EXPECT_FALSE(g_keyBurnerPresent);
    EXPECT_TRUE(g_flashBurnerLitePresent);
    EXPECT_EQ(g_dongleVersion, "VZ-LITE 2.04");
    EXPECT_EQ(DongleTestAccess::channel(*window).selectedIdentity(), vz::link::kFlashBurnerLiteIds);

    clearLog();
    encryption->trigger(); // not watched: no line
    settle();
    EXPECT_EQ(logTexts(), QStringList{});

    // Triggering the action of a plugged dongle unplugs it.
    iroziz->trigger(); // unplugged: the scan reports what is left
    settle();
    EXPECT_EQ(logTexts(), QStringList{lines::kOnlyFlashBurner});
    EXPECT_EQ(DongleTestAccess::channel(*window).selectedIdentity(), vz::link::kFlashBurnerLiteIds);

    clearLog();
    lite->trigger();
    settle();
    EXPECT_EQ(logTexts(), QStringList{lines::kNoneAttached});
    EXPECT_FALSE(g_flashBurnerLitePresent);

    clearLog();
    // plugOther adds a device that is none of the dongles and returns its path, which unplug then
    // takes.
    const std::string mouse = host.plugOther({0x046d, 0xc077});
    host.unplug(mouse);
    settle();
    EXPECT_EQ(logTexts(), QStringList{lines::kNoneAttached}); // any removal runs the scan
}

// ---- the one-second probe -----------------------------------------------------------------------

TEST_F(DonglesTest, ProbeLinesAreEdgeTriggered) {
    // timerUpDate logs only changes. Two polls with the dongle in give one line, and each change
    // resets the progress bar to 0.
    makeDongleWindow();
    clearLog();
    window->timerUpDate();
    EXPECT_EQ(logTexts(), QStringList{});

    dongles.plug(DongleKind::Encryption);
    progress()->setValue(40);
    window->timerUpDate();
    window->timerUpDate();
    auto lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "USB Dongle is linked!");
    EXPECT_FALSE(lines[0].red);
    EXPECT_EQ(progress()->value(), 0);

    dongles.unplug(DongleKind::Encryption);
    progress()->setValue(60);
    window->timerUpDate();
    window->timerUpDate();
    // A line appended after the red unlink line must be black, so the red does not carry over to
    // later text.
    window->LinkInfoSlot("next line");
    lines = log();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].text, "USB Dongle is unlink!");
    EXPECT_TRUE(lines[1].red);
    EXPECT_FALSE(lines[2].red); // the pane is black again
    EXPECT_EQ(progress()->value(), 0);
}

TEST_F(DonglesTest, EncryptButtonAndPictureFollowTheProbe) {
    makeDongleWindow();
    dongles.plug(DongleKind::Encryption);
    // The dongle is in, but without a loaded Code the probe leaves the button as it is.
    window->timerUpDate();
    EXPECT_FALSE(encryptButton()->isEnabled()); // no Code loaded: untouched

    loadCode(false);
    window->timerUpDate();
    EXPECT_TRUE(encryptButton()->isEnabled());
    EXPECT_EQ(window->findChild<QLabel*>("label_7")->movie()->fileName(), ":/notjiami.png");

    // While g_encryptBusy is set, the poll leaves the button in whatever state it was set to.
    g_encryptBusy = true; // a run is active: the poll keeps the button as it is
    encryptButton()->setEnabled(false);
    window->timerUpDate();
    EXPECT_FALSE(encryptButton()->isEnabled());
    g_encryptBusy = false;

    loadCode(true);
    window->timerUpDate();
    // An encrypted mark disables the button and swaps the picture, even with the dongle present.
    EXPECT_FALSE(encryptButton()->isEnabled());
    EXPECT_EQ(window->findChild<QLabel*>("label_7")->movie()->fileName(), ":/jiami.png");

    loadCode(false);
    window->timerUpDate();
    EXPECT_TRUE(encryptButton()->isEnabled());
    dongles.unplug(DongleKind::Encryption);
    window->timerUpDate();
    EXPECT_FALSE(encryptButton()->isEnabled());
}

// With access denied, two polls give a single red warning. Once access is restored, the next poll
// logs the linked line.
TEST_F(DonglesTest, EncryptionDongleThatCannotBeOpenedIsSaidOnce) {
    makeDongleWindow();
    clearLog();
    dongles.plug(DongleKind::Encryption);
    host.denyAccess(dongles.path(DongleKind::Encryption), true);
    window->timerUpDate();
    window->timerUpDate();
    auto lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].red);
    EXPECT_TRUE(lines[0].text.startsWith("【Warning】USB Dongle is plugged in"));
    host.denyAccess(dongles.path(DongleKind::Encryption), false);
    window->timerUpDate();
    EXPECT_EQ(logTexts().back(), "USB Dongle is linked!");
}

// ---- the worker --------------------------------------------------------------------------------

namespace {
/// Handshake and "FILE" to the Lite, as the download's first phase does.
void firstPhase(vz::link::DongleChannel& channel) {
    namespace proto = vz::link::protocol;
    // The handshake tag goes at offset 0 and the flash operation at offset 5. The answer is read
    // but not checked.
    vz::link::Payload p{};
    proto::put(p, 0, proto::kHandshakeTag);
    proto::put(p, 5, proto::kOperationFlash);
    ASSERT_TRUE(channel.WriteReport(p.data()));
    vz::link::Payload answer{};
    ASSERT_TRUE(channel.ReadReport(answer.data(), 64));
    // Clearing the payload keeps the handshake bytes out of the FILE report.
    p = {};
    proto::put(p, 0, proto::kFileCommand);
    ASSERT_TRUE(channel.WriteReport(p.data()));
}
} // namespace

TEST_F(DonglesTest, WorkerReportsProgressAndReadinessAfterTheReadyReport) {
    dongles.plug(DongleKind::FlashBurnerLite);
    vz::emulator::Faults slow;
    slow.readyDelay = 450ms; // two timeouts of the 200 ms wait
    dongles.flashBurnerLite().setFaults(slow);
    makeDongleWindow();
    Scan& scan = DongleTestAccess::scan(*window);
    WorkerSignals worker(scan);
    firstPhase(DongleTestAccess::channel(*window));
    // The argument is the kind that FlashInitOK hands back unchanged.
    scan.startWait(0);
    // wait() returns true only if the thread finished within 3000 ms.
    ASSERT_TRUE(workerEnded(scan, 3000));
    EXPECT_EQ(worker.progressValues(), (std::vector<int>{25, 100}));
    EXPECT_EQ(worker.readyKinds(), std::vector<int>{0}); // the kind stored at the start, passed on unchanged
}

TEST_F(DonglesTest, WorkerNeverReportsReadinessWithoutItsRead) {
    // With no burner, the worker fails once and never signals readiness, and the last log line is
    // red.
    makeDongleWindow(); // no burner: the read cannot be started
    Scan& scan = DongleTestAccess::scan(*window);
    WorkerSignals worker(scan);
    scan.startWait(1);
    ASSERT_TRUE(workerEnded(scan, 2000));
    EXPECT_EQ(worker.failures(), 1u);
    // settle lets the queued deliveries to the window run, so a late readiness signal would show
    // up here.
    settle();
    EXPECT_TRUE(worker.readyKinds().empty());
    const auto lines = log();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().red);
    EXPECT_TRUE(lines.back().text.contains("burner is gone"));
}

// A 60 s ready delay keeps the worker waiting. Unplugging the burner after 100 ms must end the
// wait within 2 s with one failure.
TEST_F(DonglesTest, BurnerUnpluggedDuringTheWaitEndsItWithoutReadiness) {
    dongles.plug(DongleKind::FlashBurnerLite);
    vz::emulator::Faults silent;
    silent.readyDelay = 60s;
    dongles.flashBurnerLite().setFaults(silent);
    makeDongleWindow();
    Scan& scan = DongleTestAccess::scan(*window);
    WorkerSignals worker(scan);
    firstPhase(DongleTestAccess::channel(*window));
    scan.startWait(1);
    QThread::msleep(100);
    dongles.unplug(DongleKind::FlashBurnerLite);
    ASSERT_TRUE(workerEnded(scan, 2000));
    EXPECT_EQ(worker.failures(), 1u);
    EXPECT_TRUE(worker.readyKinds().empty());
}

// A 600 s ready delay never answers. Destroying the window must stop and join the waiting worker
// in under a second.
TEST_F(DonglesTest, ClosingTheWindowEndsAWaitingWorker) {
    dongles.plug(DongleKind::FlashBurnerLite);
    vz::emulator::Faults never;
    never.readyDelay = 600s;
    dongles.flashBurnerLite().setFaults(never);
    makeDongleWindow();
    firstPhase(DongleTestAccess::channel(*window));
    Scan& scan = DongleTestAccess::scan(*window);
    scan.startWait(1);
    QThread::msleep(250); // past one wait limit: the worker is in its loop
    ASSERT_TRUE(scan.isRunning());
    QElapsedTimer timer;
    timer.start();
    window.reset();
    EXPECT_LT(timer.elapsed(), 1000);
}
