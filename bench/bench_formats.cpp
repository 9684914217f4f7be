// Speed of the file formats on 16 MiB of flash: Intel HEX export (formatting alone and into a
// file), upgrade package export (build alone and into a file) and import (from memory and from
// a file), next to a plain copy of a 16 MiB file as the yardstick.

#include "bench_workload.h"
#include "family_blocks.h"
#include "formats/intel_hex.h"
#include "formats/kbx_reader.h"
#include "formats/kbx_writer.h"
#include "formats/safe_file.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace vz;

std::filesystem::path scratch(const char* name) {
    return std::filesystem::temp_directory_path() / (std::string("vz_bench_") + name);
}

// Times HEX formatting alone: the sink keeps no text, only counts characters and reports success
// for every piece, while DoNotOptimize on the piece's pointer keeps the formatting from being
// optimized away.
void BM_HexFormat16MiB(benchmark::State& state) {
    const bench::Workload w = bench::makeWorkload(0);
    std::size_t chars = 0;
    for (auto _ : state) {
        // Reset on each pass so that text_MB is the size of one run's text, not the sum over all
        // iterations.
        chars = 0;
        formats::writeFlashHex(w.code, w.constArea, w.config, [&](std::string_view piece) {
            benchmark::DoNotOptimize(piece.data());
            chars += piece.size();
            return true;
        });
    }
    // Throughput is counted against the 16 MiB of flash read per iteration, not the text written,
    // so it compares directly with the other 16 MiB jobs.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 0x1000000);
    state.counters["text_MB"] = double(chars) / 1e6;
}
BENCHMARK(BM_HexFormat16MiB)->Unit(benchmark::kMillisecond);

// The same formatting, now streamed through a SafeFileWriter: open, write each piece, then commit,
// and the && chain stops at the first step that fails.
void BM_HexExportToFile16MiB(benchmark::State& state) {
    const bench::Workload w = bench::makeWorkload(0);
    const auto path = scratch("flash.hex");
    for (auto _ : state) {
        formats::SafeFileWriter writer(path);
        bool ok = writer.open().ok();
        ok = ok && formats::writeFlashHex(w.code, w.constArea, w.config,
                                          [&](std::string_view piece) { return writer.write(piece).ok(); });
        ok = ok && writer.commit().ok();
        if (!ok)
            state.SkipWithError("writing the HEX file failed");
    }
    // The scratch file is removed only after the loop, so each iteration writes over the same
    // path.
    std::filesystem::remove(path);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 0x1000000);
}
BENCHMARK(BM_HexExportToFile16MiB)->Unit(benchmark::kMillisecond);

// The workload is kKbxRoom bytes short of 16 MiB, which leaves room for the file's block heads.
// The table is reused across iterations and refilled and rebuilt on each one.
void BM_KbxBuild16MiB(benchmark::State& state) {
    const bench::Workload w = bench::makeWorkload(bench::kKbxRoom);
    formats::UpgradeFileTable table;
    for (auto _ : state) {
        if (!formats::fillUpgradeTable(table, w.code, w.constArea, w.config, res::familyBlockA(), 0x1000000) ||
            !formats::buildUpgradeFile(table))
            state.SkipWithError("building the file failed");
        benchmark::DoNotOptimize(table.file.data());
    }
    // Throughput uses the size of the built file from the last iteration rather than a fixed 16
    // MiB, because the file carries block heads beyond the areas.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(table.file.size()));
}
BENCHMARK(BM_KbxBuild16MiB)->Unit(benchmark::kMillisecond);

