/*
 * Runs the ready wait on its own thread and turns the result into signals: progress 25 once the
 * read has begun, 100 when the report came, then a settle pause in 20 ms steps that watches the
 * cancel flag, and finally FlashInitOK with the kind stored last.
 */
#include "scan.h"

#include "link_logging.h"

namespace {
constexpr std::chrono::milliseconds kSleepStep{20};
} // namespace

Scan::Scan(vz::link::DongleChannel& channel, ScanTiming timing) : m_channel(channel), m_timing(timing) {}

// Cancelling first lets `run` return at its next check instead of waiting out the full ready
// limit.
Scan::~Scan() {
    cancel();
    wait();
}

void Scan::startWait(int transferKind) {
    m_transferKind = transferKind;
    // A running wait keeps its cancel flag; only a new start clears it.
    if (isRunning())
        return;
    m_cancel = false;
    start();
}

void Scan::cancel() {
    m_cancel = true;
}

void Scan::run() {
    qCDebug(lcLink) << "test";
    using vz::link::ReadyWait;
    const ReadyWait result = vz::link::waitForReadyReport(m_channel, m_timing.readyLimit, &m_cancel,
                                                          [this] { emit ShowProgressSignal(25); });
    switch (result) {
    case ReadyWait::Ready:
        break;
    case ReadyWait::Cancelled:
        return;
    case ReadyWait::Gone:
    case ReadyWait::TimedOut:
        emit FlashInitFailed(QString::fromStdString(vz::link::readyWaitLine(result, m_timing.readyLimit)));
        return;
    }
    qCDebug(lcLink) << "test ok";
    emit ShowProgressSignal(100);
    // The last step is cut to what is left: a settle of 50 ms sleeps 20, 20, then 10 ms.
    for (auto slept = std::chrono::milliseconds(0); slept < m_timing.settle; slept += kSleepStep) {
        if (m_cancel)
            return;
        msleep(static_cast<unsigned long>(std::min(kSleepStep, m_timing.settle - slept).count()));
    }
    // Checked again because a cancel may arrive during the final sleep.
    if (!m_cancel)
        emit FlashInitOK(m_transferKind);
}
