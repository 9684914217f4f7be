#pragma once
// The traceability record: one JSON line per run appended to the --record file, so a production
// line can tell for every unit what was programmed, with which dongle, and how it ended. The code
// key itself is never written, only its Key ID.

#include "area_inputs.h"

#include "image/result.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vz::cli {

struct RunRecord {
    std::string operation; ///< "flash", "check-board", "export kbx", ...
    std::optional<std::string> dongleKind;
    std::optional<std::string> donglePath;
    std::optional<std::string> dongleVersion;
    std::optional<std::string> family;
    std::optional<std::uint32_t> speed; ///< bits per second
    std::optional<std::string> mode;
    std::optional<unsigned> keyId;
    nlohmann::json areas = nlohmann::json::object();
    std::optional<std::uint32_t> packageLength;
    std::optional<std::uint32_t> packageCrc;
    std::optional<std::string> output;
};

/// The areas as the record and the import show them: size, offset, CRC (Code also its fast-CRC
/// window and whether it is encrypted); absent areas are left out.
nlohmann::json areasJson(const Areas& areas);

/// "2024-05-01T12:34:56.789Z".
std::string utcTime(std::chrono::system_clock::time_point time);

/// The record line of a run that started at `start` and ended with `exitCode`.
nlohmann::json recordLine(const RunRecord& record, std::chrono::system_clock::time_point start,
                          std::chrono::milliseconds duration, int exitCode);

/// Appends `line` and a newline with one write, so that the lines of processes sharing the file
/// never interleave.
Status appendRecord(const std::string& path, const nlohmann::json& line);

} // namespace vz::cli
