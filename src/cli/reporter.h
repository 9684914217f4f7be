#pragma once
// Where a run's words go. Plain: log lines, warnings and boxes on standard error (a box as
// "[title] text"), and on a terminal a progress line redrawn in place. --json: one JSON object
// per line on standard output (type "line", "warning", "progress" or "result"), nothing else on
// standard output. The same object is the exchanges' listener and the core jobs' front end.

#include "program/download_job.h"
#include "program/exchange_listener.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace vz::cli {

class Reporter final : public program::ExchangeListener, public program::JobFrontEnd {
public:
    /// `out` takes the JSON lines, `err` the plain text; `terminal`: err is a terminal.
    Reporter(bool json, bool terminal, std::FILE* out = stdout, std::FILE* err = stderr);
    ~Reporter() override;

    bool json() const { return m_json; }

    // ExchangeListener
    void line(std::string_view text) override;
    void warning(std::string_view text) override;
    void clearLog() override {}
    void progress(int value) override;

    // JobFrontEnd
    void box(Box kind, const std::string& title, const std::string& text) override;
    void logText(const std::string& text) override;
    bool codeKey() override { return m_codeKey ? m_codeKey() : false; }

    /// How JobFrontEnd::codeKey reads the key (the --key option).
    void setCodeKeyReader(std::function<bool()> reader) { m_codeKey = std::move(reader); }
    /// Progress values from now on count the `total` bytes of a transfer.
    void beginTransfer(std::uint64_t total);
    /// A message of the command line's own (a warning in JSON).
    void problem(const std::string& text);
    /// The last JSON object of a run; in plain mode nothing (the caller prints its results).
    void result(nlohmann::json object);

private:
    void emit(const nlohmann::json& object);
    void plain(std::string_view text);
    void clearProgress();

    bool m_json;
    bool m_terminal;
    std::FILE* m_out;
    std::FILE* m_err;
    std::function<bool()> m_codeKey;
    std::uint64_t m_total = 0;
    std::chrono::steady_clock::time_point m_transferStart;
    bool m_progressShown = false;
};

} // namespace vz::cli
