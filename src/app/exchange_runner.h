#pragma once
// `ExchangeRunner`: runs one dongle exchange at a time on a worker thread of its own, so that the
// window keeps painting and answering while reports go out, and hands what the exchange reports
// back to the user-interface thread as queued signals, in the order it was reported.
//
// Threads: `start`, `cancel`, `stopAndWait` and the destructor are called on the user-interface
// thread; the job and the listener calls run on the worker; every signal is delivered queued to
// receivers on the user-interface thread. `finished` always comes last, once per job.

#include "program/exchange_listener.h"

#include <QObject>
#include <QString>
#include <functional>
#include <thread>

namespace vz::app {

class ExchangeRunner : public QObject {
    Q_OBJECT

public:
    using Job = std::function<vz::program::Outcome(vz::program::ExchangeListener&, const vz::program::CancelFlag&)>;

    explicit ExchangeRunner(QObject* parent = nullptr);
    ~ExchangeRunner() override;

    /// Runs `job` on the worker; false (nothing started) while another job runs.
    bool start(Job job);
    /// Asks the running job to stop; it ends within the channel's slice and reports it.
    void cancel();
    /// Cancels and joins the worker (closing the window). The job's signals may still be queued.
    void stopAndWait();
    bool running() const { return m_running; }

signals:
    void line(QString text);
    void warning(QString text);
    void clearLog();
    void scrollToEnd();
    void progress(int value);
    /// The job has ended; `outcome` is a vz::program::Outcome.
    void finished(int outcome);

private:
    void join();

    std::thread m_worker;
    vz::program::CancelFlag m_cancel{false};
    bool m_running = false; ///< user-interface thread only: set by start, cleared by `finished`
};

} // namespace vz::app
