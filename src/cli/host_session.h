#pragma once
// The HID host of a run: the emulated one with --emulated, else hidapi. A run that talks to a
// dongle opens only that one dongle on it.

#include "dongles.h"
#include "emulation.h"
#include "options.h"

#include "image/result.h"
#include "link/hid_device.h"

#include <memory>
#include <optional>

namespace vz::link {
class HidapiHost;
}

namespace vz::cli {

class HostSession {
public:
    HostSession();
    ~HostSession();
    HostSession(HostSession&&) noexcept;
    HostSession& operator=(HostSession&&) noexcept;

    link::HidHost& host();
    bool emulated() const { return m_emulated != nullptr; }

private:
    friend Result<HostSession> openHostSession(const CommonOptions&, std::optional<DongleKind>);
    std::unique_ptr<link::HidapiHost> m_real;
    std::unique_ptr<EmulatedSetup> m_emulated;
};

/// The host `common` asks for; the emulated dongle of kind `faulted` takes the fault switches.
/// The error is a usage message (a fault or dongle name not understood).
Result<HostSession> openHostSession(const CommonOptions& common, std::optional<DongleKind> faulted);

} // namespace vz::cli