// Build plus writeFileSafely to a scratch file, so the difference from BM_KbxBuild16MiB is the
// cost of the disk write.
void BM_KbxExportToFile16MiB(benchmark::State& state) {
    const bench::Workload w = bench::makeWorkload(bench::kKbxRoom);
    const auto path = scratch("export.kbx");
    formats::UpgradeFileTable table;
    for (auto _ : state) {
        if (!formats::fillUpgradeTable(table, w.code, w.constArea, w.config, res::familyBlockA(), 0x1000000) ||
            !formats::buildUpgradeFile(table) || !formats::writeFileSafely(path, table.file))
            state.SkipWithError("exporting failed");
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(table.file.size()));
}
BENCHMARK(BM_KbxExportToFile16MiB)->Unit(benchmark::kMillisecond);

// Builds the upgrade file once, outside any timing. Failures of fill and build are dropped here
// and only show later as an import that does not complete.
std::vector<std::uint8_t> kbxFile() {
    const bench::Workload w = bench::makeWorkload(bench::kKbxRoom);
    formats::UpgradeFileTable table;
    (void)formats::fillUpgradeTable(table, w.code, w.constArea, w.config, res::familyBlockA(), 0x1000000);
    (void)formats::buildUpgradeFile(table);
    return table.file;
}

void BM_KbxImportFromMemory16MiB(benchmark::State& state) {
    const std::vector<std::uint8_t> file = kbxFile();
    formats::KbxImportListener quiet;
    for (auto _ : state) {
        // Timing is paused while the input copy and the empty areas are made, because
        // importUpgradeFile takes its bytes by move and uses them up, so each pass needs its own
        // copy.
        state.PauseTiming();
        std::vector<std::uint8_t> copy = file;
        formats::UpgradeFileTable table;
        image::CodeArea code;
        image::DataArea constArea, config;
        state.ResumeTiming();
        if (formats::importUpgradeFile(std::move(copy), table, code, constArea, config, quiet) !=
            formats::KbxImportEnd::Complete)
            state.SkipWithError("import failed");
        benchmark::DoNotOptimize(code.Data.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}
BENCHMARK(BM_KbxImportFromMemory16MiB)->Unit(benchmark::kMillisecond);

// The input is written once before the loop, and each pass times both reading the whole file (up
// to kKbxMaxFileSize) and importing it.
void BM_KbxImportFromFile16MiB(benchmark::State& state) {
    const auto path = scratch("import.kbx");
    const std::vector<std::uint8_t> file = kbxFile();
    if (!formats::writeFileSafely(path, file)) {
        state.SkipWithError("cannot write the input");
        return;
    }
    formats::KbxImportListener quiet;
    for (auto _ : state) {
        formats::FileRead read = formats::readWholeFile(path, formats::kKbxMaxFileSize);
        formats::UpgradeFileTable table;
        image::CodeArea code;
        image::DataArea constArea, config;
        // The || chain runs the import only when the read succeeded.
        if (read.failure != formats::ReadFailure::None ||
            formats::importUpgradeFile(std::move(read.bytes), table, code, constArea, config, quiet) !=
                formats::KbxImportEnd::Complete)
            state.SkipWithError("import failed");
        benchmark::DoNotOptimize(code.Data.data());
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}
BENCHMARK(BM_KbxImportFromFile16MiB)->Unit(benchmark::kMillisecond);

/// The yardstick of the upgrade package jobs: copying a 16 MiB file, in the same process.
void BM_PlainCopy16MiB(benchmark::State& state) {
    // The source holds 16 MiB of pseudo-random bytes written once. overwrite_existing lets every
    // pass after the first replace the target, and the error_code overload reports failures
    // without throwing.
    const auto from = scratch("copy_from.bin");
    const auto to = scratch("copy_to.bin");
    if (!formats::writeFileSafely(from, bench::pseudoRandom(0x1000000, 3))) {
        state.SkipWithError("cannot write the input");
        return;
    }
    for (auto _ : state) {
        std::error_code error;
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
        if (error)
            state.SkipWithError("copy failed");
    }
    std::filesystem::remove(from);
    std::filesystem::remove(to);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 0x1000000);
}
BENCHMARK(BM_PlainCopy16MiB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
