/*
 * Implements the Reporter. Each message goes either to emit, which writes one JSON object per line
 * to the out stream, or to plain, which writes text to the err stream after wiping any progress
 * line. The progress line is drawn only in plain mode on a terminal; m_progressShown tracks it, so
 * the next message, the result or the destructor erases it first. Byte counts and the rate appear
 * only after beginTransfer; before that the total stays zero.
 */
#include "reporter.h"

#include "progress_line.h"

namespace vz::cli {

Reporter::Reporter(bool json, bool terminal, std::FILE* out, std::FILE* err)
    : m_json(json), m_terminal(terminal && !json), m_out(out), m_err(err) {}

Reporter::~Reporter() {
    clearProgress();
}

void Reporter::emit(const nlohmann::json& object) {
    // Paths and texts from outside may hold bytes that are no UTF-8: they are replaced rather than
    // ending the run.
    const std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fprintf(m_out, "%s\n", text.c_str());
    // Each line is flushed so that a reader on a pipe sees every object as soon as it is emitted.
    std::fflush(m_out);
}

void Reporter::clearProgress() {
    if (!m_progressShown)
        return;
    // The carriage return moves to the start of the line, and the erase-to-end-of-line sequence
    // wipes the old progress text.
    std::fputs("\r\033[K", m_err);
    m_progressShown = false;
}

void Reporter::plain(std::string_view text) {
    clearProgress();
    std::fwrite(text.data(), 1, text.size(), m_err);
    if (text.empty() || text.back() != '\n')
        std::fputc('\n', m_err);
    std::fflush(m_err);
}

void Reporter::line(std::string_view text) {
    if (m_json)
        emit({{"type", "line"}, {"text", std::string(text)}});
    else
        plain(text);
}

void Reporter::warning(std::string_view text) {
    if (m_json)
        emit({{"type", "warning"}, {"text", std::string(text)}});
    else
        plain(text);
}

void Reporter::box(Box kind, const std::string& title, const std::string& text) {
    if (m_json)
        emit({{"type", "warning"},
              {"box", kind == Box::Critical ? "critical" : "warning"},
              {"title", title},
              {"text", text}});
    else
        plain("[" + title + "] " + text);
}

void Reporter::logText(const std::string& text) {
    line(text);
}

void Reporter::problem(const std::string& text) {
    warning(text);
}

void Reporter::beginTransfer(std::uint64_t total) {
    m_total = total;
    m_transferStart = std::chrono::steady_clock::now();
}

void Reporter::progress(int value) {
    ProgressSample sample;
    sample.percent = value;
    sample.total = m_total;
    // Bytes are derived from the percent: a total of 2939000 at 42% gives 1234380. A negative
    // value counts as 0 bytes, but the raw percent is still reported.
    sample.bytes = m_total * std::uint64_t(value < 0 ? 0 : value) / 100;
    sample.elapsed =
        m_total
            ? std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_transferStart)
            : std::chrono::milliseconds(0);
    if (m_json) {
        nlohmann::json object{{"type", "progress"}, {"percent", value}};
        if (m_total) {
            object["bytes"] = sample.bytes;
            object["total"] = m_total;
        }
        emit(object);
        return;
    }
    // In plain mode on a non-terminal, progress is dropped so that logs are not filled with
    // redraws.
    if (!m_terminal)
        return;
    std::fprintf(m_err, "\r\033[K%s", progressLine(sample).c_str());
    std::fflush(m_err);
    m_progressShown = true;
}

void Reporter::result(nlohmann::json object) {
    // Progress is cleared even in plain mode, so the results the caller prints start on a clean
    // line.
    clearProgress();
    if (!m_json)
        return;
    object["type"] = "result";
    emit(object);
}

} // namespace vz::cli
