// SPDX-License-Identifier: BSD-2-Clause
// What the interlace watch costs a picture: chromdn_watch_look on pictures
// of 576 and 1080 lines in a few layouts, the watch never deciding (two
// pictures of noise in turn, which fit every weave alike), and a new watch
// before the 50th picture, where it would decide. Pin it:
//   taskset -c 7 build/bench/watch_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only
#include <benchmark/benchmark.h>

#include <chromdn.h>

#include <random>
#include <vector>

namespace {

void look(benchmark::State& state, int format) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const chromdn_format_info* info = chromdn_format_describe(format);
    std::mt19937 rng(5);
    std::vector<uint8_t> mem[2][3];
    chromdn_picture pics[2];
    for (int k = 0; k < 2; k++) {
        pics[k] = {format, w, h, {nullptr, nullptr, nullptr}, {0, 0, 0}};
        for (int p = 0; p < info->planes; p++) {
            int row = 0, rows = 0;
            chromdn_plane_size(format, w, h, p, &row, &rows);
            mem[k][p].resize(size_t(row) * size_t(rows));
            for (auto& b : mem[k][p]) b = static_cast<uint8_t>(rng());
            pics[k].data[p] = mem[k][p].data();
            pics[k].stride[p] = row;
        }
    }
    chromdn_watch* watch = nullptr;
    chromdn_watch_new(w, h, &watch);
    int n = 0;
    for (auto _ : state) {
        if (chromdn_watch_look(watch, &pics[n++ % 2]) != CHROMDN_WATCH_LOOKING) state.SkipWithError("decided");
        if (chromdn_watch_seen(watch)->pictures == 48) {
            state.PauseTiming();
            chromdn_watch_free(watch);
            chromdn_watch_new(w, h, &watch);
            state.ResumeTiming();
        }
    }
    chromdn_watch_free(watch);
    state.SetItemsProcessed(state.iterations());
}

void sizes(benchmark::internal::Benchmark* b) { b->Args({720, 576})->Args({1920, 1080})->Unit(benchmark::kMicrosecond); }

BENCHMARK_CAPTURE(look, uyvy, CHROMDN_UYVY)->Apply(sizes);
BENCHMARK_CAPTURE(look, i420, CHROMDN_I420)->Apply(sizes);
BENCHMARK_CAPTURE(look, v210, CHROMDN_V210)->Apply(sizes);
BENCHMARK_CAPTURE(look, i420_10, CHROMDN_I420_10)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
