// SPDX-License-Identifier: BSD-2-Clause
// Kernel speed at 720 x 576 and 1920 x 1080, every level side by side:
// unpacking a packed frame, and one chroma plane decimated in each mode.
// "per_sample" is the time per output sample; bytes_per_second counts the
// bytes read.
#include <benchmark/benchmark.h>
#include <chromdn.h>

#include <random>
#include <vector>

#include "chroma.h"
#include "frame.h"
#include "simd.h"

using namespace chromdn;

namespace {

// The generator restarts from the same seed at each call, so every level is measured on identical
// bytes, and a shorter buffer equals the start of a longer one. Each byte keeps the low 8 bits of
// one draw.
std::vector<uint8_t> noise(size_t n) {
    std::mt19937 rng(1);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Takes the counts for one iteration and must run after the timed loop, when the iteration count
// is final. The two flags make the library multiply samples by the iterations, divide by the time
// and invert: 1000 iterations of 103680 samples in 1 s give about 9.6 ns per sample. The byte
// count gets no such scaling, so it is multiplied here.
void per_sample(benchmark::State& state, size_t samples, size_t bytes_read) {
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(samples),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes_read));
}

// unpack_frame, chroma_decimate_rows and chromdn_convert are given no level, so simd_cap is where
// the benchmark's level reaches them, and this has to run before them. On false the run is already
// marked as skipped and the caller must return without entering its loop.
bool use(benchmark::State& state, simd level) {
    if (simd_cap(level) != level) {
        state.SkipWithError("this CPU or build lacks the level");
        return false;
    }
    return true;
}

