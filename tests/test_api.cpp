// SPDX-License-Identifier: BSD-2-Clause
// The public library functions against the plain model: padded strides,
// guard bytes around every plane, both modes, every kernel level.
#include <chromdn.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "levels.h"
#include "library_check.h"
#include "model.h"

namespace {

using model::bytes;

constexpr uint8_t guard = 0xa5;
constexpr size_t margin = 64;

// A plane of w x h samples, rows `stride` bytes apart, inside a buffer
// with `margin` guard bytes before and after; the padding is guarded too.
struct plane {
    int w, h, stride;
    bytes buf;
    plane(int width, int height, int pad)
        : w(width), h(height), stride(width + pad), buf(2 * margin + static_cast<size_t>(stride) * (height > 0 ? height : 0), guard) {}
    uint8_t* data() { return buf.data() + margin; }
    uint8_t* row(int r) { return data() + static_cast<size_t>(r) * stride; }
    void fill(const bytes& v) {  // v holds w*h samples, row after row
        for (int r = 0; r < h && w > 0; r++) std::memcpy(row(r), v.data() + static_cast<size_t>(r) * w, static_cast<size_t>(w));
    }
    bytes samples() {
        bytes v;
        for (int r = 0; r < h; r++) v.insert(v.end(), row(r), row(r) + w);
        return v;
    }
    // True when every byte outside the samples still holds the guard.
    bool guards_intact() {
        bytes copy = buf;
        for (int r = 0; r < h; r++) std::memset(copy.data() + margin + static_cast<size_t>(r) * stride, guard, static_cast<size_t>(w));
        return std::all_of(copy.begin(), copy.end(), [](uint8_t b) { return b == guard; });
    }
};

bytes noise(std::mt19937& rng, size_t n) {
    bytes v(n);
    const bool extremes = rng() % 3 == 0;  // only 0 and 255 drive the sums to their limits
    for (auto& b : v) b = static_cast<uint8_t>(extremes ? (rng() & 1) * 255 : rng());
    return v;
}

class Api : public ::testing::Test {
protected:
    void TearDown() override { simd_cap(simd_best()); }
    std::mt19937 rng{test_seed()};
};

// Planes stored top-down (positive height) and bottom-up (negative height:
// the same rows given from the last one, with the same result).
void flip_rows(bytes& v, int w, int h) {
    for (int r = 0; r < h / 2; r++)
        std::swap_ranges(v.begin() + static_cast<long>(r) * w, v.begin() + static_cast<long>(r + 1) * w,
                         v.begin() + static_cast<long>(h - 1 - r) * w);
}

TEST_F(Api, DecimatePlaneMatchesModel) {
    for (simd level : levels()) {
        simd_cap(level);
        for (int w : {1, 2, 3, 15, 16, 17, 31, 32, 33, 63, 100, 360, 961})
            for (int h : {1, 2, 3, 4, 5, 6, 7, 13, 14, 26, 27, 40, 99})
                for (int mode : {0, 1})
                    for (bool up : {false, true}) {
                        const int pad = static_cast<int>(rng() % 9);
                        const bytes in = noise(rng, static_cast<size_t>(w) * h);
                        bytes stored = in;
                        if (up) flip_rows(stored, w, h);
                        plane src(w, h, pad), dst(w, (h + 1) / 2, static_cast<int>(rng() % 9));
                        src.fill(stored);
                        ASSERT_EQ(chromdn_decimate_plane(src.data(), src.stride, dst.data(), dst.stride, w,
                                                         up ? -h : h, mode),
                                  0);
                        ASSERT_EQ(dst.samples(), model::decimate_plane(in.data(), w, h, mode))
                            << w << " x " << h << " mode " << mode << (up ? " bottom-up " : " ") << simd_name(level)
                            << " seed " << test_seed();
                        ASSERT_TRUE(dst.guards_intact()) << "wrote outside the plane, " << w << " x " << h;
                        ASSERT_EQ(src.samples(), stored) << "changed its source";
                    }
    }
}

// Packed rows go through in strips of chroma columns: widths on both sides
// of a strip's edge, odd ones (a padded last group), heights below and past
// the ring of rows, odd ones (an extra last chroma row), and bottom-up.
TEST_F(Api, UyvyToI420MatchesModel) {
    for (simd level : levels()) {
        simd_cap(level);
        for (int w : {0, 1, 2, 3, 4, 5, 30, 32, 33, 34, 62, 65, 66, 510, 511, 512, 513, 514, 1026, 1919, 1920})
            for (int h : {0, 1, 2, 3, 5, 12, 25, 64, 65, 130})
                for (int mode : {0, 1}) {
                    if (static_cast<long>(w) * h > 1920 * 65) continue;
                    const bool up = rng() % 2 == 0;
                    const int groups = (w + 1) / 2, cw = groups;
                    bytes packed = noise(rng, 4 * static_cast<size_t>(groups) * h);
                    const model::planes p = model::unpack_rows(packed.data(), w, h);
                    if (up) flip_rows(packed, 4 * groups, h);
                    plane src(4 * groups, h, 4 * static_cast<int>(rng() % 5)), y(w, h, static_cast<int>(rng() % 7));
                    plane u(cw, (h + 1) / 2, static_cast<int>(rng() % 7)), v(cw, (h + 1) / 2, static_cast<int>(rng() % 7));
                    src.fill(packed);
                    ASSERT_EQ(chromdn_uyvy_to_i420(src.data(), src.stride, y.data(), y.stride, u.data(), u.stride,
                                                   v.data(), v.stride, w, up ? -h : h, mode),
                              0);
                    const std::string what = std::to_string(w) + " x " + std::to_string(h) + " mode " +
                                             std::to_string(mode) + (up ? " bottom-up " : " ") + simd_name(level) +
                                             " seed " + std::to_string(test_seed());
                    ASSERT_EQ(y.samples(), p.y) << what;
                    ASSERT_EQ(u.samples(), model::decimate_plane(p.cb.data(), cw, h, mode)) << what;
                    ASSERT_EQ(v.samples(), model::decimate_plane(p.cr.data(), cw, h, mode)) << what;
                    ASSERT_TRUE(y.guards_intact() && u.guards_intact() && v.guards_intact()) << what;
                }
    }
}

TEST_F(Api, I422ToI420MatchesModel) {
    for (simd level : levels()) {
        simd_cap(level);
        for (int w : {1, 2, 7, 64, 65, 721})
            for (int h : {1, 2, 3, 6, 15, 48})
                for (int mode : {0, 1})
                    for (bool up : {false, true}) {
                        const int cw = (w + 1) / 2;
                        const bytes luma = noise(rng, static_cast<size_t>(w) * h);
                        const bytes cb = noise(rng, static_cast<size_t>(cw) * h), cr = noise(rng, static_cast<size_t>(cw) * h);
                        plane sy(w, h, 3), su(cw, h, 5), sv(cw, h, 1), y(w, h, 2), u(cw, (h + 1) / 2, 0),
                            v(cw, (h + 1) / 2, 9);
                        bytes fy = luma, fu = cb, fv = cr;
                        if (up) flip_rows(fy, w, h), flip_rows(fu, cw, h), flip_rows(fv, cw, h);
                        sy.fill(fy);
                        su.fill(fu);
                        sv.fill(fv);
                        ASSERT_EQ(chromdn_i422_to_i420(sy.data(), sy.stride, su.data(), su.stride, sv.data(),
                                                       sv.stride, y.data(), y.stride, u.data(), u.stride, v.data(),
                                                       v.stride, w, up ? -h : h, mode),
                                  0);
                        const std::string what = std::to_string(w) + " x " + std::to_string(h) +
                                                 (up ? " bottom-up " : " ") + simd_name(level);
                        ASSERT_EQ(y.samples(), luma) << what;
                        ASSERT_EQ(u.samples(), model::decimate_plane(cb.data(), cw, h, mode)) << what;
                        ASSERT_EQ(v.samples(), model::decimate_plane(cr.data(), cw, h, mode)) << what;
                        ASSERT_TRUE(y.guards_intact() && u.guards_intact() && v.guards_intact()) << what;
                    }
    }
}

// Each refusal once: its code, its text, and nothing written.
TEST_F(Api, RefusesBadArguments) {
    bytes src(64 * 64, 7), out(64 * 64, guard);
    uint8_t* d = out.data();
    const uint8_t* s = src.data();
    struct refusal {
        const char* what;
        int got, want;
    };
    const refusal cases[] = {
        {"null source", chromdn_decimate_plane(nullptr, 8, d, 8, 8, 8, 0), CHROMDN_ENULL},
        {"null chroma output", chromdn_uyvy_to_i420(s, 16, d, 8, nullptr, 4, d, 4, 8, 8, 0), CHROMDN_ENULL},
        {"null planar source", chromdn_i422_to_i420(s, 8, nullptr, 4, s, 4, d, 8, d, 4, d, 4, 8, 8, 0), CHROMDN_ENULL},
        {"negative width", chromdn_decimate_plane(s, 8, d, 8, -1, 8, 0), CHROMDN_ENEGATIVE},
        {"negative planar width", chromdn_i422_to_i420(s, 8, s, 4, s, 4, d, 8, d, 4, d, 4, -8, 2, 0), CHROMDN_ENEGATIVE},
        {"negative packed width", chromdn_uyvy_to_i420(s, 16, d, 8, d, 4, d, 4, -2, 8, 0), CHROMDN_ENEGATIVE},
        {"source stride short of a row", chromdn_decimate_plane(s, 7, d, 8, 8, 8, 0), CHROMDN_ESTRIDE},
        {"negative stride", chromdn_decimate_plane(s, -8, d, 8, 8, 8, 0), CHROMDN_ESTRIDE},
        {"packed stride short of 2 bytes a sample", chromdn_uyvy_to_i420(s, 15, d, 8, d, 4, d, 4, 8, 8, 0),
         CHROMDN_ESTRIDE},
        {"chroma stride short", chromdn_uyvy_to_i420(s, 16, d, 8, d, 3, d, 4, 8, 8, 0), CHROMDN_ESTRIDE},
        {"too wide", chromdn_decimate_plane(s, 16385, d, 16385, 16385, 2, 0), CHROMDN_ETOOLARGE},
        {"too tall", chromdn_uyvy_to_i420(s, 16, d, 8, d, 4, d, 4, 8, 16385, 0), CHROMDN_ETOOLARGE},
        {"too tall bottom-up", chromdn_decimate_plane(s, 8, d, 8, 8, -16385, 0), CHROMDN_ETOOLARGE},
        {"odd packed width, stride short of its padded group", chromdn_uyvy_to_i420(s, 14, d, 7, d, 4, d, 4, 7, 8, 0),
         CHROMDN_ESTRIDE},
        {"odd planar width, chroma stride short of ceil(w/2)",
         chromdn_i422_to_i420(s, 7, s, 3, s, 4, d, 7, d, 4, d, 4, 7, 8, 0), CHROMDN_ESTRIDE},
        {"odd packed width, output chroma stride short of ceil(w/2)",
         chromdn_uyvy_to_i420(s, 16, d, 7, d, 4, d, 3, 7, 8, 0), CHROMDN_ESTRIDE},
    };
    for (const refusal& c : cases) {
        EXPECT_EQ(c.got, c.want) << c.what;
        EXPECT_STRNE(chromdn_error_text(c.got), chromdn_error_text(CHROMDN_OK)) << c.what;
    }
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == guard; })) << "a refused call wrote";
    EXPECT_EQ(chromdn_decimate_plane(s, 0, d, 0, 0, 5, 1), 0) << "an empty plane is no error";
}

