// Encrypting a Code against the emulated encryption dongle on a link that carries one report
// per millisecond, run as the window runs it (its real limits, a listener that drops the lines).
// The exchange is judged against its own floor: every report it must make, at 1 ms each:
//   the key, the length and the end ("WK", "WF", "WE"), two per piece ("WD" and "RD"), and the
//   polls the emulated dongle needs per block (its busy "NAK" answers and the final "ACK").
// The counter `ratio` is the measured time divided by that floor; `extra_reports` counts reports
// beyond the floor (polls the program made although the dongle could not yet be done).

#include "bench_workload.h"
#include "emulated_host.h"
#include "encryption_emulator.h"
#include "link/chid.h"
#include "link/dongle_protocol.h"
#include "program/encryption_run.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;
namespace proto = vz::link::protocol;

constexpr unsigned kBusyPolls = 2; ///< the emulated dongle's "NAK" answers after each block
constexpr auto kReportTime = 1ms;

class QuietListener final : public vz::program::ExchangeListener {
public:
    void line(std::string_view) override {}
    void warning(std::string_view) override {}
    void clearLog() override {}
    void progress(int) override {}
};

/// Reports the protocol needs for a Code of `length` bytes against a dongle with kBusyPolls.
std::uint64_t floorReports(std::size_t length) {
    const std::size_t pieces = (length / proto::kBlockBytes) * proto::kPiecesPerBlock +
                               (length % proto::kBlockBytes + proto::kPieceBytes - 1) / proto::kPieceBytes;
    const std::size_t blocks = (length + proto::kBlockBytes - 1) / proto::kBlockBytes;
    return 3 + 2 * pieces + blocks * (kBusyPolls + 1);
}

void encryptCode(benchmark::State& state) {
    const auto length = std::size_t(state.range(0));
    vz::emulator::EmulatedHost host;
    host.setPace(kReportTime);
    auto dongle = std::make_shared<vz::emulator::EncryptionEmulator>(kBusyPolls);
    host.plug(dongle);
    vz::link::CHid hid(host);
    if (!hid.Connect()) {
        state.SkipWithError("the emulated dongle is not there");
        return;
    }

    vz::program::EncryptionInput input;
    input.code = vz::bench::pseudoRandom(length, 7);
    input.length = std::uint32_t(length);
    input.key = 0x12345678;
    input.family = 1;
    input.fastCrcWindow = std::uint32_t(length);
    input.savedCodeHeader = vz::program::savedCodeHeaderOf(input.code);
    QuietListener listener;
    vz::program::CancelFlag cancel{false};

    const std::uint64_t floor = floorReports(length);
    double seconds = 0;
    std::uint64_t reportsBefore = dongle->reportsReceived();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        vz::program::EncryptionRun run(hid, input, vz::program::EncryptionLimits{}, listener, cancel);
        const auto result = run.run();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result.outcome != vz::program::Outcome::Success) {
            state.SkipWithError("the encryption failed");
            return;
        }
    }
    const auto runs = double(state.iterations());
    const double floorSeconds = double(floor) * std::chrono::duration<double>(kReportTime).count();
    state.counters["reports_floor"] = double(floor);
    state.counters["extra_reports"] = double(dongle->reportsReceived() - reportsBefore) / runs - double(floor);
    state.counters["floor_s"] = floorSeconds;
    state.counters["ratio"] = seconds / runs / floorSeconds;
}

} // namespace

// 1 MiB: 187 full blocks and a last block of 1,376 bytes, about 38 s a run.
BENCHMARK(encryptCode)->Arg(1 << 20)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
// 64 KiB, for a quick look.
BENCHMARK(encryptCode)->Arg(64 << 10)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
