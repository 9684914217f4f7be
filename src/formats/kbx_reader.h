#pragma once
// Reading an upgrade package file back into the three areas.
//
// The reader first walks every block head, then processes the blocks in file order: Code (2),
// Unlock.FHD (3), Const (4) and Config (5); other ids (the tag among them) are skipped. A format
// error ends the import with a trace only; the areas keep what earlier blocks put into them (the
// caller empties them before an import). Two refusals are shown to the user: a wrong Unlock.FHD
// block, and a Code, Const or Config block that fails its own CRC check. Such a block is never
// kept: its area is left empty, so data that failed its check cannot be exported or programmed.
//
// An area is filled only once its block passed every check, and then exactly as loading the same
// image from its file would fill it (apart from the Code Length, which holds the plain length):
// the Code's CrcWord is checked over the window its own SizeWord names (the fast-CRC window the
// file was written with, clamped to the block), which becomes FastLength/FastCrc, while Crc is
// that of the whole image with the whole-image SizeWord, as a load computes it; a Const or
// Config block is checked against the CRC it carries at bytes 4..7, and its Crc is then the
// CRC-16 of the whole image, the value the flash download sends for it.
//
// Nothing outside the file's bytes is ever read. Besides the checks every reader of this format
// makes, files are refused (trace only) when they are shorter than the 5-byte head, when a block
// head or its data runs past the end of the file, when a block with an Obj field has a Len below 4,
// and when a block is too short for what is read from it: a Code block under 256 bytes (its header
// reaches offset 255), a Const or Config block under 8 bytes (its own CRC sits at 4..7), an
// Unlock.FHD block under 8 bytes. The file CRC is not checked (files in the field carry any value).

#include "image/areas.h"
#include "kbx_format.h"
#include "safe_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vz::formats {

inline constexpr const char* kUnlockRefusal = "KBX文件非法, Unlock.FHD数据错误！";
inline constexpr const char* kImportTitle = "Import KBX file";
/// Title of the box refusing a wrong Unlock.FHD block.
inline constexpr const char* kUnlockRefusalTitle = "Error";
inline constexpr const char* kCodeCrcRefusal = "The Code block failed its CRC check and was not loaded.";
inline constexpr const char* kConstCrcRefusal = "The Const block failed its CRC check and was not loaded.";
inline constexpr const char* kConfigCrcRefusal = "The Config block failed its CRC check and was not loaded.";

/// What the import tells its caller while it goes; every member may be ignored.
class KbxImportListener {
public:
    virtual ~KbxImportListener() = default;
    /// A debug trace line (never shown to the user).
    virtual void trace(const std::string& line) { (void)line; }
    /// A Code block passed its CRC check; `encrypted` is the image's 0x55 mark at offset 255.
    virtual void codeLoaded(const image::CodeArea& code, bool encrypted) {
        (void)code;
        (void)encrypted;
    }
    /// A Const or Config block passed its CRC check.
    virtual void constLoaded(const image::DataArea& area) { (void)area; }
    virtual void configLoaded(const image::DataArea& area) { (void)area; }
    /// The Unlock.FHD block is not genuine: show `message` in a warning box titled "Error".
    virtual void unlockRefused(const std::string& message) { (void)message; }
    /// The Code, Const or Config block `id` failed its own CRC check and its area is now empty:
    /// show `message` in a warning box titled kImportTitle.
    virtual void crcRefused(std::uint8_t id, const std::string& message) {
        (void)id;
        (void)message;
    }
};

enum class KbxImportEnd {
    Complete,      ///< every block processed
    NoBlocks,      ///< BlkCount 0: nothing to load
    FormatError,   ///< head, block walk or a too short block (traced)
    CrcError,      ///< a Code, Const or Config block with a wrong CRC of its own (listener told)
    UnlockRefused, ///< wrong Unlock.FHD data (listener told)
};

/// Takes `file` into table.file, records the blocks in `table` (Len = data bytes) and loads the
/// areas from them. The areas receive copies: nothing they hold points into the file buffer.
KbxImportEnd importUpgradeFile(std::vector<std::uint8_t> file, UpgradeFileTable& table, image::CodeArea& code,
                               image::DataArea& constArea, image::DataArea& config, KbxImportListener& listener);

/// The warning (titled messages::kOpenTitle) for an upgrade package file that could not be read
/// whole; null for ReadFailure::None.
const char* kbxReadFailureMessage(ReadFailure failure);

} // namespace vz::formats
