#pragma once
// Loading the Code, Const and Config areas from their files, and the two offset entries.
//
// A load either replaces an area completely or leaves it exactly as it was: the file is read
// into a new buffer and installed only when every check passed, so a refused, short or
// shrinking file never leaves an area describing data it does not hold.
//
// A Code file of exactly 16 MiB is refused (kCodeExactly16MiB): the Code length lives in the
// 24-bit field of the size word, where 16 MiB reads as 0, i.e. as no Code at all.

#include "areas.h"
#include "file_source.h"
#include "result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vz::image {

namespace messages {
inline constexpr const char* kOpenFailed = "An error when opening file!";
inline constexpr const char* kCodeSize = "File size is not right! (> 16M or < 256)";
inline constexpr const char* kCodeExactly16MiB =
    "File size is not right! (a Code of exactly 16M does not fit its 24-bit size word; it must be smaller than 16M)";
inline constexpr const char* kAreaSize = "File size is not right! (> 16MB or < 4096B)";
inline constexpr const char* kReadFailed = "Reading file error!";
/// Title of the box refusing an offset entry.
inline constexpr const char* kOffsetRefusalTitle = "Error";
inline constexpr const char* kOffsetAlignment = "Address必须为4096的整数倍";
inline constexpr const char* kOffsetDisagrees = "手动设定的偏移地址和Code默认的偏移地址不一致\n请重新加载Code";
} // namespace messages

inline constexpr std::uint64_t kMaxAreaFileSize = 0x1000000; // 16 MiB
inline constexpr std::uint64_t kMinCodeFileSize = 256;
inline constexpr std::uint64_t kMinAreaFileSize = 4096;

/// The size rule of a Code file.
Status checkCodeFileSize(std::uint64_t size);
/// The size rule of a Const or Config file.
Status checkAreaFileSize(std::uint64_t size);

/// Size check, then the whole file; the bytes or the message to show.
Result<std::vector<std::uint8_t>> readCodeFile(FileSource& file);
Result<std::vector<std::uint8_t>> readAreaFile(FileSource& file);

/// Makes `image` (a Code file that passed readCodeFile) the Code area: takes the Const and
/// Config offsets from its header (also as the other two areas' offsets), writes the size word
/// and the CRC of the whole image into its header, sets Length, Crc, Id and AddrOffset, and
/// FastLength/FastCrc to the whole image (the window the header now describes). An image that
/// breaks the Code size rule is refused with its message and nothing changes.
Status installCodeImage(CodeArea& code, DataArea& constArea, DataArea& config, std::vector<std::uint8_t> image);

/// Makes `image` (read by readAreaFile) the Const or Config area; its offset is not touched.
void installAreaImage(DataArea& area, std::uint8_t id, std::vector<std::uint8_t> image);

/// What an offset entry's text does once the user has finished editing it.
struct OffsetEntryOutcome {
    enum class Action {
        Ignore, ///< not a number (an empty entry, say): nothing changes, nothing is shown
        Refuse, ///< clear the entry, show `message` in a critical "Error" box, offset unchanged
        Accept, ///< the area's offset becomes `value`
    };
    Action action = Action::Ignore;
    std::uint32_t value = 0;
    std::string message;
};

/// The rules of the Const and Config offset entries: a multiple of 4096, and while a Code
/// image is loaded, the offset that image expects (`codeDefault`).
OffsetEntryOutcome takeOffsetEntry(std::string_view text, const CodeArea& code, std::uint32_t codeDefault);

} // namespace vz::image
