#pragma once
// One encryption run on a thread of its own, so the window keeps answering while the dongle
// works. What the run reports reaches the receiver queued, on the receiver's thread, in the
// order the run reported it; `finished` comes last, exactly once.
//
// Threads: create, stop and destroy on the receiver's thread. While the task lives its thread
// has the CHid to itself, so the CHid must outlive the task and nobody else may use it meanwhile.
// Destroying the task stops the run and waits for its thread (at most one report's time limit).

#include "program/encryption_run.h"

#include <QObject>
#include <QString>
#include <functional>
#include <thread>

namespace vz::app {

class EncryptionTask {
public:
    struct Callbacks {
        std::function<void(const QString&)> line;
        std::function<void(const QString&)> warning;
        std::function<void(int)> progress;
        std::function<void(const program::EncryptionResult&)> finished;
    };

    EncryptionTask(QObject* receiver, link::CHid& hid, program::EncryptionInput input, program::EncryptionLimits limits,
                   Callbacks callbacks, link::TraceSink trace);
    ~EncryptionTask();
    EncryptionTask(const EncryptionTask&) = delete;
    EncryptionTask& operator=(const EncryptionTask&) = delete;

    /// Asks the run to stop; it ends with its stop line and `finished` soon after.
    void stop();
    /// Waits until the run's thread has ended (its last reports are then queued).
    void join();

private:
    program::CancelFlag m_cancel{false};
    std::thread m_thread;
};

} // namespace vz::app