void unpack(benchmark::State& state) {
    const auto level = static_cast<simd>(state.range(0));
    // Only the width is an argument; 720 pairs with 576 rows and any other width with 1080.
    const int w = static_cast<int>(state.range(1)), h = w == 720 ? 576 : 1080;
    if (!use(state, level)) return;
    const frame_sizes s = sizes_of(w, h);
    const std::vector<uint8_t> packed = noise(s.packed);
    std::vector<uint8_t> y(s.luma), cb(s.cb422), cr(s.cr422);
    for (auto _ : state) {
        unpack_frame(packed.data(), w, h, y.data(), cb.data(), cr.data());
        // Makes the compiler assume the output is read, so that it cannot drop the stores.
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
    // At width 720 this is 360 * 288 = 103680 samples written from 207360 bytes read.
    per_sample(state, dst.size(), src.size());
    state.SetLabel(std::string(simd_name(level)) + (mode ? " field" : " frame"));
}

// Holds x86 and NEON levels together, so no one CPU runs them all; use() skips the rest. It must
// stay above the registrations, which read it during static initialisation, in order of
// definition.
const std::vector<int64_t> all_levels = {
    static_cast<int64_t>(simd::scalar),  static_cast<int64_t>(simd::sse2),   static_cast<int64_t>(simd::avx2),
    static_cast<int64_t>(simd::neon),    static_cast<int64_t>(simd::avxvnni), static_cast<int64_t>(simd::avx512),
    static_cast<int64_t>(simd::avx512vnni)};

// The lists are in the order of state.range(0), range(1) and so on, and the names must follow the
// same order. This one makes 7 * 2 = 14 runs.
BENCHMARK(unpack)->ArgsProduct({all_levels, {720, 1920}})->ArgNames({"level", "width"});
BENCHMARK(decimate)->ArgsProduct({all_levels, {0, 1}, {720, 1920}})->ArgNames({"level", "mode", "width"});

// The word filters and the layout kernels, every level side by side: one
// chroma plane of 10-bit words decimated in each mode, and each layout
// kernel over a frame's rows (4:2:2, h rows of chroma), as the conversion
// calls them. "per_sample" is the time per output sample.
std::vector<uint16_t> noise16(size_t n, unsigned top) {
    std::mt19937 rng(2);
    std::vector<uint16_t> v(n);
    // A top of 1023 gives 0 to 1023. It must not exceed 65535, or the cast would cut the value,
    // and the largest unsigned value would make the divisor wrap to 0.
    for (auto& x : v) x = static_cast<uint16_t>(rng() % (top + 1));
    return v;
}

void decimate16(benchmark::State& state) {
    const auto level = static_cast<simd>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    const int w = static_cast<int>(state.range(2)), h = w == 720 ? 576 : 1080;
    if (!use(state, level)) return;
    const size_t cw = w / 2;
    const std::vector<uint16_t> src = noise16(cw * h, 1023);
    std::vector<uint16_t> dst(cw * (h / 2));
    // In bytes although the pointers are to words: a row of 360 words is 720 bytes.
    const auto stride = static_cast<ptrdiff_t>(2 * cw);
    for (auto _ : state) {
        chroma_decimate_rows(src.data(), stride, dst.data(), stride, cw, h, mode, 0, h / 2, 1023);
        benchmark::ClobberMemory();
    }
    per_sample(state, dst.size(), 2 * src.size());
    state.SetLabel(std::string(simd_name(level)) + (mode ? " field" : " frame"));
}

// The values index layout_names and the written and read tables in layout(), so a new kernel needs
// an entry at the same position in each, besides its case in the switch and its place in the
// registration.
enum layout_kernel { yuy2, split, merge, split16, merge16, shift16, v210, y210 };
const char* const layout_names[] = {"unpack_yuy2", "split", "merge", "split16", "merge16", "shift16", "unpack_v210",
                                    "unpack_y210"};

// Each kernel over the rows of a frame: the samples it writes a row, and
// the bytes it reads.
void layout(benchmark::State& state) {
    const auto level = static_cast<simd>(state.range(0));
    const auto which = static_cast<layout_kernel>(state.range(1));
    const int w = static_cast<int>(state.range(2)), h = w == 720 ? 576 : 1080;
    if (!use(state, level)) return;
    const kernel_table& k = kernels_for(level);
    const size_t cw = w / 2, rows = h;
    // A v210 row is padded to whole groups of 48 pixels in 128 bytes: width 720 gives 15 groups,
    // 1920 bytes.
    const size_t in_row = which == v210 ? (w + 47) / 48 * 128 : 8 * cw;  // bytes, room for the widest
    const std::vector<uint8_t> in = noise(in_row * rows);
    std::vector<uint8_t> out(8 * cw * rows), out_b(2 * cw * rows), out_c(2 * cw * rows);
    // Luma and both chroma count: unpack_yuy2 at width 720 writes 720 + 2 * 360 = 1440 samples a
    // row.
    const size_t written[] = {4 * cw, 2 * cw, 2 * cw, 2 * cw, 2 * cw, 2 * cw, 4 * cw, 4 * cw};
    // For v210 only the blocks of 6 pixels in 16 bytes that hold samples count, without row
    // padding: 720 pixels are 120 blocks, 1920 bytes.
    const size_t read[] = {4 * cw, 2 * cw, 2 * cw, 4 * cw, 4 * cw, 4 * cw, (2 * cw + 5) / 6 * 16, 8 * cw};  // bytes
    // The offset is in bytes, not words, and has to be even to keep the words aligned. Hence the
    // doubled offsets below: word rows in out start 8 * cw bytes apart, byte rows 4 * cw.
    const auto words = [](auto& v, size_t at) { return reinterpret_cast<uint16_t*>(v.data() + at); };
    const auto cwords = [](const auto& v, size_t at) { return reinterpret_cast<const uint16_t*>(v.data() + at); };
    for (auto _ : state) {
        for (size_t r = 0; r < rows; r++) {
            const uint8_t* src = in.data() + r * in_row;
            const size_t o = r * 4 * cw, c = r * cw;  // output rows: bytes a row of the widest, of a chroma
            // The length argument changes its unit with the kernel: bytes for unpack_yuy2, pairs
            // for the splits, merges and unpack_y210, single samples for shift16 and luma samples
            // for unpack_v210.
            switch (which) {
            case yuy2: k.unpack_yuy2(src, 4 * cw, out.data() + o, out_b.data() + c, out_c.data() + c); break;
            case split: k.split(src, cw, out_b.data() + c, out_c.data() + c); break;
            // Both input planes come from one row of noise, the second starting right after the
            // first.
            case merge: k.merge(src, src + cw, cw, out.data() + o); break;
            case split16: k.split16(cwords(in, r * in_row), cw, words(out_b, 2 * c), words(out_c, 2 * c), 6); break;
            case merge16:
                k.merge16(cwords(in, r * in_row), cwords(in, r * in_row + 2 * cw), cw, words(out, 2 * o), 6);
                break;
            case shift16: k.shift16(cwords(in, r * in_row), 2 * cw, words(out, 2 * o), 6, 0); break;
            case v210: k.unpack_v210(src, 2 * cw, words(out, 2 * o), words(out_b, 2 * c), words(out_c, 2 * c)); break;
            case y210:
                k.unpack_y210(cwords(in, r * in_row), cw, words(out, 2 * o), words(out_b, 2 * c), words(out_c, 2 * c),
                              6);
                break;
            }
        }
        benchmark::ClobberMemory();
    }
    per_sample(state, written[which] * rows, read[which] * rows);
    state.SetLabel(std::string(simd_name(level)) + " " + layout_names[which]);
}

// A whole 1920 x 1080 picture through the public door, frame mode, from
// each layout to the 4:2:0 one of its depth: the kernels above together.
void convert(benchmark::State& state) {
    const auto level = static_cast<simd>(state.range(0));
    const int from = static_cast<int>(state.range(1)), w = 1920, h = 1080;
    if (!use(state, level)) return;
    const chromdn_format_info* info = chromdn_format_describe(from);
    // NV16 and YUY2 go to NV12, UYVY and I422 to I420; P210 and Y210 go to P010, V210 and I422_10
    // to I420_10. So each depth is measured with both interleaved and planar chroma output.
    const int to = info->bits == 8 ? (from == CHROMDN_NV16 || from == CHROMDN_YUY2 ? CHROMDN_NV12 : CHROMDN_I420)
                   : from == CHROMDN_P210 || from == CHROMDN_Y210 ? CHROMDN_P010
                                                                    : CHROMDN_I420_10;
    // Owns the memory both pictures point into, so it must outlive the loop. When it grows, the
    // inner vectors are moved and keep their buffers, so pointers taken earlier stay valid.
    std::vector<std::vector<uint8_t>> planes;
    size_t bytes = 0;  // of the source
    const auto picture = [&](int format) {
        chromdn_picture p{format, w, h, {}, {}};
        for (int i = 0; i < chromdn_format_describe(format)->planes; i++) {
            int row_bytes = 0, rows = 0;
            chromdn_plane_size(format, w, h, i, &row_bytes, &rows);
            // Words of 10 bits where the layout holds them LSB-aligned; any
            // bytes else (v210's and MSB-aligned words' spare bits are not read).
            std::vector<uint8_t> plane = noise(static_cast<size_t>(row_bytes) * rows);
            if (format == from) bytes += plane.size();
            // info describes the source, but the destination has the same depth, so the test fits
            // both. The odd bytes are the high halves of little-endian words: 0xABCD becomes
            // 0x03CD, or 973, within 10 bits.
            if (info->bits > 8 && format != CHROMDN_V210 && format != CHROMDN_P210 && format != CHROMDN_Y210)
                for (size_t b = 1; b < plane.size(); b += 2) plane[b] &= 3;
            planes.push_back(std::move(plane));
            p.data[i] = planes.back().data();
            p.stride[i] = row_bytes;
        }
        return p;
    };
    const chromdn_picture src = picture(from), dst = picture(to);
    for (auto _ : state) {
        // Returning here leaves out the counters and label, so a refused conversion reports an
        // error and no speed.
        if (chromdn_convert(&src, &dst, CHROMDN_MODE_FRAME) != 0) return state.SkipWithError("refused");
        benchmark::ClobberMemory();
    }
    per_sample(state, static_cast<size_t>(w) * h * 3 / 2, bytes);
    state.SetLabel(std::string(simd_name(level)) + " " + info->name + " -> " + chromdn_format_describe(to)->name);
}

BENCHMARK(decimate16)->ArgsProduct({all_levels, {0, 1}, {720, 1920}})->ArgNames({"level", "mode", "width"});
// The kernel shows as its enum number in the run's name; the label set by layout() spells it out.
BENCHMARK(layout)
    ->ArgsProduct({all_levels, {yuy2, split, merge, split16, merge16, shift16, v210, y210}, {720, 1920}})
    ->ArgNames({"level", "kernel", "width"});
BENCHMARK(convert)
    ->ArgsProduct({all_levels,
                   {CHROMDN_UYVY, CHROMDN_YUY2, CHROMDN_NV16, CHROMDN_I422, CHROMDN_V210, CHROMDN_I422_10,
                    CHROMDN_P210, CHROMDN_Y210}})
    ->ArgNames({"level", "from"});

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
