/*
 * Prepares the package set for a flash or check-board download. It chooses the loader, and for
 * flash it gates on the mode, sets area offsets and checks the layout. It then fixes record ids
 * and offsets and assembles the upgrade package. Every refusal is shown through the JobFrontEnd,
 * as a box or a log line, and yields nullopt.
 */
#include "download_job.h"

#include "upgrade_package.h"

#include "image/hex_text.h"
#include "image/layout.h"

namespace vz::program {

std::optional<CodeKey> acceptKey(const Result<CodeKey>& key, JobFrontEnd& frontEnd) {
    // An empty error message means no key, and no box is shown.
    if (!key) {
        if (!key.error().empty())
            frontEnd.box(JobFrontEnd::Box::Warning, kCodeKeyTitle, key.error());
        return std::nullopt;
    }
    return *key;
}

namespace {

constexpr const char* kErrorTitle = "Error";

/// The loader of a download; false when an external image was refused (box shown).
bool chooseLoader(std::optional<ChipFamily> family, DownloadUse use, bool fourMbps,
                  const std::filesystem::path& workingDirectory, SramRecord& loader, JobFrontEnd& frontEnd) {
    if (!family)
        return true; // the previous loader stays
    // An external loader file in the working directory takes precedence over the built-in one. A
    // notice box is shown before the file is read.
    if (const auto name = externalLoaderName(*family, use)) {
        const std::filesystem::path path = workingDirectory / *name;
        std::error_code error;
        if (std::filesystem::exists(path, error)) {
            const LoaderFileNotice notice = externalLoaderNotice(*name);
            frontEnd.box(JobFrontEnd::Box::Critical, notice.title, notice.text);
            auto external = readExternalLoader(path, *name);
            if (!external) {
                frontEnd.box(JobFrontEnd::Box::Warning, "Open File", external.error());
                return false;
            }
            loader = std::move(*external);
            return true;
        }
    }
    // Reached when no external name exists for the family and use, or when that file does not
    // exist.
    loader = loaderRecord(builtInLoader(*family, use, fourMbps));
    return true;
}

/// The log text refusing `mode`, or null when the mode has something to send.
const char* modeRefusal(std::uint8_t mode, bool anyArea, JobFrontEnd& frontEnd) {
    // Modes 0, 3 and 7 need a key; mode 1 is always refused; 2 and 5 need an area; 4 and 6 need
    // both. Any other mode is illegal.
    switch (mode) {
    case 0:
    case 3:
    case 7:
        return frontEnd.codeKey() ? nullptr : gate::kNoKey;
    case 1:
        return gate::kNothingToDo;
    case 2:
    case 5:
        return anyArea ? nullptr : gate::kNoUpgradeFile;
    case 4:
    case 6:
        // The key is read only when an area is there, so its boxes do not come for nothing.
        return anyArea && frontEnd.codeKey() ? nullptr : gate::kNoFileOrKey;
    default:
        return gate::kIllegalMode;
    }
}

std::optional<PkgSet> assemble(const UpgradeParts& parts, JobFrontEnd& frontEnd) {
    auto package = buildUpgradePackage(parts);
    if (!package) {
        frontEnd.box(JobFrontEnd::Box::Critical, kErrorTitle, package.error());
        return std::nullopt;
    }
    return std::move(*package);
}

} // namespace

std::uint32_t offsetFromEntry(const std::string& text) {
    return image::parseHex32(text).value_or(0);
}

std::optional<PkgSet> prepareFlashDownload(const FlashJob& job, DownloadRecords records, JobFrontEnd& frontEnd) {
    if (!chooseLoader(job.family, DownloadUse::Flash, job.fourMbps, job.workingDirectory, records.loader, frontEnd))
        return std::nullopt;

    // An area counts when any of code, const or config has a non-zero length.
    const bool anyArea = records.code.Length != 0 || records.constArea.Length != 0 || records.config.Length != 0;
    if (const char* refusal = modeRefusal(job.mode, anyArea, frontEnd)) {
        frontEnd.logText(refusal);
        return std::nullopt;
    }

    // Offsets are set only for present records, and before the layout check reads them.
    // Non-hexadecimal text gives offset 0.
    if (records.constArea.present())
        records.constArea.AddrOffset = offsetFromEntry(job.constOffsetText);
    if (records.config.present())
        records.config.AddrOffset = offsetFromEntry(job.configOffsetText);
    if (Status layout = image::checkFlashLayout(records.code, records.constArea, records.config, job.capacity,
                                                image::LayoutCaller::FlashDownload);
        !layout) {
        frontEnd.box(JobFrontEnd::Box::Critical, kErrorTitle, layout.error());
        return std::nullopt;
    }

    // The key is read again for the package itself (its boxes may come a second time).
    const bool withKey = frontEnd.codeKey();
    // Changes here stay in this call's copy of the records, which were taken by value.
    records.loader.Id = kSramId;
    records.loader.AddrOffset = 0;
    if (withKey) {
        records.keyRecord.Id = kKeyRecordId;
        records.keyRecord.AddrOffset = 0;
    }
    UpgradeParts parts;
    parts.linkSpeed = job.linkSpeed;
    parts.loader = &records.loader;
    // Without a key, the key record is passed as null.
    parts.keyRecord = withKey ? &records.keyRecord : nullptr;
    parts.code = &records.code;
    parts.constArea = &records.constArea;
    parts.config = &records.config;
    return assemble(parts, frontEnd);
}

// Takes no mode gate, offsets or code areas: only the loader and an optional key record. It writes
// `loader` and `keyRecord` through the caller's references, and the callback decides whether the
// key goes in.
std::optional<PkgSet> prepareCheckBoardDownload(std::optional<ChipFamily> family, std::uint32_t linkSpeed,
                                                const std::filesystem::path& workingDirectory, SramRecord& loader,
                                                KeyRecord& keyRecord, JobFrontEnd& frontEnd,
                                                const std::function<bool()>& checkBoardKey) {
    if (!chooseLoader(family, DownloadUse::CheckBoard, false, workingDirectory, loader, frontEnd))
        return std::nullopt;
    const bool withKey = checkBoardKey();
    loader.Id = kSramId;
    loader.AddrOffset = 0;
    if (withKey) {
        keyRecord.Id = kKeyRecordId;
        keyRecord.AddrOffset = 0;
    }
    UpgradeParts parts;
    parts.linkSpeed = linkSpeed;
    parts.loader = &loader;
    parts.keyRecord = withKey ? &keyRecord : nullptr;
    return assemble(parts, frontEnd);
}

} // namespace vz::program
