/*
 * Implements the HID host over hidapi for real dongles. `open` first checks the node with stat and
 * access, so that a failure can be called not found, permission denied or other. It then asks
 * hidapi for a handle and retries every 20 ms until the settle deadline. Each handle is wrapped in
 * `HidapiDevice`, which adds the report-id byte on writes, refuses over-long reads and marks
 * itself gone once hidapi reports a failure. The device number of the node is kept so that `ids()`
 * notices a node that vanished or now belongs to another device. The hot-plug source is a udev
 * monitor where one can be made, otherwise polling that calls back into this host's `enumerate`.
 */
#include "hidapi_host.h"

#include "polling_hotplug.h"
#include "udev_hotplug.h"

#include <hidapi/hidapi.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vz::link {

namespace {

using Clock = std::chrono::steady_clock;

// Encodes each wchar_t value as a code point in UTF-8 by hand; for example U+00E9 becomes 0xC3
// 0xA9. Values at or above 0x110000 are dropped without trace.
std::string toUtf8(const wchar_t* text) {
    std::string out;
    // A null text gives an empty string.
    if (!text)
        return out;
    for (; *text; ++text) {
        const auto c = std::uint32_t(*text);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

class HidapiDevice final : public HidDevice {
public:
    HidapiDevice(hid_device* handle, std::string path, DeviceIds ids, dev_t node)
        : m_handle(handle), m_path(std::move(path)), m_ids(ids), m_node(node) {}
    ~HidapiDevice() override { close(); }

    IoStatus write(const Payload& payload, Millis limit) override {
        if (!m_handle || m_gone)
            return IoStatus::Gone;
        // 65 bytes: the report-id byte, then the 64 payload bytes.
        unsigned char report[kPayloadSize + 1];
        report[0] = 0; // report id
        std::memcpy(report + 1, payload.data(), kPayloadSize);
        const auto start = Clock::now();
        const int written = hid_write(m_handle, report, sizeof report);
        if (written < 0) {
            // hidraw fails a write only when the device is gone (its node may linger a moment).
            m_gone = true;
            return IoStatus::Gone;
        }
        // The write is not interrupted; only its duration is compared afterwards, so a write that
        // succeeded but took longer than `limit` is still reported as Timeout.
        return Clock::now() - start > limit ? IoStatus::Timeout : IoStatus::Ok;
    }

    IoStatus read(Payload& payload, Millis limit) override {
        if (!m_handle || m_gone)
            return IoStatus::Gone;
        // Room for a longer report, so that one is recognised and refused instead of cut.
        unsigned char report[4 * kPayloadSize];
        const int got = hid_read_timeout(m_handle, report, sizeof report, int(limit.count()));
        if (got == 0)
            return IoStatus::Timeout;
        if (got < 0) {
            // hidapi's "device disconnected": the node may still exist for a moment.
            m_gone = true;
            return IoStatus::Gone;
        }
        // An over-long report yields Error without touching `payload` or marking the device gone.
        if (std::size_t(got) > kPayloadSize)
            return IoStatus::Error;
        // Zeroing first is what pads a shorter report, as the interface promises.
        payload.fill(0);
        std::memcpy(payload.data(), report, std::size_t(got));
        return IoStatus::Ok;
    }

    std::optional<DeviceIds> ids() override {
        // Besides the gone flag, the node is checked, so a silently unplugged device reports no
        // ids even before a read or write fails.
        if (!m_handle || m_gone || !nodeStillOurs())
            return std::nullopt;
        return m_ids;
    }

    std::string indexedString(int index) override {
        if (!m_handle)
            return {};
        wchar_t text[64] = {};
        // An empty string from the indexed query counts as none; only index 3 then falls back to
        // the serial number.
        if (hid_get_indexed_string(m_handle, index, text, 64) == 0 && text[0])
            return toUtf8(text);
        if (index == 3 && hid_get_serial_number_string(m_handle, text, 64) == 0)
            return toUtf8(text);
        return {};
    }

    // Safe to repeat: the handle is nulled, so later calls return Gone or empty, and the
    // destructor's call does nothing.
    void close() override {
        if (m_handle)
            hid_close(m_handle);
        m_handle = nullptr;
    }

private:
    /// The node we opened still exists and is still the same device (an unplugged device's node
    /// disappears; a number reused by a new device gets a new node).
    bool nodeStillOurs() const {
        if (m_node == 0)
            return true; // not a device node (other platforms): rely on read and write results
        struct stat st {};
        // `st_rdev` holds the major and minor numbers recorded at open; a new device on the same
        // path gets a different pair.
        return ::stat(m_path.c_str(), &st) == 0 && st.st_rdev == m_node;
    }

    hid_device* m_handle;
    std::string m_path;
    DeviceIds m_ids;
    dev_t m_node;
    bool m_gone = false;
};

} // namespace

HidapiHost::HidapiHost() {
    m_initialised = hid_init() == 0;
}

HidapiHost::~HidapiHost() {
    if (m_initialised)
        hid_exit();
}

std::vector<DeviceInfo> HidapiHost::enumerate() {
    std::vector<DeviceInfo> found;
    if (!m_initialised)
        return found;
    // Zero vendor and product ids match every device.
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* d = list; d; d = d->next) {
        // Entries without a path cannot be opened, so they are not listed.
        if (d->path)
            found.push_back({d->path, {d->vendor_id, d->product_id}});
    }
    hid_free_enumeration(list);
    return found;
}

OpenResult HidapiHost::open(const std::string& path, Millis settle) {
    OpenResult result;
    if (!m_initialised) {
        result.failure = {OpenFailure::Kind::Other, "hidapi could not be initialised", path};
        return result;
    }
    // With a settle of 0 the deadline has already passed after the first attempt, so the loop runs
    // exactly once.
    const auto deadline = Clock::now() + settle;
    for (;;) {
        struct stat st {};
        const bool isNode = ::stat(path.c_str(), &st) == 0;
        // errno is only meaningful here because stat failed; a stat failure other than ENOENT
        // falls through to `hid_open_path`.
        if (!isNode && errno == ENOENT) {
            result.failure = {OpenFailure::Kind::NotFound, path + ": " + std::strerror(errno), path};
        } else if (isNode && ::access(path.c_str(), R_OK | W_OK) != 0) {
            // Only EACCES is reported as the fixable permission case; any other access failure
            // counts as Other.
            result.failure = {errno == EACCES ? OpenFailure::Kind::PermissionDenied : OpenFailure::Kind::Other,
                              path + ": " + std::strerror(errno), path};
        } else if (hid_device* handle = hid_open_path(path.c_str())) {
            DeviceIds ids;
            if (hid_device_info* info = hid_get_device_info(handle))
                ids = {info->vendor_id, info->product_id};
            // When hidapi's device info lacks ids, the enumeration entry with the same path
            // supplies them.
            if (ids == DeviceIds{}) {
                for (const DeviceInfo& present : enumerate())
                    if (present.path == path)
                        ids = present.ids;
            }
            // The device number is recorded only when stat succeeded; 0 turns the node check off.
            result.device = std::make_unique<HidapiDevice>(handle, path, ids, isNode ? st.st_rdev : 0);
            return result;
        } else {
            result.failure = {OpenFailure::Kind::Other, path + ": " + toUtf8(hid_error(nullptr)), path};
        }
        // Each attempt overwrites `failure`, so the last cause is returned; a settle of 100 ms
        // gives about six attempts.
        if (Clock::now() >= deadline)
            return result;
        std::this_thread::sleep_for(Millis(20));
    }
}

std::unique_ptr<HotplugSource> HidapiHost::hotplugSource() {
    // The monitor name depends on whether udevd's control socket exists; if neither monitor can be
    // created, polling is used.
    const bool udevdRuns = ::access("/run/udev/control", F_OK) == 0;
    if (auto monitor = UdevHotplugSource::create(udevdRuns ? "udev" : "kernel"))
        return monitor;
    return std::make_unique<PollingHotplugSource>(*this);
}

} // namespace vz::link
