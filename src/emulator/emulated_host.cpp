/*
 * Emulates a HID host in process. Plugged emulators and plain devices live as Slots in a shared
 * Core, and each opened EmulatedDevice owns a Handle whose timed queue it reads from. A write
 * hands the report to the slot's emulator outside the Core lock, then queues each reply, after its
 * delay, on every open handle of that slot, and detaches the slot if the emulator asked to be
 * unplugged. Plugging, unplugging and detaching announce events to every live EmulatedSource, and
 * the condition variable wakes readers and stalled writers on any change. Devices and sources hold
 * the Core through shared_ptr, so they may outlive the EmulatedHost, whose destructor marks every
 * slot absent.
 */
#include "emulated_host.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace vz::emulator {

using link::DeviceInfo;
using link::IoStatus;
using Clock = std::chrono::steady_clock;

namespace {

struct Pending {
    Clock::time_point due;
    Payload payload;
};

// The multimap is keyed by due time, so replies come out in due order; replies due at the same
// time keep the order they were queued in.
struct Handle {
    std::multimap<Clock::time_point, Payload> queue;
    bool closed = false;
};

// Handles are held weakly, so a destroyed device leaves only an expired entry behind. `present`
// turns false on detach, and every device still open on the slot then returns Gone.
struct Slot {
    std::string path;
    link::DeviceIds ids;
    std::shared_ptr<DongleEmulator> dongle; ///< null for a plain device
    bool present = true;
    std::list<std::weak_ptr<Handle>> handles;
};

class EmulatedSource;

} // namespace

struct EmulatedHost::Core {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<Slot>> slots; ///< present ones, in plug order
    std::set<std::string> denied;
    std::set<EmulatedSource*> sources;
    // Plug numbers are never reused, so two plugs of the same ids get different paths.
    unsigned nextNumber = 1;
    Millis pace{0};
    Clock::time_point paceOrigin{};
    // Starting at -1 lets the first paced report take frame 0.
    std::int64_t lastFrame = -1;

    /// When the next output report may go (with mutex held); only while paced.
    Clock::time_point nextFrame();

    void announce(const link::HotplugEvent& event); // with mutex held
    void detach(const std::shared_ptr<Slot>& slot); // with mutex held
};

namespace {

class EmulatedSource final : public link::HotplugSource {
public:
    // Registration lets announce reach this source. The destructor removes it under the same
    // mutex, so announce never pushes to a destroyed source.
    explicit EmulatedSource(std::shared_ptr<EmulatedHost::Core> core) : m_core(std::move(core)) {
        std::lock_guard lock(m_core->mutex);
        m_core->sources.insert(this);
    }
    ~EmulatedSource() override {
        std::lock_guard lock(m_core->mutex);
        m_core->sources.erase(this);
    }
    std::string name() const override { return "emulated"; }
    void setWakeUp(std::function<void()> wakeUp) override {
        std::lock_guard lock(m_core->mutex);
        m_wakeUp = std::move(wakeUp);
    }
    std::vector<link::HotplugEvent> takeEvents() override {
        std::lock_guard lock(m_core->mutex);
        return std::exchange(m_events, {});
    }
    // The wake-up callback runs with the Core mutex held, so it must not lock that mutex itself.
    void push(const link::HotplugEvent& event) { // with core mutex held
        m_events.push_back(event);
        if (m_wakeUp)
            m_wakeUp();
    }

private:
    std::shared_ptr<EmulatedHost::Core> m_core;
    std::function<void()> m_wakeUp;
    std::vector<link::HotplugEvent> m_events;
};

class EmulatedDevice final : public link::HidDevice {
public:
    EmulatedDevice(std::shared_ptr<EmulatedHost::Core> core, std::shared_ptr<Slot> slot)
        : m_core(std::move(core)), m_slot(std::move(slot)), m_handle(std::make_shared<Handle>()) {
        m_slot->handles.push_back(m_handle);
    }
    ~EmulatedDevice() override { close(); }

