#pragma once
// Reading an upgrade package file back into the three areas.
//
// The reader first walks every block head, then processes the blocks in file order: Code (2),
// Unlock.FHD (3), Const (4) and Config (5); other ids (the tag among them) are skipped. A format
// or CRC error ends the import with a trace only; the areas keep what earlier blocks put into them
// (the caller empties them before an import). A wrong Unlock.FHD block is the one refusal shown to
// the user.
//
// Nothing outside the file's bytes is ever read. Besides the checks every reader of this format
// makes, files are refused (trace only) when they are shorter than the 5-byte head, when a block
// head or its data runs past the end of the file, when a block with an Obj field has a Len below 4,
// and when a block is too short for what is read from it: a Code block under 256 bytes (its header
// reaches offset 255), a Const or Config block under 8 bytes (its own CRC sits at 4..7), an
// Unlock.FHD block under 8 bytes. The file CRC is not checked (files in the field carry any value).

#include "image/areas.h"
#include "kbx_format.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vz::formats {

inline constexpr const char* kUnlockRefusal = "KBX文件非法, Unlock.FHD数据错误！";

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
};

enum class KbxImportEnd {
    Complete,      ///< every block processed
    NoBlocks,      ///< BlkCount 0: nothing to load
    FormatError,   ///< head, block walk or a too short block (traced)
    CrcError,      ///< a Code, Const or Config block with a wrong CRC of its own (traced)
    UnlockRefused, ///< wrong Unlock.FHD data (listener told)
};

/// Takes `file` into table.file, records the blocks in `table` (Len = data bytes) and loads the
/// areas from them. The areas receive copies: nothing they hold points into the file buffer.
KbxImportEnd importUpgradeFile(std::vector<std::uint8_t> file, UpgradeFileTable& table, image::CodeArea& code,
                               image::DataArea& constArea, image::DataArea& config, KbxImportListener& listener);

} // namespace vz::formats
