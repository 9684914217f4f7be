#pragma once
// Reading a whole input file with a size limit, and writing an output file so that a failure
// never costs the user the previous file: the bytes go to a temporary file beside the target,
// which replaces the target by a rename only after every write and the close succeeded. A failed
// or abandoned write removes the temporary file and leaves the target as it was. (The data are
// not forced to the disk before the rename; the rename itself is what keeps the old file safe
// from write errors such as a full disk.) A target that is a symbolic link is written through:
// the link stays and the file it names is replaced.

#include "image/result.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace vz::formats {

enum class ReadFailure { None, Open, TooLarge, ShortRead };

struct FileRead {
    ReadFailure failure = ReadFailure::None;
    std::vector<std::uint8_t> bytes;
};

/// Reads the whole file unless it cannot be opened or is larger than `maxSize` bytes.
FileRead readWholeFile(const std::filesystem::path& path, std::size_t maxSize);

class SafeFileWriter {
public:
    explicit SafeFileWriter(std::filesystem::path target);
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    /// Creates the temporary file; fails with messages::kOpenError.
    Status open();
    /// Fails with messages::kWriteError; after a failure every later call fails too.
    Status write(const void* data, std::size_t size);
    Status write(std::span<const std::uint8_t> bytes) { return write(bytes.data(), bytes.size()); }
    Status write(std::string_view text) { return write(text.data(), text.size()); }
    /// Closes the temporary file and renames it over the target; fails with messages::kWriteError.
    Status commit();

    const std::filesystem::path& temporaryPath() const { return m_temporary; }

private:
    void discard();

    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    std::FILE* m_file = nullptr;
    bool m_failed = false;
};

/// open + write + commit: the messages of the step that failed.
Status writeFileSafely(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

} // namespace vz::formats
