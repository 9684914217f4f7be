#pragma once
// The HID host as the dongle link needs it: list interfaces with their paths and ids, open one,
// exchange 64-byte payloads with a time limit per operation, and learn about arrivals and removals.
// Two implementations exist: hidapi (hidraw) for real dongles and the in-process emulated host.
//
// Every report of the dongles is report id 0 followed by 64 payload bytes. Callers of this interface
// only ever see payload bytes; the report-id byte and the quirks of a backend stay inside it.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vz::link {

constexpr std::size_t kPayloadSize = 64;
using Payload = std::array<std::uint8_t, kPayloadSize>;
using Millis = std::chrono::milliseconds;

struct DeviceIds {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    friend bool operator==(const DeviceIds&, const DeviceIds&) = default;
};

/// One present HID interface. The path is what `HidHost::open` takes.
struct DeviceInfo {
    std::string path;
    DeviceIds ids;
};

enum class IoStatus {
    Ok,
    Timeout, ///< nothing happened within the limit; the device is still there
    Gone,    ///< the device was unplugged or closed
    Error,   ///< anything else, including a report longer than 64 payload bytes
};

/// One open HID interface. Operations are called one at a time (the channels serialise them).
class HidDevice {
public:
    virtual ~HidDevice() = default;
    /// Sends one output report: report id 0, then the 64 payload bytes.
    virtual IoStatus write(const Payload& payload, Millis limit) = 0;
    /// Receives one input report. On Ok `payload` holds its payload bytes (a shorter report is
    /// padded with zeros); on any other status `payload` is left as it was.
    virtual IoStatus read(Payload& payload, Millis limit) = 0;
    /// The device's vendor and product id, or nothing when it has gone away.
    virtual std::optional<DeviceIds> ids() = 0;
    /// String descriptor `index` as UTF-8; empty when the device has none.
    virtual std::string indexedString(int index) = 0;
    virtual void close() = 0;
};

/// Why an open failed; `PermissionDenied` is the case the user can fix (udev rules).
struct OpenFailure {
    enum class Kind { NotFound, PermissionDenied, Other } kind = Kind::Other;
    std::string detail; ///< the system's own words, for the trace
    std::string path;   ///< what was to be opened
};

struct OpenResult {
    std::unique_ptr<HidDevice> device; ///< null on failure
    OpenFailure failure;               ///< only when device is null
};

struct HotplugEvent {
    enum class Kind { Arrival, Removal } kind = Kind::Arrival;
    DeviceInfo device; ///< path always; ids when the source knows them (zero otherwise)
};

/// Arrivals and removals of HID interfaces. A source tells its owner how to learn that events
/// are waiting: a readable descriptor (`fd`), a wake-up call from any thread (`setWakeUp`),
/// or neither, in which case `takeEvents` is called every `pollInterval`.
class HotplugSource {
public:
    virtual ~HotplugSource() = default;
    /// "udev", "kernel", "polling" or "emulated".
    virtual std::string name() const = 0;
    virtual int fd() const { return -1; }
    virtual Millis pollInterval() const { return Millis(0); }
    /// `wakeUp` may be called on any thread; it must only schedule a call of `takeEvents`.
    virtual void setWakeUp(std::function<void()> wakeUp) { (void)wakeUp; }
    /// Everything that happened since the last call, in order. Never blocks.
    virtual std::vector<HotplugEvent> takeEvents() = 0;
};

class HidHost {
public:
    virtual ~HidHost() = default;
    /// "hidapi" or "emulated".
    virtual std::string name() const = 0;
    virtual std::vector<DeviceInfo> enumerate() = 0;
    /// Opens `path`. `settle` lets a just-announced node become openable: failures are retried
    /// for that long before they count.
    virtual OpenResult open(const std::string& path, Millis settle = Millis(0)) = 0;
    /// The best hot-plug source this host offers; never null.
    virtual std::unique_ptr<HotplugSource> hotplugSource() = 0;
};

/// Debug traces of the link layer; never shown to the user. An empty sink drops them.
using TraceSink = std::function<void(const std::string&)>;

} // namespace vz::link
