#pragma once
// `Scan`: the worker thread that waits for the burner's ready report between the two phases of
// a download, so that the window stays responsive while the burner prepares the target.
//
// It never reports readiness unless the report came: when the read cannot be started (the
// burner is gone), the burner goes away during the wait, or the wait passes its bound
// (`ScanTiming::readyLimit`), it emits `FlashInitFailed` instead.
// The wait can be cancelled (`cancel`); the destructor cancels and joins, so closing the window
// ends the thread cleanly instead of leaving it running.

#include "dongle_channel.h"
#include "ready_wait.h"

#include <QThread>
#include <atomic>
#include <chrono>

struct ScanTiming {
    std::chrono::milliseconds settle{500}; ///< pause between the ready report and FlashInitOK
    /// Longest wait for the ready report. Preparing the target can mean erasing a whole 16 MiB
    /// chip, which takes a few minutes on slow parts; five minutes leaves room for that.
    std::chrono::milliseconds readyLimit{std::chrono::minutes(5)};
};

class Scan : public QThread {
    Q_OBJECT

public:
    explicit Scan(vz::link::DongleChannel& channel, ScanTiming timing = {});
    ~Scan() override;

    /// Stores the transfer kind and starts the wait; no effect on a wait that is running
    /// (its FlashInitOK then carries the kind stored last).
    void startWait(int transferKind);
    /// Ends a running wait without any further signal.
    void cancel();

    /// 1: upgrade package set, 0: program package set. Passed on unchanged in FlashInitOK.
    std::atomic<int> m_transferKind{1};

signals:
    void FlashInitOK(int kind);
    void ShowProgressSignal(int value);
    /// The wait ended without a ready report; the line says why (it contains "Warning").
    void FlashInitFailed(QString line);

protected:
    void run() override;

private:
    vz::link::DongleChannel& m_channel;
    ScanTiming m_timing;
    std::atomic<bool> m_cancel{false};
};
