// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: every public library function, on every kernel level,
// with fuzzer-chosen sizes (odd ones too), strides, modes and bottom-up
// sources, against the plain model, each plane against an inaccessible
// page so that a read or write outside it faults.
//   bytes 0-1: width (0..599), byte 2: height (0..150), byte 3: bit 0 mode,
//   bit 1 bottom-up, bit 2 planes against the page after them, bits 3-5
//   source padding, bits 6-7 output padding; byte 4: the length of the
//   bands (1..64) a second conversion is cut into, which must give the same
//   bytes; byte 5: a pair of layouts of one depth for the descriptor door;
//   byte 6: bits 0-1 its mode, bit 2 its result bottom-up, bits 3-4 how its
//   samples are drawn (the depth's extremes, in range, any word); the rest
//   fills the planes. The interlace watch looks at the planar source too.
#include <chromdn.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "format_check.h"
#include "levels.h"
#include "library_check.h"

namespace {

// Every pair of layouts of one depth.
const std::vector<std::pair<fmodel::format, fmodel::format>>& pairs() {
    static const auto all = [] {
        std::vector<std::pair<fmodel::format, fmodel::format>> v;
        for (const auto& s : fmodel::formats())
            for (const auto& d : fmodel::formats())
                if (fcheck::same_depth(s, d)) v.push_back({s, d});
        return v;
    }();
    return all;
}

// The fuzzer's bytes as the random numbers of a check, over and over.
struct byte_draws {
    const uint8_t* data;
    size_t size, at = 0;
    unsigned operator()() {
        unsigned v = 0;
        for (int i = 0; i < 4; i++) v = v << 8 | data[at++ % size];
        return v;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const int w = (data[0] | data[1] << 8) % 600, h = data[2] % 151;
    const libcheck::shape s{w, h, data[3] & 1, static_cast<size_t>((data[3] >> 3) & 7),
                            static_cast<size_t>(data[3] >> 6), (data[3] & 2) != 0, (data[3] & 4) != 0};
    const uint8_t* fill = data + 7;
    const size_t fill_size = size - 7;
    const int band = 1 + data[4] % 64;
    static libcheck::regions g(4 * 300 * 150 + 8 * 150 + 64);
    static const std::vector<simd> all = levels();
    for (simd level : all) {
        simd_cap(level);
        if (!libcheck::check(g, s, [&](size_t i) { return fill[i % fill_size]; }).empty()) std::abort();
    }
    // The picture again, whole and in bands: the same bytes.
    const int cw = (w + 1) / 2, rows = (h + 1) / 2, height = s.up ? -h : h;
    // A byte more in each, so that an empty picture still has planes.
    const size_t luma = static_cast<size_t>(w) * h + 1, chroma = static_cast<size_t>(cw) * h + 1;
    std::vector<uint8_t> src(4 * chroma + luma), y0(luma), u0(chroma), v0(chroma), y1(luma), u1(chroma), v1(chroma), d1(chroma);
    for (size_t i = 0; i < src.size(); i++) src[i] = fill[(7 * i + 3) % fill_size];
    const uint8_t *packed = src.data(), *sy = src.data(), *su = sy + luma, *sv = su + chroma;
    if (chromdn_uyvy_to_i420(packed, 4 * cw, y0.data(), w, u0.data(), cw, v0.data(), cw, w, height, s.mode) != 0)
        std::abort();
    for (int first = 0; first < rows; first += band)
        if (chromdn_uyvy_to_i420_rows(packed, 4 * cw, y1.data(), w, u1.data(), cw, v1.data(), cw, w, height, s.mode,
                                      first, std::min(band, rows - first)) != 0)
            std::abort();
    if (y0 != y1 || u0 != u1 || v0 != v1) std::abort();
    if (chromdn_i422_to_i420(sy, w, su, cw, sv, cw, y0.data(), w, u0.data(), cw, v0.data(), cw, w, height, s.mode) !=
        0)
        std::abort();
    for (int first = 0; first < rows; first += band)
        if (chromdn_i422_to_i420_rows(sy, w, su, cw, sv, cw, y1.data(), w, u1.data(), cw, v1.data(), cw, w, height,
                                      s.mode, first, std::min(band, rows - first)) != 0 ||
            chromdn_decimate_plane_rows(su, cw, d1.data(), cw, cw, height, s.mode, first,
                                        std::min(band, rows - first)) != 0)
            std::abort();
    if (y0 != y1 || u0 != u1 || v0 != v1 || d1 != u0) std::abort();
    // The interlace watch on the same bytes as packed and as planar
    // pictures in turn: a verdict or still looking, one picture a call.
    chromdn_watch* watch = nullptr;
    if (chromdn_watch_new(w, height, &watch) != 0) std::abort();
    uint8_t* const bytes = src.data();
    const chromdn_picture as_uyvy{CHROMDN_UYVY, w, height, {bytes, nullptr, nullptr}, {4 * cw, 0, 0}};
    const chromdn_picture as_i422{CHROMDN_I422, w, height, {bytes, bytes + luma, bytes + luma + chroma}, {w, cw, cw}};
    for (int n = 0; n < 4; n++) {
        const int verdict = chromdn_watch_look(watch, n % 2 ? &as_i422 : &as_uyvy);
        const chromdn_watch_tally* seen = chromdn_watch_seen(watch);
        if (verdict < 0 || verdict > CHROMDN_WATCH_NOT_COMBED || seen->verdict != verdict ||
            (verdict == CHROMDN_WATCH_LOOKING && seen->pictures != n + 1) || seen->combed > seen->moving)
            std::abort();
    }
    chromdn_watch_free(watch);
    // The descriptor door: a pair of layouts, whole and in bands, on every level.
    const auto& [from, to] = pairs()[data[5] % pairs().size()];
    const fcheck::shape c{from.kind == fmodel::format::v210 ? w - w % 2 : w, h, data[6] & 3, s.up, (data[6] & 4) != 0,
                          s.at_end, s.pad_in * (from.word_bytes == 1 ? 1 : 2), s.pad_out * 2,
                          static_cast<fcheck::fill>((data[6] >> 3) % 3)};
    static fcheck::regions words(8 * 300 * 150 + 16 * 150 + 64);
    for (simd level : all) {
        simd_cap(level);
        byte_draws draws{fill, fill_size};
        if (!fcheck::check_pair(words, from, to, c, draws).empty()) std::abort();
        byte_draws again{fill, fill_size};
        if (!fcheck::check_pair(words, from, to, c, again, band).empty()) std::abort();
    }
    simd_cap(simd_best());
    return 0;
}
