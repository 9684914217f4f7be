/*
 * Builds the traceability line of a run and appends it to the --record file. recordLine gathers
 * the RunRecord fields into one JSON object; its areas come from areasJson and its start time from
 * utcTime. appendRecord writes the line with a single write on a file opened for appending.
 */
#include "record.h"

#include "exit_codes.h"

#include "program/tool_version.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace vz::cli {

std::string utcTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    // to_time_t drops the fraction of the second, so the milliseconds are taken modulo 1000 from
    // the epoch count; for example, a count ending in 789 gives ".789".
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    // strftime returns the length without the terminator, so the ".mmmZ" suffix is written
    // straight after the 19 date characters and fits well within 40.
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + length, sizeof text - length, ".%03dZ", int(millis));
    return text;
}

nlohmann::json areasJson(const Areas& areas) {
    nlohmann::json json = nlohmann::json::object();
    if (areas.code.loaded())
        json["code"] = {{"size", areas.code.length24()}, {"offset", areas.code.AddrOffset},
                        {"crc", areas.code.Crc},         {"fastLength", areas.code.FastLength},
                        {"fastCrc", areas.code.FastCrc}, {"encrypted", areas.codeEncrypted}};
    // Const and Config share the DataArea layout, so one loop writes both, and only present areas
    // get a key.
    const std::pair<const char*, const image::DataArea*> data[] = {{"const", &areas.constArea},
                                                                   {"config", &areas.config}};
    for (const auto& [name, area] : data)
        if (area->present())
            json[name] = {{"size", area->Length}, {"offset", area->AddrOffset}, {"crc", area->Crc}};
    return json;
}

nlohmann::json recordLine(const RunRecord& record, std::chrono::system_clock::time_point start,
                          std::chrono::milliseconds duration, int exitCode) {
    nlohmann::json line{
        {"time", utcTime(start)},
        {"tool", "vizovevuz-cli"},
        {"version",
         std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." + std::to_string(kVersionPatch)},
        {"operation", record.operation},
    };
    // put writes the optional's value or JSON null, so every key appears in every line whether it
    // was set or not; the dongle and package objects are built the same way inline.
    const auto put = [&line](const char* name, const auto& value) {
        line[name] = value ? nlohmann::json(*value) : nlohmann::json(nullptr);
    };
    line["dongle"] = {
        {"kind", record.dongleKind ? nlohmann::json(*record.dongleKind) : nlohmann::json(nullptr)},
        {"path", record.donglePath ? nlohmann::json(*record.donglePath) : nlohmann::json(nullptr)},
        {"version", record.dongleVersion ? nlohmann::json(*record.dongleVersion) : nlohmann::json(nullptr)}};
    put("family", record.family);
    put("speed", record.speed);
    put("mode", record.mode);
    put("keyId", record.keyId);
    line["areas"] = record.areas;
    line["package"] = {
        {"length", record.packageLength ? nlohmann::json(*record.packageLength) : nlohmann::json(nullptr)},
        {"crc", record.packageCrc ? nlohmann::json(*record.packageCrc) : nlohmann::json(nullptr)}};
    put("output", record.output);
    line["verdict"] = verdictOf(exitCode);
    line["durationMs"] = duration.count();
    line["exitCode"] = exitCode;
    return line;
}

Status appendRecord(const std::string& path, const nlohmann::json& line) {
    // With the replace handler, bytes that are not UTF-8 are substituted instead of making dump
    // throw.
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // O_APPEND makes each write land at the current end of the file even when other processes
    // share it, and O_CREAT creates the file with mode 0644 on first use.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail("The record " + path + " cannot be opened: " + std::strerror(errno));
    const ssize_t written = ::write(fd, text.data(), text.size());
    // errno is saved before close, because close may overwrite it.
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    // A short write and a failed close both count as a failure to write.
    if (written != ssize_t(text.size()) || !closed)
        return fail("The record " + path + " could not be written: " + std::strerror(writeError));
    return {};
}

} // namespace vz::cli