    IoStatus write(const Payload& payload, Millis limit) override {
        std::shared_ptr<DongleEmulator> dongle;
        std::optional<Clock::time_point> sendAt;
        {
            std::unique_lock lock(m_core->mutex);
            if (m_handle->closed || !m_slot->present)
                return IoStatus::Gone;
            dongle = m_slot->dongle;
            // A stalled write never reaches the emulator. It waits up to `limit` for close or
            // unplug, returns Gone if either happened, and otherwise returns Timeout.
            if (dongle && dongle->faults().stallWrites) {
                const bool ended =
                    m_core->changed.wait_for(lock, limit, [this] { return m_handle->closed || !m_slot->present; });
                return ended ? IoStatus::Gone : IoStatus::Timeout;
            }
            if (m_core->pace > Millis(0))
                sendAt = m_core->nextFrame();
        }
        // Sleeping happens outside the lock, so other devices and readers can proceed while this
        // report waits for its frame.
        if (sendAt)
            std::this_thread::sleep_until(*sendAt);
        if (!dongle)
            return IoStatus::Ok; // a plain device swallows output reports
        // The emulator takes its own mutex. Calling it outside the Core lock keeps the Core free
        // while it answers.
        const std::vector<Reply> replies = dongle->receive(payload);
        std::lock_guard lock(m_core->mutex);
        if (!m_slot->present)
            return IoStatus::Ok; // unplugged meanwhile: the report had gone out
        // Delays count from when the emulator answered. For example, a 500 ms readyDelay makes the
        // ready report due 500 ms after this point.
        const auto now = Clock::now();
        for (auto& weak : m_slot->handles)
            if (auto handle = weak.lock(); handle && !handle->closed)
                for (const Reply& reply : replies)
                    handle->queue.emplace(now + reply.delay, reply.payload);
        // Detaching after queuing means the next read returns Gone before reaching these replies,
        // because read checks presence first.
        if (dongle->unplugRequested())
            m_core->detach(m_slot);
        m_core->changed.notify_all();
        return IoStatus::Ok;
    }

    // Returns the earliest reply that is due. Otherwise it sleeps until the deadline or the next
    // due time, whichever is earlier, and any notify wakes it to check again. Gone takes
    // precedence over queued data.
    IoStatus read(Payload& payload, Millis limit) override {
        std::unique_lock lock(m_core->mutex);
        const auto deadline = Clock::now() + limit;
        for (;;) {
            if (m_handle->closed || !m_slot->present)
                return IoStatus::Gone;
            const auto now = Clock::now();
            if (!m_handle->queue.empty() && m_handle->queue.begin()->first <= now) {
                payload = m_handle->queue.begin()->second;
                m_handle->queue.erase(m_handle->queue.begin());
                return IoStatus::Ok;
            }
            if (now >= deadline)
                return IoStatus::Timeout;
            auto until = deadline;
            if (!m_handle->queue.empty())
                until = std::min(until, m_handle->queue.begin()->first);
            m_core->changed.wait_until(lock, until);
        }
    }

    std::optional<link::DeviceIds> ids() override {
        std::lock_guard lock(m_core->mutex);
        if (m_handle->closed || !m_slot->present)
            return std::nullopt;
        return m_slot->ids;
    }

    std::string indexedString(int index) override {
        std::lock_guard lock(m_core->mutex);
        // Only string index 3 gives anything, and only on a slot with an emulator; a plain device
        // returns an empty string.
        return index == 3 && m_slot->dongle ? m_slot->dongle->version() : std::string();
    }

    // Close can be called more than once. Removing the handle stops further replies from being
    // queued for it, and the notify wakes a read blocked on this device.
    void close() override {
        std::lock_guard lock(m_core->mutex);
        if (m_handle->closed)
            return;
        m_handle->closed = true;
        m_slot->handles.remove_if([this](const std::weak_ptr<Handle>& h) { return h.lock() == m_handle; });
        m_core->changed.notify_all();
    }

private:
    std::shared_ptr<EmulatedHost::Core> m_core;
    std::shared_ptr<Slot> m_slot;
    std::shared_ptr<Handle> m_handle;
    Clock::time_point m_lastFrameEnd{};
};

} // namespace

void EmulatedHost::Core::announce(const link::HotplugEvent& event) {
    for (EmulatedSource* source : sources)
        source->push(event);
}

Clock::time_point EmulatedHost::Core::nextFrame() {
    const auto now = Clock::now();
    const auto frame = std::chrono::duration_cast<Clock::duration>(pace);
    // The first frame boundary not before now, and never one an earlier report has taken.
    std::int64_t n = (now - paceOrigin + frame - Clock::duration(1)) / frame;
    n = std::max(n, lastFrame + 1);
    lastFrame = n;
    return paceOrigin + n * frame;
}

