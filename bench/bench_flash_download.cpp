// A whole flash download against the emulated Ridod Evozid Lite on a link that carries one report
// per millisecond (a USB full-speed interrupt endpoint), run as the window runs it: the core
// burner exchange over the dongle channel, with their real limits and a listener that drops the
// lines. The package is the largest the burner stages (4 MiB): the Quartz loader and a Code that
// fills the rest; a 1 MiB package is the quicker second case.
//
// The link's own limit is one report of 64 bytes per millisecond, L/64 ms for a package of L
// bytes. The counter `ratio` is the measured time of the whole exchange (handshake, ready report,
// data, verdict) divided by that limit; `extra_ms` is the time beyond it, `reports` the output
// reports the burner received (the data's plus handshake, "FILE" and "DOWN").
//
// Where time beyond the limit goes, from a host that times every call of the device:
//   `program_ms`  between the end of one write and the start of the next (the exchange, the
//                 channel, the listener): a report costs a whole frame once this passes the frame;
//   `late_frames` output reports that came one frame or more after the previous one's end;
//   `read_ms`     in reads (handshake answer, ready report, acknowledgements, verdict);
//   `last_ms`     in the last write, where the emulated burner checks the package it staged.
//
// A writer that wakes more than a frame after its report went out misses the next frame. On a
// busy machine that happens often whatever the program does, so `pacedLinkAlone` sends the same
// number of reports through the same paced link with nothing else around them: its ratio is the
// machine's own floor, and the exchange's cost is the difference between the two ratios.

#include "emulated_dongles.h"
#include "emulated_host.h"
#include "link/dongle_channel.h"
#include "link/dongle_ids.h"
#include "loaders.h"
#include "program/burner_exchange.h"
#include "program/sram_loader.h"
#include "program/upgrade_package.h"

#include "bench_workload.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;
namespace program = vz::program;

constexpr auto kReportTime = 1ms;

class QuietListener final : public program::ExchangeListener {
public:
    void line(std::string_view) override {}
    void warning(std::string_view) override {}
    void clearLog() override {}
    void progress(int) override {}
};

using Clock = std::chrono::steady_clock;

/// What the timing host measured over one exchange.
struct Timings {
    Clock::duration program{};
    Clock::duration read{};
    Clock::duration lastWrite{};
    std::uint64_t lateFrames = 0;
    std::optional<Clock::time_point> lastWriteEnd;
};

class TimedDevice final : public vz::link::HidDevice {
public:
    TimedDevice(std::unique_ptr<vz::link::HidDevice> device, Timings& timings)
        : m_device(std::move(device)), m_timings(timings) {}
    vz::link::IoStatus write(const vz::link::Payload& payload, vz::link::Millis limit) override {
        const auto start = Clock::now();
        if (m_timings.lastWriteEnd) {
            const auto gap = start - *m_timings.lastWriteEnd;
            m_timings.program += gap;
            m_timings.lateFrames += gap >= kReportTime;
        }
        const auto status = m_device->write(payload, limit);
        const auto end = Clock::now();
        m_timings.lastWrite = end - start;
        m_timings.lastWriteEnd = end;
        return status;
    }
    vz::link::IoStatus read(vz::link::Payload& payload, vz::link::Millis limit) override {
        const auto start = Clock::now();
        const auto status = m_device->read(payload, limit);
        m_timings.read += Clock::now() - start;
        return status;
    }
    std::optional<vz::link::DeviceIds> ids() override { return m_device->ids(); }
    std::string indexedString(int index) override { return m_device->indexedString(index); }
    void close() override { m_device->close(); }

private:
    std::unique_ptr<vz::link::HidDevice> m_device;
    Timings& m_timings;
};

/// The emulated host, every opened device timed.
class TimedHost final : public vz::link::HidHost {
public:
    TimedHost(vz::link::HidHost& host, Timings& timings) : m_host(host), m_timings(timings) {}
    std::string name() const override { return m_host.name(); }
    std::vector<vz::link::DeviceInfo> enumerate() override { return m_host.enumerate(); }
    vz::link::OpenResult open(const std::string& path, vz::link::Millis settle) override {
        vz::link::OpenResult opened = m_host.open(path, settle);
        if (opened.device)
            opened.device = std::make_unique<TimedDevice>(std::move(opened.device), m_timings);
        return opened;
    }
    std::unique_ptr<vz::link::HotplugSource> hotplugSource() override { return m_host.hotplugSource(); }

private:
    vz::link::HidHost& m_host;
    Timings& m_timings;
};

