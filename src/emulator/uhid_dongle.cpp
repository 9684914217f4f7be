#include "uhid_dongle.h"

#include <linux/uhid.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vz::emulator {

namespace {

using Clock = std::chrono::steady_clock;

// Vendor usage page, no report ids, one 64-byte input and one 64-byte output report: what the
// dongles declare (65-byte reports as the host counts them).
constexpr unsigned char kReportDescriptor[] = {
    0x06, 0x00, 0xFF, // Usage Page (Vendor 0xFF00)
    0x09, 0x01,       // Usage (1)
    0xA1, 0x01,       // Collection (Application)
    0x09, 0x02,       //   Usage (2)
    0x15, 0x00,       //   Logical Minimum (0)
    0x26, 0xFF, 0x00, //   Logical Maximum (255)
    0x75, 0x08,       //   Report Size (8)
    0x95, 0x40,       //   Report Count (64)
    0x81, 0x02,       //   Input (Data, Variable, Absolute)
    0x09, 0x03,       //   Usage (3)
    0x15, 0x00,       //   Logical Minimum (0)
    0x26, 0xFF, 0x00, //   Logical Maximum (255)
    0x75, 0x08,       //   Report Size (8)
    0x95, 0x40,       //   Report Count (64)
    0x91, 0x02,       //   Output (Data, Variable, Absolute)
    0xC0,             // End Collection
};

// Where the two Report Count values sit in the descriptor above.
constexpr std::size_t kInputCountAt = 17;
constexpr std::size_t kOutputCountAt = 30;

bool writeEvent(int fd, const uhid_event& event) {
    const ssize_t written = ::write(fd, &event, sizeof event);
    return written == ssize_t(sizeof event);
}

} // namespace

UhidDongle::UhidDongle(std::shared_ptr<DongleEmulator> dongle, std::size_t reportBytes)
    : m_dongle(std::move(dongle)), m_reportBytes(std::clamp<std::size_t>(reportBytes, 1, 255)) {}

UhidDongle::~UhidDongle() {
    unplug();
}

Status UhidDongle::plug() {
    if (m_fd >= 0)
        return fail("already plugged in");
    m_fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (m_fd < 0)
        return fail(std::string("/dev/uhid: ") + std::strerror(errno));
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    uhid_event create{};
    create.type = UHID_CREATE2;
    std::snprintf(reinterpret_cast<char*>(create.u.create2.name), sizeof create.u.create2.name, "%s",
                  m_dongle->name().c_str());
    std::snprintf(reinterpret_cast<char*>(create.u.create2.uniq), sizeof create.u.create2.uniq, "%s",
                  m_dongle->version().c_str());
    create.u.create2.rd_size = sizeof kReportDescriptor;
    std::memcpy(create.u.create2.rd_data, kReportDescriptor, sizeof kReportDescriptor);
    create.u.create2.rd_data[kInputCountAt] = std::uint8_t(m_reportBytes);
    create.u.create2.rd_data[kOutputCountAt] = std::uint8_t(m_reportBytes);
    create.u.create2.bus = 0x03; // BUS_USB: hidapi skips other buses
    create.u.create2.vendor = m_dongle->ids().vendorId;
    create.u.create2.product = m_dongle->ids().productId;
    create.u.create2.version = 0x0100;
    if (!writeEvent(m_fd, create)) {
        const std::string why = std::strerror(errno);
        ::close(m_fd);
        ::close(m_wakeFd);
        m_fd = m_wakeFd = -1;
        return fail("UHID_CREATE2: " + why);
    }
    m_destroyed = false;
    {
        std::lock_guard lock(m_takenMutex);
        m_taken = 0;
        m_ended = false;
    }
    m_thread = std::thread([this] {
        run();
        std::lock_guard lock(m_takenMutex);
        m_ended = true;
        m_takenChanged.notify_all();
    });
    return {};
}

void UhidDongle::unplug() {
    if (m_fd < 0)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto ignored = ::write(m_wakeFd, &one, sizeof one);
    if (m_thread.joinable())
        m_thread.join();
    if (!m_destroyed) {
        uhid_event destroy{};
        destroy.type = UHID_DESTROY;
        writeEvent(m_fd, destroy);
        m_destroyed = true;
    }
    ::close(m_fd);
    ::close(m_wakeFd);
    m_fd = m_wakeFd = -1;
}

std::uint64_t UhidDongle::outputsTaken() const {
    std::lock_guard lock(m_takenMutex);
    return m_taken;
}

bool UhidDongle::waitForOutputs(std::uint64_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_takenMutex);
    return m_takenChanged.wait_for(lock, limit, [&] { return m_taken >= count || m_ended; }) && m_taken >= count;
}

bool UhidDongle::sendInput(const Payload& payload) {
    uhid_event input{};
    input.type = UHID_INPUT2;
    input.u.input2.size = std::uint16_t(m_reportBytes);
    std::memset(input.u.input2.data, 0xAB, m_reportBytes);
    std::memcpy(input.u.input2.data, payload.data(), std::min(payload.size(), m_reportBytes));
    return writeEvent(m_fd, input);
}

void UhidDongle::run() {
    // uhid queues at most 32 output reports and drops the rest ("Output queue is full"): unlike
    // a USB endpoint it cannot make the host wait. Running this thread at real-time priority
    // lets it take each report as soon as the host has written it (needs privileges; without
    // them the thread keeps its normal priority).
    sched_param param{};
    param.sched_priority = 10;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    std::multimap<Clock::time_point, Payload> due;
    for (;;) {
        int timeoutMs = -1;
        if (!due.empty()) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due.begin()->first - Clock::now());
            timeoutMs = int(std::max<long long>(0, wait.count()));
        }
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0 && errno != EINTR)
            return;
        if (fds[1].revents & POLLIN)
            return;
        while (!due.empty() && due.begin()->first <= Clock::now()) {
            sendInput(due.begin()->second);
            due.erase(due.begin());
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        uhid_event event{};
        const ssize_t got = ::read(m_fd, &event, sizeof event);
        if (got <= 0)
            continue;
        switch (event.type) {
        case UHID_OUTPUT: {
            // hidraw hands the report id through: 65 bytes with data[0] == 0.
            const std::size_t size = event.u.output.size;
            const unsigned char* data = event.u.output.data;
            std::size_t skip = size == link::kPayloadSize + 1 && data[0] == 0 ? 1 : 0;
            Payload report{};
            std::memcpy(report.data(), data + skip, std::min(report.size(), size - skip));
            const auto now = Clock::now();
            for (const Reply& reply : m_dongle->receive(report))
                due.emplace(now + reply.delay, reply.payload);
            {
                std::lock_guard lock(m_takenMutex);
                ++m_taken;
                m_takenChanged.notify_all();
            }
            if (m_dongle->unplugRequested()) {
                uhid_event destroy{};
                destroy.type = UHID_DESTROY;
                writeEvent(m_fd, destroy);
                m_destroyed = true;
                return;
            }
            break;
        }
        case UHID_GET_REPORT: {
            uhid_event reply{};
            reply.type = UHID_GET_REPORT_REPLY;
            reply.u.get_report_reply.id = event.u.get_report.id;
            reply.u.get_report_reply.err = EIO;
            writeEvent(m_fd, reply);
            break;
        }
        case UHID_SET_REPORT: {
            uhid_event reply{};
            reply.type = UHID_SET_REPORT_REPLY;
            reply.u.set_report_reply.id = event.u.set_report.id;
            reply.u.set_report_reply.err = EIO;
            writeEvent(m_fd, reply);
            break;
        }
        default:
            break;
        }
    }
}

} // namespace vz::emulator
