#pragma once
// `OtpHid`: the burner watcher on the user-interface thread. It runs the full scan when built,
// takes arrivals and removals from the host's hot-plug source (a udev monitor descriptor, an
// in-process wake-up, or a polling timer) and reports each in one line through `LinkInfoSignal`.
// The presence flags and the version text are mirrored into the globals of dongle_globals.h.

#include "burner_watcher.h"
#include "dongle_channel.h"
#include "hid_device.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QSocketNotifier;
class QTimer;

class OtpHid : public QObject {
    Q_OBJECT

public:
    OtpHid(vz::link::HidHost& host, vz::link::DongleChannel& channel, QObject* parent = nullptr);
    ~OtpHid() override;

    /// "udev", "kernel", "polling", "emulated", or empty when there is no hot-plug source.
    QString hotplugSourceName() const;
    /// Lines about burners the start-up scan found but could not open (permissions).
    QStringList startupProblems() const;
    const vz::link::BurnerWatcher& watcher() const { return m_watcher; }
    /// A download holds the channel on its dongle from start to end (see BurnerWatcher::hold).
    void holdChannel(bool hold);

signals:
    void LinkInfoSignal(QString str);

public slots:
    /// Handles every hot-plug event that is waiting.
    void takeHotplugEvents();

private:
    void mirrorGlobals();

    vz::link::DongleChannel& m_channel;
    vz::link::BurnerWatcher m_watcher;
    std::unique_ptr<vz::link::HotplugSource> m_source;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_pollTimer = nullptr;
};
