/*
 * Reads a whole file through FileSource, whose stdio form measures the file's size once on opening
 * and then rewinds to the start.
 */
#include "file_source.h"

namespace vz::image {

bool readWhole(FileSource& source, std::vector<std::uint8_t>& into) {
    const std::uint64_t size = source.size();
    if (size > SIZE_MAX)
        return false;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t done = 0;
    // Reads may come up short, so this loops. A result of 0 or less before the announced size is
    // reached means the file shrank or failed, and `into` is left as it was. A size of 0 skips the
    // loop and empties `into`.
    while (done < bytes.size()) {
        const std::int64_t got = source.read(bytes.data() + done, bytes.size() - done);
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    into = std::move(bytes);
    return true;
}

StdioFileSource::StdioFileSource(const std::string& path) : m_file(std::fopen(path.c_str(), "rb")) {
    if (!m_file)
        return;
    if (std::fseek(m_file, 0, SEEK_END) == 0) {
        const long end = std::ftell(m_file);
        m_size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    }
    std::fseek(m_file, 0, SEEK_SET);
}

StdioFileSource::~StdioFileSource() {
    if (m_file)
        std::fclose(m_file);
}

std::int64_t StdioFileSource::read(std::uint8_t* into, std::size_t count) {
    if (!m_file)
        return -1;
    const std::size_t got = std::fread(into, 1, count, m_file);
    // fread returns 0 both at end of file and on error, and ferror tells the two apart.
    if (got == 0 && std::ferror(m_file))
        return -1;
    return static_cast<std::int64_t>(got);
}

} // namespace vz::image
