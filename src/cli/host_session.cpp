/*
 * Opens the HID host a run talks to: the hidapi host for real USB, or an emulated setup when
 * --emulated is given. The session owns whichever one it made, and host() returns the emulated one
 * when present, else the real one. Emulation options are checked first in both cases, so fault or
 * record options without --emulated are refused before a real host is created.
 */
#include "host_session.h"

#include "link/hidapi_host.h"

namespace vz::cli {

namespace {

emulator::DongleKind emulatedKind(DongleKind kind) {
    switch (kind) {
    case DongleKind::FlashBurnerLite:
        return emulator::DongleKind::FlashBurnerLite;
    case DongleKind::KeyBurner:
        return emulator::DongleKind::KeyBurner;
    case DongleKind::Encryption:
        break;
    }
    return emulator::DongleKind::Encryption;
}

} // namespace

HostSession::HostSession() = default;
HostSession::~HostSession() = default;
HostSession::HostSession(HostSession&&) noexcept = default;
HostSession& HostSession::operator=(HostSession&&) noexcept = default;

// openHostSession sets exactly one of the two pointers, and the emulated one takes precedence
// here.
link::HidHost& HostSession::host() {
    if (m_emulated)
        return m_emulated->host;
    return *m_real;
}

Result<HostSession> openHostSession(const CommonOptions& common, std::optional<DongleKind> faulted) {
    HostSession session;
    if (const Status options = checkEmulationOptions(common); !options)
        return Error{options.error()};
    if (!common.emulated) {
        session.m_real = std::make_unique<link::HidapiHost>();
        return session;
    }
    std::optional<emulator::DongleKind> kind;
    // The faulted kind is translated to the emulator's enum only when given; otherwise no emulated
    // dongle receives the faults.
    if (faulted)
        kind = emulatedKind(*faulted);
    auto setup = makeEmulation(common, kind);
    if (!setup)
        return Error{setup.error()};
    session.m_emulated = std::move(*setup);
    return session;
}

} // namespace vz::cli
