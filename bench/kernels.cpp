// SPDX-License-Identifier: BSD-2-Clause
// Kernel speed at 720 x 576 and 1920 x 1080, every level side by side:
// unpacking a packed frame, and one chroma plane decimated in each mode.
// "per_sample" is the time per output sample; bytes_per_second counts the
// bytes read.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "chroma.h"
#include "frame.h"
#include "simd.h"

using namespace chromdn;

namespace {

std::vector<uint8_t> noise(size_t n) {
    std::mt19937 rng(1);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

void per_sample(benchmark::State& state, size_t samples, size_t bytes_read) {
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(samples),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes_read));
}

bool use(benchmark::State& state, simd level) {
    if (simd_cap(level) != level) {
        state.SkipWithError("this CPU or build lacks the level");
        return false;
    }
    return true;
}

void unpack(benchmark::State& state) {
    const auto level = static_cast<simd>(state.range(0));
    const int w = static_cast<int>(state.range(1)), h = w == 720 ? 576 : 1080;
    if (!use(state, level)) return;
    const frame_sizes s = sizes_of(w, h);
    const std::vector<uint8_t> packed = noise(s.packed);
    std::vector<uint8_t> y(s.luma), cb(s.cb422), cr(s.cr422);
    for (auto _ : state) {
        unpack_frame(packed.data(), w, h, y.data(), cb.data(), cr.data());
        benchmark::ClobberMemory();
    }
    per_sample(state, s.packed / 2 + s.packed / 4, s.packed);
    state.SetLabel(simd_name(level));
}

void decimate(benchmark::State& state) {
    const auto level = static_cast<simd>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    const int w = static_cast<int>(state.range(2)), h = w == 720 ? 576 : 1080;
    if (!use(state, level)) return;
    const size_t cw = w / 2;
    const std::vector<uint8_t> src = noise(cw * h);
    std::vector<uint8_t> dst(cw * (h / 2));
    for (auto _ : state) {
        chroma_decimate_rows(src.data(), static_cast<ptrdiff_t>(cw), dst.data(), static_cast<ptrdiff_t>(cw), cw, h,
                             mode, 0, h / 2);
        benchmark::ClobberMemory();
    }
    per_sample(state, dst.size(), src.size());
    state.SetLabel(std::string(simd_name(level)) + (mode ? " field" : " frame"));
}

const std::vector<int64_t> all_levels = {
    static_cast<int64_t>(simd::scalar),  static_cast<int64_t>(simd::sse2),   static_cast<int64_t>(simd::avx2),
    static_cast<int64_t>(simd::neon),    static_cast<int64_t>(simd::avxvnni), static_cast<int64_t>(simd::avx512),
    static_cast<int64_t>(simd::avx512vnni)};

BENCHMARK(unpack)->ArgsProduct({all_levels, {720, 1920}})->ArgNames({"level", "width"});
BENCHMARK(decimate)->ArgsProduct({all_levels, {0, 1}, {720, 1920}})->ArgNames({"level", "mode", "width"});

}  // namespace

BENCHMARK_MAIN();
