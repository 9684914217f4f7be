#include "exchange_runner.h"

namespace vz::app {

namespace {

/// Turns the exchange's calls into the runner's signals (emitted on the worker thread).
class SignalListener final : public vz::program::ExchangeListener {
public:
    explicit SignalListener(ExchangeRunner& runner) : m_runner(runner) {}
    void line(std::string_view text) override { emit m_runner.line(toQString(text)); }
    void warning(std::string_view text) override { emit m_runner.warning(toQString(text)); }
    void clearLog() override { emit m_runner.clearLog(); }
    void scrollToEnd() override { emit m_runner.scrollToEnd(); }
    void progress(int value) override { emit m_runner.progress(value); }

private:
    static QString toQString(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
    ExchangeRunner& m_runner;
};

} // namespace

ExchangeRunner::ExchangeRunner(QObject* parent) : QObject(parent) {
    // The flag clears on the user-interface thread when the last signal of a job arrives there.
    connect(
        this, &ExchangeRunner::finished, this, [this] { m_running = false; }, Qt::QueuedConnection);
}

ExchangeRunner::~ExchangeRunner() {
    stopAndWait();
}

void ExchangeRunner::join() {
    if (m_worker.joinable())
        m_worker.join();
}

bool ExchangeRunner::start(Job job) {
    if (m_running)
        return false;
    join(); // the previous job's thread has ended its work; collect it
    m_cancel = false;
    m_running = true;
    m_worker = std::thread([this, job = std::move(job)] {
        SignalListener listener(*this);
        const vz::program::Outcome outcome = job(listener, m_cancel);
        emit finished(int(outcome));
    });
    return true;
}

void ExchangeRunner::cancel() {
    m_cancel = true;
}

void ExchangeRunner::stopAndWait() {
    cancel();
    join();
}

} // namespace vz::app
