/*
 * Keeps at most one open handle to the encryption dongle, found by enumerating interfaces with its
 * ids and, when restricted, its path. Connect takes the first interface that opens and replaces
 * any earlier handle. Write and Read move one fixed-size report each and turn a timeout into a
 * close and reconnect.
 */
#include "chid.h"

#include "dongle_ids.h"

#include <algorithm>

namespace vz::link {

CHid::CHid(HidHost& host, CHidLimits limits, TraceSink trace)
    : m_host(host), m_limits(limits), m_trace(std::move(trace)) {}

CHid::~CHid() {
    closeDevice();
}

void CHid::trace(const std::string& text) const {
    if (m_trace)
        m_trace(text);
}

void CHid::closeDevice() {
    if (m_device)
        m_device->close();
    m_device.reset();
}

bool CHid::Connect() {
    m_openProblem.reset();
    for (const DeviceInfo& info : m_host.enumerate()) {
        if (info.ids != kEncryptionDongleIds || (!m_onlyPath.empty() && info.path != m_onlyPath))
            continue;
        OpenResult opened = m_host.open(info.path);
        if (!opened.device) {
            // The last failure is kept so openProblem can explain why no dongle opened; a later
            // success clears it.
            m_openProblem = opened.failure;
            continue; // another interface of the same ids may still open
        }
        closeDevice();
        m_device = std::move(opened.device);
        m_connected = true;
        m_openProblem.reset();
        return true;
    }
    // When nothing opened, the old handle is dropped too, so a vanished dongle reads as
    // disconnected.
    closeDevice();
    m_connected = false;
    return false;
}

int CHid::Write(const std::uint8_t* payload, std::size_t count) {
    if (!m_connected || !m_device || !payload || count == 0 || count > kPayloadSize)
        return 0;
    Payload report{};
    std::copy_n(payload, count, report.begin());
    if (m_device->write(report, m_limits.write) == IoStatus::Timeout) {
        trace("CHid: write timed out, reconnecting");
        closeDevice();
        return Connect() ? 1 : 0;
    }
    return 1;
}

bool CHid::Read(std::uint8_t* buffer, std::size_t count) {
    if (!m_connected || !m_device || !buffer || count == 0 || count > kPayloadSize)
        return false;
    Payload report{};
    switch (m_device->read(report, m_limits.read)) {
    case IoStatus::Ok:
        std::copy_n(report.begin(), count, buffer);
        return true;
    case IoStatus::Timeout:
        trace("CHid: read timed out, reconnecting");
        closeDevice();
        // The reconnect's result is not passed on: a timed-out read always returns false, and
        // other failures do not reconnect.
        Connect();
        return false;
    default:
        return false;
    }
}

} // namespace vz::link
