#pragma once
// `CHid`: the channel to the encryption dongle (0x6522/0x8533). The window probes it once a
// second with `Connect` and the code encryption exchanges its command reports through it.
// Used on one thread only.

#include "hid_device.h"
#include "link_limits.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace vz::link {

class CHid {
public:
    explicit CHid(HidHost& host, CHidLimits limits = {}, TraceSink trace = {});
    virtual ~CHid();
    CHid(const CHid&) = delete;
    CHid& operator=(const CHid&) = delete;

    /// Looks for the encryption dongle; when present (re)opens it and returns true.
    bool Connect();
    /// From now on `Connect` takes only the dongle at `path` (a run that was told which one to
    /// use); empty: the first one found, as the window does.
    void restrictTo(std::string path) { m_onlyPath = std::move(path); }
    /// Sends `count` (1..64) payload bytes, the rest of the report zero. 0 when not connected
    /// or `count` is out of range. A timed-out write closes the device and reconnects; the result
    /// is then that of `Connect`.
    int Write(const std::uint8_t* payload, std::size_t count);
    /// Reads one report and copies its first `count` (1..64) payload bytes. A timeout closes the
    /// device and reconnects. On false the buffer is untouched.
    bool Read(std::uint8_t* buffer, std::size_t count);

    bool connected() const { return m_connected; }
    /// Set when the last `Connect` found the dongle but could not open it.
    const std::optional<OpenFailure>& openProblem() const { return m_openProblem; }

private:
    void closeDevice();
    void trace(const std::string& text) const;

    HidHost& m_host;
    CHidLimits m_limits;
    TraceSink m_trace;
    bool m_connected = false;
    std::optional<OpenFailure> m_openProblem;
    std::unique_ptr<HidDevice> m_device;
    std::string m_onlyPath;
};

} // namespace vz::link