TEST_F(Api, TellsItsLevelAndVersion) {
#if defined(CHROMDN_SIMD_NEON)
    EXPECT_EQ(simd_best(), simd::neon) << "a 64-bit ARM build runs NEON";
#endif
    for (simd level : levels()) {
        simd_cap(level);
        EXPECT_STREQ(chromdn_kernel_level(), simd_name(level));
    }
    EXPECT_EQ(std::string(chromdn_version()), std::to_string(CHROMDN_VERSION_MAJOR) + "." +
                                                  std::to_string(CHROMDN_VERSION_MINOR) + "." +
                                                  std::to_string(CHROMDN_VERSION_PATCH));
    EXPECT_EQ(chromdn_version_number(), static_cast<unsigned>(CHROMDN_VERSION));
    // Versions compare as numbers, part by part.
    EXPECT_LT(CHROMDN_VERSION_CHECK(1, 0, 9), CHROMDN_VERSION_CHECK(1, 1, 0));
    EXPECT_LT(CHROMDN_VERSION_CHECK(1, 9, 255), CHROMDN_VERSION_CHECK(2, 0, 0));
}

// Every function with its planes against inaccessible pages, tight strides,
// on every level: widths 1-80, heights 1-40, both modes, bottom-up too. A
// read or write one byte outside a plane faults.
TEST_F(Api, StaysInsideItsPlanesOnEveryLevel) {
    libcheck::regions g(4 * 41 * 40 + 64);
    ASSERT_TRUE(g.src0.ok() && g.src1.ok() && g.src2.ok() && g.dst0.ok() && g.dst1.ok() && g.dst2.ok());
    const auto byte = [this](size_t) { return static_cast<uint8_t>(rng()); };
    for (simd level : levels()) {
        simd_cap(level);
        for (int w = 1; w <= 80; w++)
            for (int h = 1; h <= 40; h++)
                for (int mode : {0, 1}) {
                    const libcheck::shape s{w, h, mode, 0, 0, (w + h) % 3 == 0, (w + h + mode) % 2 == 0};
                    const std::string fault = libcheck::check(g, s, byte);
                    ASSERT_EQ(fault, "") << w << " x " << h << " mode " << mode << (s.up ? " bottom-up " : " ")
                                         << (s.at_end ? "against the page after " : "against the page before ")
                                         << simd_name(level);
                }
    }
}

}  // namespace
