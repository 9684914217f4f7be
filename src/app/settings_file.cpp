#include "settings_file.h"

namespace vz::app {

DirectoryLines parseSettings(std::string_view content) {
    if (content.substr(0, 3) == "\xEF\xBB\xBF")
        content.remove_prefix(3);
    DirectoryLines lines;
    std::size_t lineNumber = 0;
    // Reads at most eight lines (numbers 0 to 7); the rest of the content is ignored.
    while (!content.empty() && lineNumber <= DirectoryCount) {
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content = end == std::string_view::npos ? std::string_view{} : content.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // An over-long line leaves its slot empty but still uses up its position.
        if (lineNumber > 0 && line.size() <= kSettingsLineLimit) // line 1, the family code, is skipped
            lines[lineNumber - 1] = std::string(line);
        ++lineNumber;
    }
    return lines;
}

std::string formatSettings(std::uint32_t chipFamily, const DirectoryLines& directories) {
    std::string out = std::to_string(chipFamily);
    for (const auto& dir : directories) {
        out += "\r\n";
        out += dir;
    }
    out += "\r\n";
    return out;
}

} // namespace vz::app
