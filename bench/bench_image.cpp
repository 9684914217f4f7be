// CRC-16 over a 16 MiB image in each of its forms, and loading a Code file of the largest
// accepted size through to its summary lines.

#include "image/area_loading.h"
#include "image/crc16.h"
#include "image/crc16_kernels.h"
#include "image/fast_crc_window.h"
#include "image/file_source.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

namespace {

using namespace vz::image;

// 16 << 20 = 16,777,216 bytes.
constexpr std::size_t kImageSize = 16u << 20;

// Built on the first call only, since the vector is a function-local static. The fixed seed 42
// gives every run and every CRC variant the same bytes, and each byte is the low 8 bits of one
// 32-bit draw.
const std::vector<std::uint8_t>& image16MiB() {
    static const std::vector<std::uint8_t> image = [] {
        std::vector<std::uint8_t> bytes(kImageSize);
        std::mt19937 rng(42);
        for (auto& b : bytes)
            b = std::uint8_t(rng());
        return bytes;
    }();
    return image;
}

// Shared loop for every CRC variant: the callable takes a pointer and a length. DoNotOptimize
// keeps each result live, and throughput counts the whole image once per iteration.
template <typename Crc>
void runCrc(benchmark::State& state, Crc crc) {
    const auto& image = image16MiB();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc(image.data(), image.size()));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(image.size()));
}

void BM_Crc16Table(benchmark::State& state) {
    runCrc(state, [](const std::uint8_t* p, std::size_t n) { return crc16Table({p, n}, 0); });
}
void BM_Crc16(benchmark::State& state) {
    runCrc(state, [](const std::uint8_t* p, std::size_t n) { return crc16({p, n}, 0); });
}
void BM_Crc16Clmul(benchmark::State& state) {
    // Checks for the instruction set at run time and skips the benchmark instead of running an
    // instruction the processor lacks.
    if (!kernels::cpuSupportsClmul()) {
        state.SkipWithError("no PCLMULQDQ on this processor");
        return;
    }
    runCrc(state, [](const std::uint8_t* p, std::size_t n) { return kernels::crc16Clmul(p, n, 0); });
}
void BM_Crc16Avx512(benchmark::State& state) {
    if (!kernels::cpuSupportsAvx512Clmul()) {
        state.SkipWithError("no VPCLMULQDQ/AVX-512 on this processor");
        return;
    }
    runCrc(state, [](const std::uint8_t* p, std::size_t n) { return kernels::crc16Avx512(p, n, 0); });
}

BENCHMARK(BM_Crc16Table)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc16Clmul)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc16Avx512)->Unit(benchmark::kMillisecond);

/// Open, size check, read, header rewrite and whole CRC, window "All", the four summary lines:
/// what a Code load costs besides the dialogs. The file is the largest Code accepted.
void BM_LoadCodeFileToSummary(benchmark::State& state) {
    // 0xFFFFFF = 16,777,215 bytes, one byte short of the 16 MiB image, so the file is the first
    // 0xFFFFFF bytes of that image.
    const std::size_t size = 0xFFFFFF;
    const auto path = std::filesystem::temp_directory_path() / "vz_bench_code.bin";
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) {
            state.SkipWithError("cannot write the Code file");
            return;
        }
        std::fwrite(image16MiB().data(), 1, size, file);
        std::fclose(file);
    }
    // Each pass repeats the whole chain, opening and reading the file again, so disk reads count
    // in the time.
    for (auto _ : state) {
        StdioFileSource source(path.string());
        auto bytes = readCodeFile(source);
        if (!bytes) {
            state.SkipWithError(bytes.error().c_str());
            break;
        }
        CodeArea code;
        DataArea constArea, config;
        // The window is applied only after the image installs. The bytes are moved in, so they
        // cannot be reused on the next pass.
        if (!installCodeImage(code, constArea, config, std::move(*bytes)) ||
            !applyFastCrcWindow(code, fastCrcWindowLength(0, code.length24())))
            state.SkipWithError("window refused");
        benchmark::DoNotOptimize(codeSummaryLines(code));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
    std::filesystem::remove(path);
}
BENCHMARK(BM_LoadCodeFileToSummary)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
