#include "encryption_task.h"

#include <memory>

namespace vz::app {

namespace {

/// Turns the run's reports into queued calls on the receiver's thread.
class QueuedListener final : public program::ExchangeListener {
public:
    QueuedListener(QObject* receiver, const EncryptionTask::Callbacks& callbacks)
        : m_receiver(receiver), m_callbacks(callbacks) {}

    void line(std::string_view text) override { post(m_callbacks.line, text); }
    void warning(std::string_view text) override { post(m_callbacks.warning, text); }
    void clearLog() override {} // the window clears its log before the dongle check
    void progress(int value) override {
        QMetaObject::invokeMethod(
            m_receiver, [call = m_callbacks.progress, value] { call(value); }, Qt::QueuedConnection);
    }

private:
    void post(const std::function<void(const QString&)>& call, std::string_view text) {
        QMetaObject::invokeMethod(
            m_receiver, [call, line = QString::fromUtf8(text.data(), qsizetype(text.size()))] { call(line); },
            Qt::QueuedConnection);
    }

    QObject* m_receiver;
    const EncryptionTask::Callbacks& m_callbacks;
};

} // namespace

EncryptionTask::EncryptionTask(QObject* receiver, link::CHid& hid, program::EncryptionInput input,
                               program::EncryptionLimits limits, Callbacks callbacks, link::TraceSink trace) {
    m_thread = std::thread([this, receiver, &hid, input = std::move(input), limits, callbacks = std::move(callbacks),
                            trace = std::move(trace)]() mutable {
        QueuedListener listener(receiver, callbacks);
        program::EncryptionRun run(hid, std::move(input), limits, listener, m_cancel, std::move(trace));
        // Shared, so the queued call copies a pointer and not a Code of up to 16 MiB.
        auto result = std::make_shared<program::EncryptionResult>(run.run());
        QMetaObject::invokeMethod(
            receiver, [finished = callbacks.finished, result] { finished(*result); }, Qt::QueuedConnection);
    });
}

EncryptionTask::~EncryptionTask() {
    stop();
    join();
}

void EncryptionTask::stop() {
    m_cancel = true;
}

void EncryptionTask::join() {
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace vz::app
