#include "safe_file.h"

#include "file_messages.h"
#include "large_buffer.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vz::formats {
namespace {

namespace fs = std::filesystem;

std::FILE* openFile(const fs::path& path, bool exclusive) {
#ifdef _WIN32
    return _wfopen(path.c_str(), exclusive ? L"wbx" : L"wb");
#else
    return std::fopen(path.c_str(), exclusive ? "wbx" : "wb");
#endif
}

/// Gives the new file `file` the permission bits of `target`, and its owner and group where the
/// system lets us (only root may give a file away; a failure there changes nothing else).
void keepAttributes(std::FILE* file, const fs::path& temporary, const fs::path& target) {
#ifdef _WIN32
    (void)file;
    std::error_code ignored;
    fs::permissions(temporary, fs::status(target, ignored).permissions(), ignored);
#else
    (void)temporary;
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0)
        return;
    const int fd = ::fileno(file);
    // The owner first: changing it may clear set-id bits, which the mode then puts back.
    [[maybe_unused]] const int chowned = ::fchown(fd, st.st_uid, st.st_gid);
    ::fchmod(fd, st.st_mode & 07777);
#endif
}

} // namespace

bool userMayWrite(const fs::path& path) {
#ifdef _WIN32
    std::error_code error;
    const fs::perms perms = fs::status(path, error).permissions();
    return !error && (perms & fs::perms::owner_write) != fs::perms::none;
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || ::access(path.c_str(), W_OK) != 0)
        return false;
    // access() answers yes to root for every file. The mode bits are asked as well so that a
    // file marked read-only is refused whoever runs the program; for anyone but root they only
    // repeat what access() said.
    const mode_t writeBits = st.st_uid == ::geteuid() ? S_IWUSR : (S_IWUSR | S_IWGRP | S_IWOTH);
    return (st.st_mode & writeBits) != 0;
#endif
}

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
    m_inPlace = false;
    std::error_code error;
    if (m_target.empty() || fs::is_directory(m_target, error))
        return fail(messages::kOpenError);
    // A chosen link is written through, as opening it would: the link stays, its file changes.
    if (fs::is_symlink(m_target, error)) {
        const fs::path resolved = fs::weakly_canonical(m_target, error);
        if (error || fs::is_directory(resolved, error))
            return fail(messages::kOpenError);
        m_target = resolved;
    }
    const bool replacing = fs::exists(m_target, error);
    if (replacing && !userMayWrite(m_target)) {
        m_failed = true;
        return fail(messages::kOpenError);
    }
    // A name of our own beside the target, so the rename stays on one file system.
    const auto stamp = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    for (unsigned attempt = 0; attempt < 16 && !m_file; ++attempt) {
        fs::path candidate = m_target;
        candidate += ".tmp" + std::to_string((stamp + attempt) % 1000000007u);
        m_file = openFile(candidate, true);
        if (m_file)
            m_temporary = candidate;
    }
    if (m_file) {
        if (replacing)
            keepAttributes(m_file, m_temporary, m_target);
        return {};
    }
    // No temporary beside the target: a plain save still works when the target itself can be
    // written, at the price of the previous contents if the write then fails.
    m_file = openFile(m_target, false);
    if (!m_file) {
        m_failed = true;
        return fail(messages::kOpenError);
    }
    m_inPlace = true;
    return {};
}

Status SafeFileWriter::writeFailure() const {
    return fail(m_inPlace ? messages::kWriteErrorInPlace : messages::kWriteError);
}

Status SafeFileWriter::write(const void* data, std::size_t size) {
    if (m_failed || !m_file)
        return writeFailure();
    if (size != 0 && std::fwrite(data, 1, size, m_file) != size) {
        m_failed = true;
        return writeFailure();
    }
    return {};
}

Status SafeFileWriter::commit() {
    if (m_failed || !m_file) {
        const Status failure = writeFailure();
        discard();
        return failure;
    }
    const bool flushed = std::fflush(m_file) == 0 && !std::ferror(m_file);
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (!flushed || !closed) {
        const Status failure = writeFailure();
        discard();
        return failure;
    }
    if (m_inPlace)
        return {};
    std::error_code error;
    fs::rename(m_temporary, m_target, error);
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
