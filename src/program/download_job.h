#pragma once
// From "these areas and choices" to the upgrade package of a flash or check-board download:
// the loader, the mode gate, the layout rules and the assembly, with every box and log text.
// Both front ends run downloads through these functions; they only say how a box or a log text
// is shown and how the code key is read.
//
// Nothing here sends anything: a refused download has shown its reason and returns nothing.

#include "code_key.h"
#include "package_set.h"
#include "records.h"
#include "sram_loader.h"

#include "image/areas.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vz::program {

/// What a download asks of the front end that runs it.
class JobFrontEnd {
public:
    virtual ~JobFrontEnd() = default;
    enum class Box { Critical, Warning };
    virtual void box(Box kind, const std::string& title, const std::string& text) = 0;
    /// Replaces the whole log text (a refusal of the operating mode).
    virtual void logText(const std::string& text) = 0;
    /// Reads the code key (the window's key entry, the command line's option). True: the key
    /// record handed to the job is filled. May show the key's own boxes, once per call.
    virtual bool codeKey() = 0;
};

/// A key as read from a key entry or setting (readCodeKey, readCheckBoardCodeKey), taken as
/// every front end takes it: a refusal with a message shows its box (kCodeKeyTitle), one
/// without a message is silently no key.
std::optional<CodeKey> acceptKey(const Result<CodeKey>& key, JobFrontEnd& frontEnd);

/// The choices of a flash download.
struct FlashJob {
    std::optional<ChipFamily> family; ///< none: the loader record stays as it was
    std::uint32_t linkSpeed = 1200000;
    bool fourMbps = false;       ///< the 4.0 Mbps choice (Helix takes its fast loader)
    std::uint8_t mode = 0;       ///< operating mode M0..M7
    std::uint32_t capacity = 0;  ///< flash capacity in bytes
    std::string constOffsetText; ///< the offset entries, read anew as hexadecimal
    std::string configOffsetText;
    std::filesystem::path workingDirectory = "."; ///< where an external loader is looked for
};

/// The records a download reads and writes (the window's members, the command line's own).
struct DownloadRecords {
    image::CodeArea& code;
    image::DataArea& constArea;
    image::DataArea& config;
    SramRecord& loader;
    KeyRecord& keyRecord; ///< filled by JobFrontEnd::codeKey
};

/// Log texts of the mode gate.
namespace gate {
inline constexpr const char* kNoKey = "Warning, No key can be downloaded!!";
inline constexpr const char* kNothingToDo = "Warning, No need to download data!";
inline constexpr const char* kNoUpgradeFile = "Warning, No upgrade file can be downloaded!";
inline constexpr const char* kNoFileOrKey = "Warning, No upgrade file or No key can be downloaded!";
inline constexpr const char* kIllegalMode = "Sorry, illegal mode to download!";
} // namespace gate

/// An offset entry as the download reads it: hexadecimal, anything else (an empty entry
/// included) reads as 0.
std::uint32_t offsetFromEntry(const std::string& text);

/// Loader, mode gate, layout rules (offsets from the entries), assembly. The package set, or
/// nothing when refused.
std::optional<PkgSet> prepareFlashDownload(const FlashJob& job, DownloadRecords records, JobFrontEnd& frontEnd);

/// The check-board download: the family's check-board loader and the key record that
/// `checkBoardKey` fills (true when there is one); no area, mode or layout is consulted.
std::optional<PkgSet> prepareCheckBoardDownload(std::optional<ChipFamily> family, std::uint32_t linkSpeed,
                                                const std::filesystem::path& workingDirectory, SramRecord& loader,
                                                KeyRecord& keyRecord, JobFrontEnd& frontEnd,
                                                const std::function<bool()>& checkBoardKey);

} // namespace vz::program
