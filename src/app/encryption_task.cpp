#include "encryption_task.h"

#include <memory>
#include <mutex>

namespace vz::app {

namespace {

/// Hands calls to the receiver's thread through Qt's event queue. The queue orders them, but a Qt
/// that is not built for ThreadSanitizer does so out of its sight, so the captures written here
/// and read there would look like races to it. Passing every call through one lock as well makes
/// the hand-over visible to it, for one uncontended lock per report. The lock is a static one:
/// the receiving side must reach it without reading anything the worker wrote.
class Handover {
public:
    explicit Handover(QObject* receiver) : m_receiver(receiver) {}

    template <typename Call>
    void post(Call call) {
        std::lock_guard posting(lock());
        QMetaObject::invokeMethod(
            m_receiver,
            [call = std::move(call)]() mutable {
                { std::lock_guard taken(lock()); }
                call();
            },
            Qt::QueuedConnection);
    }

private:
    static std::mutex& lock() {
        static std::mutex handover;
        return handover;
    }
    QObject* m_receiver;
};

/// Turns the run's reports into queued calls on the receiver's thread.
class QueuedListener final : public program::ExchangeListener {
public:
    QueuedListener(Handover& handover, const EncryptionTask::Callbacks& callbacks)
        : m_handover(handover), m_callbacks(callbacks) {}

    void line(std::string_view text) override { post(m_callbacks.line, text); }
    void warning(std::string_view text) override { post(m_callbacks.warning, text); }
    void clearLog() override {} // the window clears its log before the dongle check
    void progress(int value) override {
        m_handover.post([call = m_callbacks.progress, value] { call(value); });
    }

private:
    void post(const std::function<void(const QString&)>& call, std::string_view text) {
        m_handover.post([call, line = QString::fromUtf8(text.data(), qsizetype(text.size()))] { call(line); });
    }

    Handover& m_handover;
    const EncryptionTask::Callbacks& m_callbacks;
};

} // namespace

EncryptionTask::EncryptionTask(QObject* receiver, link::CHid& hid, program::EncryptionInput input,
                               program::EncryptionLimits limits, Callbacks callbacks, link::TraceSink trace) {
    m_thread = std::thread([this, receiver, &hid, input = std::move(input), limits, callbacks = std::move(callbacks),
                            trace = std::move(trace)]() mutable {
        Handover handover(receiver);
        QueuedListener listener(handover, callbacks);
        program::EncryptionRun run(hid, std::move(input), limits, listener, m_cancel, std::move(trace));
        // Shared, so the queued call copies a pointer and not a Code of up to 16 MiB.
        auto result = std::make_shared<program::EncryptionResult>(run.run());
        handover.post([finished = callbacks.finished, result] { finished(*result); });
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
