#include "scan.h"

#include "link_logging.h"

namespace {
constexpr const char* kBurnerGone =
    "【Warning】The burner is gone, so its ready report cannot come. Plug it in again and restart the download.";
constexpr std::chrono::milliseconds kSleepStep{20};
} // namespace

Scan::Scan(vz::link::DongleChannel& channel, ScanTiming timing) : m_channel(channel), m_timing(timing) {}

Scan::~Scan() {
    cancel();
    wait();
}

void Scan::startWait(int transferKind) {
    m_transferKind = transferKind;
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
    if (!m_channel.BeginReadReport()) {
        emit FlashInitFailed(kBurnerGone);
        return;
    }
    emit ShowProgressSignal(25);
    std::uint8_t report[vz::link::kPayloadSize];
    while (!m_channel.WaitReadReport(report, sizeof report, &m_cancel)) {
        const auto error = m_channel.lastError();
        if (error == vz::link::ChannelError::Cancelled || m_cancel)
            return;
        if (error != vz::link::ChannelError::Timeout) {
            emit FlashInitFailed(kBurnerGone);
            return;
        }
    }
    qCDebug(lcLink) << "test ok";
    emit ShowProgressSignal(100);
    for (auto slept = std::chrono::milliseconds(0); slept < m_timing.settle; slept += kSleepStep) {
        if (m_cancel)
            return;
        msleep(static_cast<unsigned long>(std::min(kSleepStep, m_timing.settle - slept).count()));
    }
    if (!m_cancel)
        emit FlashInitOK(m_transferKind);
}
