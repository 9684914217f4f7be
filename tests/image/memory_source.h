#pragma once
// An in-memory file for the loaders: announces a size and can deliver fewer bytes, as a file
// that shrinks while it is read does.

#include "image/file_source.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vz::testing {

class MemorySource final : public image::FileSource {
public:
    explicit MemorySource(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)), m_size(m_bytes.size()) {}
    /// Claims `announcedSize` bytes but holds only `bytes` (a file that shrank after opening).
    MemorySource(std::vector<std::uint8_t> bytes, std::uint64_t announcedSize)
        : m_bytes(std::move(bytes)), m_size(announcedSize) {}

    /// Reads fail (negative count) once this many bytes were delivered.
    void failAfter(std::size_t count) { m_failAfter = count; }

    std::uint64_t size() const override { return m_size; }
    std::int64_t read(std::uint8_t* into, std::size_t count) override {
        if (m_position >= m_failAfter)
            return -1;
        // Small pieces, so a reader that stops after one partial read is caught.
        const std::size_t n = std::min({count, m_bytes.size() - m_position, std::size_t(4096)});
        std::memcpy(into, m_bytes.data() + m_position, n);
        m_position += n;
        return std::int64_t(n);
    }

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint64_t m_size;
    std::size_t m_position = 0;
    std::size_t m_failAfter = SIZE_MAX;
};

/// A size without bytes, for the size rules that must refuse before anything is read.
class SizeOnlySource final : public image::FileSource {
public:
    explicit SizeOnlySource(std::uint64_t size) : m_size(size) {}
    std::uint64_t size() const override { return m_size; }
    std::int64_t read(std::uint8_t*, std::size_t) override {
        ++reads;
        return -1;
    }
    int reads = 0;

private:
    std::uint64_t m_size;
};

} // namespace vz::testing