void EmulatedHost::Core::detach(const std::shared_ptr<Slot>& slot) {
    // Detaching an absent slot does nothing, so an unplug by the emulator and one by the test
    // never announce twice.
    if (!slot->present)
        return;
    slot->present = false;
    std::erase(slots, slot);
    announce({link::HotplugEvent::Kind::Removal, {slot->path, slot->ids}});
    changed.notify_all();
}

EmulatedHost::EmulatedHost() : m_core(std::make_shared<Core>()) {}

// Marking the slots absent makes devices that are still open return Gone, and the notify wakes any
// that are waiting.
EmulatedHost::~EmulatedHost() {
    std::lock_guard lock(m_core->mutex);
    for (auto& slot : m_core->slots)
        slot->present = false;
    m_core->slots.clear();
    m_core->changed.notify_all();
}

std::vector<DeviceInfo> EmulatedHost::enumerate() {
    std::lock_guard lock(m_core->mutex);
    std::vector<DeviceInfo> found;
    for (const auto& slot : m_core->slots)
        found.push_back({slot->path, slot->ids});
    return found;
}

// The time limit is not used. A path that is not plugged reports NotFound even when it is on the
// denied list.
link::OpenResult EmulatedHost::open(const std::string& path, Millis) {
    std::lock_guard lock(m_core->mutex);
    link::OpenResult result;
    const auto it =
        std::find_if(m_core->slots.begin(), m_core->slots.end(), [&](const auto& slot) { return slot->path == path; });
    if (it == m_core->slots.end()) {
        result.failure = {link::OpenFailure::Kind::NotFound, path + ": no such device", path};
    } else if (m_core->denied.contains(path)) {
        result.failure = {link::OpenFailure::Kind::PermissionDenied, path + ": Permission denied", path};
    } else {
        result.device = std::make_unique<EmulatedDevice>(m_core, *it);
    }
    return result;
}

std::unique_ptr<link::HotplugSource> EmulatedHost::hotplugSource() {
    return std::make_unique<EmulatedSource>(m_core);
}

namespace {
std::string pathFor(link::DeviceIds ids, unsigned number) {
    char text[64];
    // For example, ids 0x1234/0x5678 plugged as number 2 give
    // "emulated:\\?\hid#vid_1234&pid_5678#2".
    std::snprintf(text, sizeof text, "emulated:\\\\?\\hid#vid_%04x&pid_%04x#%u", ids.vendorId, ids.productId, number);
    return text;
}
} // namespace

std::string EmulatedHost::plug(std::shared_ptr<DongleEmulator> dongle) {
    auto slot = std::make_shared<Slot>();
    slot->ids = dongle->ids();
    slot->dongle = std::move(dongle);
    std::lock_guard lock(m_core->mutex);
    slot->path = pathFor(slot->ids, m_core->nextNumber++);
    m_core->slots.push_back(slot);
    m_core->announce({link::HotplugEvent::Kind::Arrival, {slot->path, slot->ids}});
    return slot->path;
}

std::string EmulatedHost::plugOther(link::DeviceIds ids) {
    auto slot = std::make_shared<Slot>();
    slot->ids = ids;
    std::lock_guard lock(m_core->mutex);
    slot->path = pathFor(ids, m_core->nextNumber++);
    m_core->slots.push_back(slot);
    m_core->announce({link::HotplugEvent::Kind::Arrival, {slot->path, slot->ids}});
    return slot->path;
}

bool EmulatedHost::unplug(const std::string& path) {
    std::lock_guard lock(m_core->mutex);
    const auto it =
        std::find_if(m_core->slots.begin(), m_core->slots.end(), [&](const auto& slot) { return slot->path == path; });
    if (it == m_core->slots.end())
        return false;
    // A copy of the shared_ptr is passed because detach erases the element that `*it` refers to,
    // and a reference to it would dangle.
    m_core->detach(std::shared_ptr<Slot>(*it));
    return true;
}

void EmulatedHost::setPace(Millis pace) {
    std::lock_guard lock(m_core->mutex);
    m_core->pace = pace;
    // Restarting the frame grid at now means frames taken under the old pace do not hold back new
    // reports.
    m_core->paceOrigin = Clock::now();
    m_core->lastFrame = -1;
}

// The denial only affects later opens; devices that are already open keep working.
void EmulatedHost::denyAccess(const std::string& path, bool deny) {
    std::lock_guard lock(m_core->mutex);
    if (deny)
        m_core->denied.insert(path);
    else
        m_core->denied.erase(path);
}

} // namespace vz::emulator