/// A package of exactly `length` bytes: the Quartz loader, then a Code that fills the rest.
vz::Result<program::PkgSet> packageOf(std::size_t length, vz::image::CodeArea& code) {
    const program::SramRecord loader = program::loaderRecord(vz::res::loaderQuartz());
    const std::size_t codeBytes = length - program::kUpgradeHeaderBytes - 2 * program::kChildHeaderBytes -
                                  loader.Data.size() - program::kTrailerBytes;
    vz::bench::prepareCode(code, vz::bench::pseudoRandom(codeBytes, 3));
    program::UpgradeParts parts;
    parts.loader = &loader;
    parts.code = &code;
    return program::buildUpgradePackage(parts);
}

void flashDownload(benchmark::State& state) {
    const auto length = std::size_t(state.range(0));
    vz::image::CodeArea code;
    auto package = packageOf(length, code);
    if (!package.ok() || package->Length != length) {
        state.SkipWithError("the package could not be built at that length");
        return;
    }

    vz::emulator::EmulatedHost host;
    host.setPace(kReportTime);
    vz::emulator::EmulatedDongles dongles(host);
    dongles.plug(vz::emulator::DongleKind::FlashBurnerLite);
    Timings timings;
    TimedHost timedHost(host, timings);
    vz::link::DongleChannel channel(timedHost);
    channel.selectIdentity(vz::link::kFlashBurnerLiteIds);
    if (!channel.OpenDongle(dongles.path(vz::emulator::DongleKind::FlashBurnerLite))) {
        state.SkipWithError("the emulated burner could not be opened");
        return;
    }
    auto& burner = dongles.flashBurnerLite();
    QuietListener listener;
    program::CancelFlag cancel{false};

    double seconds = 0;
    const std::uint64_t reportsBefore = burner.reportsReceived();
    for (auto _ : state) {
        program::PkgSet set = *package; // the exchange scrambles its set in place
        timings.lastWriteEnd.reset();
        const auto start = std::chrono::steady_clock::now();
        program::BurnerExchange exchange(channel, listener, cancel);
        const program::Outcome outcome = exchange.run(program::flashProfile(), set);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (outcome != program::Outcome::Success || !burner.programmedFlash()) {
            state.SkipWithError("the download failed");
            return;
        }
    }
    const auto runs = double(state.iterations());
    const double limitSeconds = double(length) / 64.0 * std::chrono::duration<double>(kReportTime).count();
    state.counters["length"] = double(length);
    state.counters["reports"] = double(burner.reportsReceived() - reportsBefore) / runs;
    state.counters["limit_s"] = limitSeconds;
    state.counters["extra_ms"] = (seconds / runs - limitSeconds) * 1000.0;
    const auto ms = [runs](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count() / runs; };
    state.counters["program_ms"] = ms(timings.program);
    state.counters["late_frames"] = double(timings.lateFrames) / runs;
    state.counters["read_ms"] = ms(timings.read);
    state.counters["last_ms"] = ms(timings.lastWrite);
    state.counters["ratio"] = seconds / runs / limitSeconds;
}

/// The same number of reports as the download of a `length`-byte package, written one after the
/// other to a device that takes them without answering.
void pacedLinkAlone(benchmark::State& state) {
    const auto length = std::size_t(state.range(0));
    const std::size_t reports = 3 + (length + 63) / 64; // handshake, "FILE", "DOWN", data
    vz::emulator::EmulatedHost host;
    host.setPace(kReportTime);
    auto opened = host.open(host.plugOther(vz::link::kFlashBurnerLiteIds));
    if (!opened.device) {
        state.SkipWithError("the emulated device could not be opened");
        return;
    }
    const vz::link::Payload report{};
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (std::size_t r = 0; r < reports; ++r)
            if (opened.device->write(report, vz::link::Millis(1000)) != vz::link::IoStatus::Ok) {
                state.SkipWithError("a write failed");
                return;
            }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double limitSeconds = double(length) / 64.0 * std::chrono::duration<double>(kReportTime).count();
    state.counters["reports"] = double(reports);
    state.counters["ratio"] = seconds / double(state.iterations()) / limitSeconds;
}

} // namespace

// Each case next to its floor, so that both see the same load: the burner's whole staging area
// (65,536 data reports, about 66 s a run), then 1 MiB for a quicker look.
BENCHMARK(flashDownload)
    ->Arg(std::int64_t(program::kStagingAreaBytes))
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(pacedLinkAlone)
    ->Arg(std::int64_t(program::kStagingAreaBytes))
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(flashDownload)->Arg(1 << 20)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(pacedLinkAlone)->Arg(1 << 20)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
