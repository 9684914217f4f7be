#pragma once
// Reading a whole input file with a size limit, and writing an output file so that a failure
// never costs the user the previous file: the bytes go to a temporary file beside the target,
// which replaces the target by a rename only after every write and the close succeeded. A failed
// or abandoned write removes the temporary file and leaves the target as it was. (The data are
// not forced to the disk before the rename; the rename itself is what keeps the old file safe
// from write errors such as a full disk.) A target that is a symbolic link is written through:
// the link stays and the file it names is replaced.
//
// The replacement is the user's file in all but its bytes: it takes the target's permission bits
// (and, where the system allows, its owner and group). A target the user may not write (see
// userMayWrite) is refused with messages::kOpenError, as opening it for writing would be. When
// no temporary file can be made beside the target (a directory the user may not add files to,
// a name too long for the temporary's suffix), the target is written in place instead, as a
// plain save would; a write failing there reports messages::kWriteErrorInPlace.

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

/// Whether the existing file `path` may be changed by the user: the system grants write access,
/// and its mode has a write bit for the user (the owner's bit on one's own file, any write bit on
/// another's). The second half matters when the program runs as root, which the system lets
/// write every file: a file its owner marked read-only stays read-only for the program too.
bool userMayWrite(const std::filesystem::path& path);

class SafeFileWriter {
public:
    explicit SafeFileWriter(std::filesystem::path target);
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    /// Creates the temporary file (or opens the target in place, see above); fails with
    /// messages::kOpenError.
    Status open();
    /// Fails with messages::kWriteError (kWriteErrorInPlace when writing in place); after a
    /// failure every later call fails too.
    Status write(const void* data, std::size_t size);
    Status write(std::span<const std::uint8_t> bytes) { return write(bytes.data(), bytes.size()); }
    Status write(std::string_view text) { return write(text.data(), text.size()); }
    /// Closes the temporary file and renames it over the target; fails with messages::kWriteError.
    Status commit();

    /// Empty when writing in place.
    const std::filesystem::path& temporaryPath() const { return m_temporary; }
    bool writesInPlace() const { return m_inPlace; }

private:
    void discard();
    Status writeFailure() const;

    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    std::FILE* m_file = nullptr;
    bool m_failed = false;
    bool m_inPlace = false;
};

/// open + write + commit: the messages of the step that failed.
Status writeFileSafely(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

} // namespace vz::formats
