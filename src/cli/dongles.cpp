/*
 * Finds the dongles among the host's HID interfaces, picks the one a run needs and opens it on a
 * channel. Burners are recognised through burnerKindOf and the encryption dongle by its vendor and
 * product ids. chooseDongle filters by kind, then matches --device, takes the single dongle
 * present, or returns a refusal listing the candidates. openBurner selects the kind's ids on the
 * channel before opening. readVersion uses openBurner to open, read the version and close in one
 * call.
 */
#include "dongles.h"

#include "link/burner_watcher.h"
#include "link/dongle_ids.h"

#include <cstdio>

namespace vz::cli {

namespace {

// The ids the channel is told to expect for each kind; Encryption's ids are what the function
// returns after the switch.
link::DeviceIds idsOf(DongleKind kind) {
    switch (kind) {
    case DongleKind::FlashBurnerLite:
        return link::kFlashBurnerLiteIds;
    case DongleKind::KeyBurner:
        return link::kKeyBurnerIds;
    case DongleKind::Encryption:
        break;
    }
    return link::kEncryptionDongleIds;
}

// One indented line per path, each led by a newline, so the list can follow a message's colon
// directly.
std::string listOf(const std::vector<Dongle>& dongles) {
    std::string text;
    for (const Dongle& dongle : dongles)
        text += "\n  " + dongle.device.path;
    return text;
}

} // namespace

std::string dongleName(DongleKind kind) {
    switch (kind) {
    case DongleKind::FlashBurnerLite:
        return link::kFlashBurnerLiteName;
    case DongleKind::KeyBurner:
        return link::kKeyBurnerName;
    case DongleKind::Encryption:
        break;
    }
    return link::kEncryptionDongleName;
}

std::string dongleWord(DongleKind kind) {
    switch (kind) {
    case DongleKind::FlashBurnerLite:
        return "lite";
    case DongleKind::KeyBurner:
        return "key";
    case DongleKind::Encryption:
        break;
    }
    return "encryption";
}

std::string idsText(link::DeviceIds ids) {
    char text[16];
    // %04x pads each id to four lowercase hex digits. The 16-byte buffer holds the nine characters
    // plus the terminator.
    std::snprintf(text, sizeof text, "%04x:%04x", ids.vendorId, ids.productId);
    return text;
}

std::vector<Dongle> presentDongles(link::HidHost& host) {
    std::vector<Dongle> dongles;
    // device is moved into the vector only in the branch that keeps it, so the encryption check
    // below still reads the intact ids.
    for (link::DeviceInfo& device : host.enumerate()) {
        switch (link::burnerKindOf(device)) {
        case link::BurnerKind::FlashBurnerLite:
            dongles.push_back({DongleKind::FlashBurnerLite, std::move(device)});
            continue;
        case link::BurnerKind::KeyBurner:
            dongles.push_back({DongleKind::KeyBurner, std::move(device)});
            continue;
        case link::BurnerKind::None:
            break;
        }
        // An interface that is not a burner counts only when its ids equal the encryption
        // dongle's; every other interface is skipped.
        if (device.ids == link::kEncryptionDongleIds)
            dongles.push_back({DongleKind::Encryption, std::move(device)});
    }
    return dongles;
}

DongleChoice chooseDongle(const std::vector<Dongle>& present, DongleKind kind,
                          const std::optional<std::string>& device) {
    std::vector<Dongle> ofKind;
    for (const Dongle& dongle : present)
        if (dongle.kind == kind)
            ofKind.push_back(dongle);
    const std::string name = dongleName(kind);
    // With --device, only an exact path match among dongles of this kind is taken, so a path
    // belonging to another kind's dongle is refused too.
    if (device) {
        for (const Dongle& dongle : ofKind)
            if (dongle.device.path == *device)
                return {dongle, {}};
        return {std::nullopt, "No " + name + " at " + *device + "." +
                                  (ofKind.empty() ? std::string(" None is present.") : " Present:" + listOf(ofKind))};
    }
    if (ofKind.empty())
        return {std::nullopt, std::string(link::lines::kNoneAttached) + " (no " + name + " is present)"};
    // Several of the kind with no --device is refused, with the candidates listed, rather than
    // picking one.
    if (ofKind.size() > 1)
        return {std::nullopt,
                "Several " + name + " dongles are present; name the one to use with --device:" + listOf(ofKind)};
    return {ofKind.front(), {}};
}

std::optional<std::string> openBurner(link::DongleChannel& channel, const Dongle& dongle) {
    channel.selectIdentity(idsOf(dongle.kind));
    if (channel.OpenDongle(dongle.device.path))
        return std::nullopt;
    const auto failure = channel.lastOpenFailure();
    // Permission denied gets its own remedy line. Any other failure names the dongle and path,
    // plus the failure's detail when there is one.
    if (failure && failure->kind == link::OpenFailure::Kind::PermissionDenied)
        return link::permissionLine(dongleName(dongle.kind), dongle.device.path);
    return dongleName(dongle.kind) + " at " + dongle.device.path + " cannot be opened" +
           (failure && !failure->detail.empty() ? ": " + failure->detail : std::string("."));
}

std::string readVersion(link::HidHost& host, const Dongle& dongle) {
    link::DongleChannel channel(host);
    // Any open failure gives an empty string; the failure message is dropped.
    if (openBurner(channel, dongle))
        return {};
    std::string version = channel.version();
    channel.close();
    return version;
}

} // namespace vz::cli
