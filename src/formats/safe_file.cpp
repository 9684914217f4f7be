#include "safe_file.h"

#include "file_messages.h"
#include "large_buffer.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <system_error>

namespace vz::formats {
namespace {

std::FILE* createExclusive(const std::filesystem::path& path) {
#ifdef _WIN32
    return _wfopen(path.c_str(), L"wbx");
#else
    return std::fopen(path.c_str(), "wbx");
#endif
}

} // namespace

FileRead readWholeFile(const std::filesystem::path& path, std::size_t maxSize) {
    FileRead result;
    std::ifstream in(path, std::ios::binary);
    std::error_code error;
    if (!in || std::filesystem::is_directory(path, error)) {
        result.failure = ReadFailure::Open;
        return result;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0 || !in) {
        result.failure = ReadFailure::Open;
        return result;
    }
    if (std::uint64_t(size) > maxSize) {
        result.failure = ReadFailure::TooLarge;
        return result;
    }
    // Read in pieces and appended, so the buffer is written once (no zero fill before the read).
    reserveLargeBuffer(result.bytes, std::size_t(size));
    std::vector<std::uint8_t> piece(std::min<std::size_t>(std::size_t(size), 256 * 1024));
    while (result.bytes.size() < std::size_t(size)) {
        const std::size_t want = std::min(piece.size(), std::size_t(size) - result.bytes.size());
        in.read(reinterpret_cast<char*>(piece.data()), std::streamsize(want));
        const auto got = std::size_t(in.gcount());
        result.bytes.insert(result.bytes.end(), piece.data(), piece.data() + got);
        if (got != want) {
            result.bytes = {};
            result.failure = ReadFailure::ShortRead;
            break;
        }
    }
    return result;
}

SafeFileWriter::SafeFileWriter(std::filesystem::path target) : m_target(std::move(target)) {}

SafeFileWriter::~SafeFileWriter() {
    discard();
}

Status SafeFileWriter::open() {
    discard();
    m_failed = false;
    std::error_code error;
    if (m_target.empty() || std::filesystem::is_directory(m_target, error))
        return fail(messages::kOpenError);
    // A chosen link is written through, as opening it would: the link stays, its file changes.
    if (std::filesystem::is_symlink(m_target, error)) {
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(m_target, error);
        if (error || std::filesystem::is_directory(resolved, error))
            return fail(messages::kOpenError);
        m_target = resolved;
    }
    // A name of our own beside the target, so the rename stays on one file system.
    const auto stamp = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    for (unsigned attempt = 0; attempt < 16 && !m_file; ++attempt) {
        std::filesystem::path candidate = m_target;
        candidate += ".tmp" + std::to_string((stamp + attempt) % 1000000007u);
        m_file = createExclusive(candidate);
        if (m_file)
            m_temporary = candidate;
    }
    if (!m_file) {
        m_failed = true;
        return fail(messages::kOpenError);
    }
    return {};
}

Status SafeFileWriter::write(const void* data, std::size_t size) {
    if (m_failed || !m_file)
        return fail(messages::kWriteError);
    if (size != 0 && std::fwrite(data, 1, size, m_file) != size) {
        m_failed = true;
        return fail(messages::kWriteError);
    }
    return {};
}

Status SafeFileWriter::commit() {
    if (m_failed || !m_file) {
        discard();
        return fail(messages::kWriteError);
    }
    const bool flushed = std::fflush(m_file) == 0 && !std::ferror(m_file);
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    std::error_code error;
    if (!flushed || !closed) {
        discard();
        return fail(messages::kWriteError);
    }
    std::filesystem::rename(m_temporary, m_target, error);
    if (error) {
        discard();
        return fail(messages::kWriteError);
    }
    m_temporary.clear();
    return {};
}

void SafeFileWriter::discard() {
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_temporary.empty()) {
        std::error_code ignored;
        std::filesystem::remove(m_temporary, ignored);
        m_temporary.clear();
    }
}

Status writeFileSafely(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
    SafeFileWriter writer(target);
    if (Status opened = writer.open(); !opened)
        return opened;
    if (Status written = writer.write(bytes); !written)
        return written;
    return writer.commit();
}

} // namespace vz::formats
