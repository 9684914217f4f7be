/*
 * Ties the host's hot-plug source to the burner watcher on the thread that owns this object. The
 * constructor arranges to be told of events by a descriptor notifier, by a polling timer, or only
 * by the source's wake-up, and then runs the watcher's full scan. Events are passed to the watcher
 * in order, and after each one, and after a release, the presence flags and the version text are
 * copied into the globals. The destructor clears the wake-up before shutting the watcher down.
 */
#include "otp_hid.h"

#include "dongle_globals.h"
#include "link_logging.h"

#include <QSocketNotifier>
#include <QTimer>

OtpHid::OtpHid(vz::link::HidHost& host, vz::link::DongleChannel& channel, QObject* parent)
    : QObject(parent), m_channel(channel),
      m_watcher(
          host, channel, [this](const std::string& line) { emit LinkInfoSignal(QString::fromStdString(line)); },
          vz::link::linkCategorySink()) {
    m_source = host.hotplugSource();
    if (m_source) {
        // A descriptor wins over a polling interval; a source offering neither is served only by
        // the wake-up set below.
        if (m_source->fd() >= 0) {
            m_notifier = new QSocketNotifier(qintptr(m_source->fd()), QSocketNotifier::Read, this);
            connect(m_notifier, &QSocketNotifier::activated, this, &OtpHid::takeHotplugEvents);
        } else if (m_source->pollInterval().count() > 0) {
            m_pollTimer = new QTimer(this);
            connect(m_pollTimer, &QTimer::timeout, this, &OtpHid::takeHotplugEvents);
            m_pollTimer->start(int(m_source->pollInterval().count()));
        }
        // Wake-ups may come from any thread; the queued call runs here, and not at all once this
        // object is gone.
        m_source->setWakeUp(
            [this] { QMetaObject::invokeMethod(this, &OtpHid::takeHotplugEvents, Qt::QueuedConnection); });
        qCDebug(lcLink) << "Register Device OK" << QString::fromStdString(m_source->name());
    } else {
        qCDebug(lcLink) << "Register Device False";
    }
    // The source is created before the scan, so a device arriving during the scan still turns up
    // later as an event.
    m_watcher.fullScan();
    mirrorGlobals();
}

OtpHid::~OtpHid() {
    // Cleared first, so the source no longer holds a callback into this object.
    if (m_source)
        m_source->setWakeUp({});
    m_watcher.shutdown();
}

QString OtpHid::hotplugSourceName() const {
    return m_source ? QString::fromStdString(m_source->name()) : QString();
}

QStringList OtpHid::startupProblems() const {
    QStringList problems;
    for (const std::string& line : m_watcher.scanProblems())
        problems << QString::fromStdString(line);
    return problems;
}

void OtpHid::takeHotplugEvents() {
    if (!m_source)
        return;
    for (const vz::link::HotplugEvent& event : m_source->takeEvents()) {
        m_watcher.handle(event);
        // Globals are refreshed after every event, not once per batch.
        mirrorGlobals();
    }
}

void OtpHid::holdChannel(bool hold) {
    if (hold) {
        // A hold leaves the globals as they are; only a release refreshes them.
        m_watcher.hold();
        return;
    }
    m_watcher.release();
    mirrorGlobals();
}

void OtpHid::mirrorGlobals() {
    g_keyBurnerPresent = m_watcher.keyBurnerPresent();
    g_flashBurnerLitePresent = m_watcher.flashBurnerLitePresent();
    g_dongleVersion = QString::fromStdString(m_channel.version());
}
