/*
 * Finds the check-board code key text: it reads up to the read limit from the settings file in a
 * directory and takes the value of its first key line, or the default.
 */
#include "check_board_key.h"

#include <cstdio>

namespace vz::program {

namespace {
std::string_view trimmed(std::string_view text) {
    // Carriage return counts as blank, so lines ending in CRLF still match.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}
} // namespace

std::string checkBoardCodeKeyText(std::string_view fileContent) {
    while (!fileContent.empty()) {
        const std::size_t end = fileContent.find('\n');
        const std::string_view line = fileContent.substr(0, end);
        // A last line without '\n' is still read, and the loop then ends.
        fileContent = end == std::string_view::npos ? std::string_view() : fileContent.substr(end + 1);
        const std::size_t equals = line.find('=');
        // The first matching line wins. A line with an empty value returns an empty string, not
        // the default.
        if (equals != std::string_view::npos && trimmed(line.substr(0, equals)) == kCheckBoardCodeKeyName)
            return std::string(trimmed(line.substr(equals + 1)));
    }
    return kDefaultCheckBoardCodeKey;
}

std::string readCheckBoardCodeKeySetting(const std::filesystem::path& directory) {
    std::string content;
    if (std::FILE* file = std::fopen((directory / kCheckBoardSettingsFileName).c_str(), "rb")) {
        content.resize(kCheckBoardSettingsReadLimit);
        // Shrinks the buffer to what was read. A key line past the limit is never seen.
        content.resize(std::fread(content.data(), 1, content.size(), file));
        std::fclose(file);
    }
    return checkBoardCodeKeyText(content);
}

} // namespace vz::program
