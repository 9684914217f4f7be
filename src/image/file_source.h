#pragma once
// An open input file as the loaders see it: a size announced up front and reads that may
// come up short. The GUI wraps its file object in one; tests use byte buffers that can be
// told to shrink while being read.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "result.h"

namespace vz::image {

class FileSource {
public:
    virtual ~FileSource() = default;
    /// The size the file had when it was opened.
    virtual std::uint64_t size() const = 0;
    /// Reads up to `count` bytes into `into`; the number read, 0 at the end, negative on error.
    virtual std::int64_t read(std::uint8_t* into, std::size_t count) = 0;
};

/// Reads exactly `source.size()` bytes; false when fewer arrive (the file shrank or failed).
/// `into` is only replaced on success.
bool readWhole(FileSource& source, std::vector<std::uint8_t>& into);

/// A file opened with the C library (command-line tools, benchmarks).
class StdioFileSource final : public FileSource {
public:
    explicit StdioFileSource(const std::string& path);
    ~StdioFileSource() override;
    StdioFileSource(const StdioFileSource&) = delete;
    StdioFileSource& operator=(const StdioFileSource&) = delete;

    bool isOpen() const { return m_file != nullptr; }
    std::uint64_t size() const override { return m_size; }
    std::int64_t read(std::uint8_t* into, std::size_t count) override;

private:
    std::FILE* m_file = nullptr;
    std::uint64_t m_size = 0;
};

} // namespace vz::image
