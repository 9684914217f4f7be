/*
 * Wraps each subclass's state machine with report counting and fault injection, all under one
 * mutex that also guards the subclass state during answer. receive counts the report and lets the
 * state machine answer. It then applies, in order, the unplug fault, silence, inverted answers and
 * the single garbled byte.
 */
#include "dongle_emulator.h"

#include <algorithm>

namespace vz::emulator {

// Copies the text and leaves the rest of the payload zero; text longer than the payload is cut
// off.
Payload payloadOf(std::string_view text) {
    Payload p{};
    std::copy_n(text.begin(), std::min(text.size(), p.size()), p.begin());
    return p;
}

std::vector<Reply> DongleEmulator::receive(const Payload& report) {
    std::lock_guard lock(m_mutex);
    ++m_reports;
    // Once an unplug has been requested, reports are still counted but get no answer.
    if (m_unplugRequested)
        return {};
    // The state machine answers before any fault applies, so its state moves on even when the
    // answer is then withheld or altered.
    std::vector<Reply> replies = answer(report);
    if (m_faults.unplugAfter && m_reports >= *m_faults.unplugAfter) {
        m_unplugRequested = true;
        return {};
    }
    if (m_faults.silentFrom && m_reports >= *m_faults.silentFrom)
        return {};
    if (m_faults.wrongAnswerFrom && m_reports >= *m_faults.wrongAnswerFrom) {
        for (Reply& reply : replies) {
            reply.payload[0] = std::uint8_t(~reply.payload[0]);
            reply.payload[1] = std::uint8_t(~reply.payload[1]);
        }
    }
    if (m_faults.garbleAnswer && m_faults.garbleAnswer->report == m_reports &&
        m_faults.garbleAnswer->byte < Payload{}.size()) {
        for (Reply& reply : replies)
            reply.payload[m_faults.garbleAnswer->byte] = std::uint8_t(~reply.payload[m_faults.garbleAnswer->byte]);
    }
    return replies;
}

void DongleEmulator::setFaults(const Faults& faults) {
    std::lock_guard lock(m_mutex);
    m_faults = faults;
}

Faults DongleEmulator::faults() const {
    std::lock_guard lock(m_mutex);
    return m_faults;
}

std::uint64_t DongleEmulator::reportsReceived() const {
    std::lock_guard lock(m_mutex);
    return m_reports;
}

bool DongleEmulator::unplugRequested() const {
    std::lock_guard lock(m_mutex);
    return m_unplugRequested;
}

// Resetting the count makes fault thresholds count from report 1 again.
void DongleEmulator::powerCycle() {
    std::lock_guard lock(m_mutex);
    m_reports = 0;
    m_unplugRequested = false;
    resetState();
}

} // namespace vz::emulator
