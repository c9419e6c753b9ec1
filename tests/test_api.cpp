// SPDX-License-Identifier: BSD-2-Clause
// The public library functions against the plain model: padded strides,
// guard bytes around every plane, both modes, every kernel level.
#include <chromdn.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "format_model.h"
#include "levels.h"
#include "library_check.h"
#include "model.h"

#include <pthread.h>
#include <sys/mman.h>

namespace {

using model::bytes;

// Samples may hold this value too. That does no harm, because plane::guards_intact() blanks the
// sample area before it looks for changed bytes.
constexpr uint8_t guard = 0xa5;
constexpr size_t margin = 64;

// A plane of w x h samples, rows `stride` bytes apart, inside a buffer
// with `margin` guard bytes before and after; the padding is guarded too.
struct plane {
    // The stride counts bytes, and a sample here is one byte. Planes of packed rows are therefore
    // built with their width in bytes, four for each group of two samples.
    int w, h, stride;
    bytes buf;
    // For example, plane(3, 2, 1) has a stride of 4 and a buffer of 64 + 8 + 64 = 136 bytes. A
    // height of 0 or less adds no rows, so a negative one cannot turn into a huge size_t, and
    // data() still points between two margins. The buffer's size reads `stride`, so `stride` must
    // stay declared ahead of `buf`.
    plane(int width, int height, int pad)
        : w(width), h(height), stride(width + pad), buf(2 * margin + static_cast<size_t>(stride) * (height > 0 ? height : 0), guard) {}
    uint8_t* data() { return buf.data() + margin; }
    // The row is widened to size_t before it is multiplied, so the offset is not computed in int.
    // Rows count in storage order; which one is the top of the picture depends on the sign of the
    // height passed to the library.
    uint8_t* row(int r) { return data() + static_cast<size_t>(r) * stride; }
    void fill(const bytes& v) {  // v holds w*h samples, row after row
        // The test on w keeps memcpy from being handed the pointer of an empty vector, which may
        // be null and is not allowed even for zero bytes.
        for (int r = 0; r < h && w > 0; r++) std::memcpy(row(r), v.data() + static_cast<size_t>(r) * w, static_cast<size_t>(w));
    }
    // Drops the padding and returns the rows packed tight, the layout in which the model returns
    // its planes, so the two compare with ==.
    bytes samples() {
        bytes v;
        for (int r = 0; r < h; r++) v.insert(v.end(), row(r), row(r) + w);
        return v;
    }
    // True when every byte outside the samples still holds the guard.
    bool guards_intact() {
        // Works on a copy so that the samples survive the check. Overwriting them with the guard
        // leaves one uniform buffer if nothing else was touched, and a single scan then covers
        // both margins and the padding of each row.
        bytes copy = buf;
        for (int r = 0; r < h; r++) std::memset(copy.data() + margin + static_cast<size_t>(r) * stride, guard, static_cast<size_t>(w));
        return std::all_of(copy.begin(), copy.end(), [](uint8_t b) { return b == guard; });
    }
};

bytes noise(std::mt19937& rng, size_t n) {
    bytes v(n);
    // Drawn once per buffer, so about one buffer in three consists of nothing but the two
    // extremes, while the others use the full range of a byte.
    const bool extremes = rng() % 3 == 0;  // only 0 and 255 drive the sums to their limits
    for (auto& b : v) b = static_cast<uint8_t>(extremes ? (rng() & 1) * 255 : rng());
    return v;
}

// Googletest builds a new fixture for each test, so each one starts its random sequence from the
// seed, whatever ran before it. The failure messages that print the seed rely on this to be
// repeatable.
class Api : public ::testing::Test {
protected:
    // The level set by simd_cap() outlasts the test body. An ASSERT that fails inside a loop over
    // levels returns at once, and this still runs, so the next test does not inherit a lowered
    // level.
    void TearDown() override { simd_cap(simd_best()); }
    std::mt19937 rng{test_seed()};
};

// Planes stored top-down (positive height) and bottom-up (negative height:
// the same rows given from the last one, with the same result).
void flip_rows(bytes& v, int w, int h) {
    // Swaps row r with row h-1-r. With h = 5 it swaps 0 with 4 and 1 with 3, and the middle row
    // stays; with h of 0 or 1 nothing moves. The rows must be tight, w bytes each, so flip before
    // copying into a padded plane.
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
                        // Source and result draw their paddings separately, 0 to 8 bytes each, so
                        // the strides usually differ and tight rows occur as well.
                        const int pad = static_cast<int>(rng() % 9);
                        const bytes in = noise(rng, static_cast<size_t>(w) * h);
                        // `in` keeps the picture in top-down order for the model, while `stored`
                        // is what lies in memory. Flipping the memory and negating the height
                        // cancel out, so the expected result is computed from `in` in both
                        // directions.
                        bytes stored = in;
                        if (up) flip_rows(stored, w, h);
                        // The result has half the rows, rounded up: 5 source rows give 3, and a
                        // single row still gives 1.
                        plane src(w, h, pad), dst(w, (h + 1) / 2, static_cast<int>(rng() % 9));
                        src.fill(stored);
                        ASSERT_EQ(chromdn_decimate_plane(src.data(), src.stride, dst.data(), dst.stride, w,
                                                         up ? -h : h, mode),
                                  0);
                        // The result is top-down even for a bottom-up source, so it is not flipped
                        // back before the comparison.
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
        for (int w : {0, 1, 2, 3, 4, 5, 30, 32, 33, 34, 62, 65, 66, 510, 511, 512, 513, 514, 1026, 1919, 1920, 2049, 2051, 4100})
            for (int h : {0, 1, 2, 3, 5, 12, 25, 64, 65, 130})
                for (int mode : {0, 1}) {
                    // Limits the run time by leaving out large areas. 1920 x 65 is just allowed
                    // and 4100 x 25 (102500 samples) runs, while 4100 x 64 is skipped.
                    if (static_cast<long>(w) * h > 1920 * 65) continue;
                    // The direction is drawn here instead of looped over, which halves the work;
                    // over the many sizes both directions come up.
                    const bool up = rng() % 2 == 0;
                    // A group is 4 bytes for two luma samples and one sample of each chroma plane.
                    // A width of 5 takes 3 groups, so 12 bytes a row and 3 chroma columns; the
                    // last group's second luma sample is padding.
                    const int groups = (w + 1) / 2, cw = groups;
                    bytes packed = noise(rng, 4 * static_cast<size_t>(groups) * h);
                    // Must run before the flip below: the model reads its rows top-down, and the
                    // expected planes are in picture order.
                    const model::planes p = model::unpack_rows(packed.data(), w, h);
                    if (up) flip_rows(packed, 4 * groups, h);
                    // The packed plane is built with its width in bytes. Its padding is a multiple
                    // of 4, from 0 to 16, so each row starts on a group boundary relative to the
                    // first; the result planes take any padding from 0 to 6.
                    plane src(4 * groups, h, 4 * static_cast<int>(rng() % 5)), y(w, h, static_cast<int>(rng() % 7));
                    plane u(cw, (h + 1) / 2, static_cast<int>(rng() % 7)), v(cw, (h + 1) / 2, static_cast<int>(rng() % 7));
                    src.fill(packed);
                    // A width or height of 0 is among the sizes and must return 0 as well; the
                    // comparisons below then see empty planes, and the guard check covers
                    // everything that is left.
                    ASSERT_EQ(chromdn_uyvy_to_i420(src.data(), src.stride, y.data(), y.stride, u.data(), u.stride,
                                                   v.data(), v.stride, w, up ? -h : h, mode),
                              0);
                    const std::string what = std::to_string(w) + " x " + std::to_string(h) + " mode " +
                                             std::to_string(mode) + (up ? " bottom-up " : " ") + simd_name(level) +
                                             " seed " + std::to_string(test_seed());
                    ASSERT_EQ(y.samples(), p.y) << what;
                    // The chroma of the unpacked picture still has h rows, so the expected planes
                    // are those of the single-plane model run on cw columns.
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
                        // The paddings differ from plane to plane, so a stride taken from the
                        // wrong plane puts rows in the wrong place and shows up in the comparison
                        // or in the guards.
                        plane sy(w, h, 3), su(cw, h, 5), sv(cw, h, 1), y(w, h, 2), u(cw, (h + 1) / 2, 0),
                            v(cw, (h + 1) / 2, 9);
                        bytes fy = luma, fu = cb, fv = cr;
                        // Each plane is flipped with its own width: chroma rows are cw bytes long,
                        // and using w would cut them at the wrong places.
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
                        // Luma has to come through unchanged, in top-down order whichever way the
                        // source was stored.
                        ASSERT_EQ(y.samples(), luma) << what;
                        ASSERT_EQ(u.samples(), model::decimate_plane(cb.data(), cw, h, mode)) << what;
                        ASSERT_EQ(v.samples(), model::decimate_plane(cr.data(), cw, h, mode)) << what;
                        ASSERT_TRUE(y.guards_intact() && u.guards_intact() && v.guards_intact()) << what;
                    }
    }
}

// Each refusal once: its code, its text, and nothing written.
TEST_F(Api, RefusesBadArguments) {
    // The result buffer starts out as guard bytes and is shared by all the calls, so one scan at
    // the end proves that none of them wrote.
    bytes src(64 * 64, 7), out(64 * 64, guard);
    uint8_t* d = out.data();
    const uint8_t* s = src.data();
    struct refusal {
        const char* what;
        int got, want;
    };
    // The calls run while this array is initialised, before the first check. The arguments other
    // than the one under test are kept valid: "too wide" passes strides of 16385 along with that
    // width, so that the stride is not what gets refused. For packed rows the stride must cover
    // whole groups: 7 samples need 16 bytes, and 14 is refused.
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
        // Each refusal must have a text of its own kind, at least one that differs from the text
        // for success.
        EXPECT_STRNE(chromdn_error_text(c.got), chromdn_error_text(CHROMDN_OK)) << c.what;
    }
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == guard; })) << "a refused call wrote";
    // With a width of 0 a row needs no bytes, so even a stride of 0 is long enough.
    EXPECT_EQ(chromdn_decimate_plane(s, 0, d, 0, 0, 5, 1), 0) << "an empty plane is no error";
}

// The limits of an int in every size, band, plane, mode and format of
// every entry point: each refused with its code and nothing written. Each
// value is checked before any arithmetic is done on it, which the
// sanitizer build holds to (it aborts on a signed overflow): a height of
// INT_MAX once overflowed in (h + 1) / 2 before it was checked. Strides
// that large are taken (TakesStridesAsLargeAsAnInt); negative ones are
// refused.
TEST_F(Api, RefusesTheLimitsOfAnInt) {
    bytes src(64 * 64, 7), out(64 * 64, guard);
    uint8_t* d = out.data();
    uint8_t* s = src.data();
    // Fills in all three planes, 1024 bytes apart, whatever the format. With a stride of 64, 8
    // rows take 512 bytes, so the planes of a valid picture do not overlap inside the 4096-byte
    // buffers.
    const auto pic = [](int format, int w, int h, uint8_t* at, int stride) {
        return chromdn_picture{format, w, h, {at, at + 1024, at + 2048}, {stride, stride, stride}};
    };
    const auto convert = [](chromdn_picture in, chromdn_picture to, int mode = 0) { return chromdn_convert(&in, &to, mode); };
    const auto band = [](chromdn_picture in, chromdn_picture to, int mode, int first, int count) {
        return chromdn_convert_rows(&in, &to, mode, first, count);
    };
    // 46341 * 46341 is past INT_MAX.
    for (const int v : {INT_MAX, INT_MAX - 1, -INT_MAX, INT_MIN + 1, INT_MIN, 46341, 1 << 30, -(1 << 30)}) {
        // A negative width has a code of its own, but a negative height means bottom-up. A height
        // is thus refused for its magnitude, with the same code for both signs.
        const int wide = v < 0 ? CHROMDN_ENEGATIVE : CHROMDN_ETOOLARGE, tall = CHROMDN_ETOOLARGE;
        // -1 is no valid size, so finding both still at -1 after the plane_size calls shows that a
        // refused call left its outputs alone.
        int row_bytes = -1, rows = -1;
        struct call {
            const char* what;
            int got, want;
        };
        // The order of the library's checks matters in some rows. With a source height of v and a
        // result height of 8, the heights also disagree, yet the size limit has to be what is
        // reported; the same holds the other way round. The band entries use pictures of 8 rows,
        // which have 4 output rows, so each value of v is out of range for them as a first row or
        // a count.
        const call calls[] = {
            {"convert, width", convert(pic(CHROMDN_UYVY, v, 8, s, 64), pic(CHROMDN_I420, v, 8, d, 64)), wide},
            {"convert, height", convert(pic(CHROMDN_UYVY, 8, v, s, 64), pic(CHROMDN_I420, 8, v, d, 64)), tall},
            {"convert, source height", convert(pic(CHROMDN_I422_10, 8, v, s, 64), pic(CHROMDN_P010, 8, 8, d, 64)), tall},
            {"convert, result height", convert(pic(CHROMDN_NV16, 8, 8, s, 64), pic(CHROMDN_NV12, 8, v, d, 64)), tall},
            {"convert_rows, height", band(pic(CHROMDN_UYVY, 8, v, s, 64), pic(CHROMDN_I420, 8, v, d, 64), 0, 0, 1), tall},
            {"convert_rows, first row", band(pic(CHROMDN_UYVY, 8, 8, s, 64), pic(CHROMDN_I420, 8, 8, d, 64), 1, v, 1),
             CHROMDN_EROWS},
            {"convert_rows, row count", band(pic(CHROMDN_UYVY, 8, 8, s, 64), pic(CHROMDN_I420, 8, 8, d, 64), 1, 1, v),
             CHROMDN_EROWS},
            {"convert, mode", convert(pic(CHROMDN_UYVY, 8, 8, s, 64), pic(CHROMDN_I420, 8, 8, d, 64), v), CHROMDN_EMODE},
            {"convert, format", convert(pic(v, 8, 8, s, 64), pic(CHROMDN_I420, 8, 8, d, 64)), CHROMDN_EFORMAT},
            {"uyvy_to_i420, width", chromdn_uyvy_to_i420(s, 64, d, 8, d, 4, d, 4, v, 8, 0), wide},
            {"uyvy_to_i420, height", chromdn_uyvy_to_i420(s, 64, d, 8, d, 4, d, 4, 8, v, 1), tall},
            {"uyvy_to_i420_rows, first row", chromdn_uyvy_to_i420_rows(s, 64, d, 8, d, 4, d, 4, 8, -8, 0, v, 1),
             CHROMDN_EROWS},
            {"uyvy_to_i420_rows, row count", chromdn_uyvy_to_i420_rows(s, 64, d, 8, d, 4, d, 4, 8, 8, 0, 3, v),
             CHROMDN_EROWS},
            {"i422_to_i420, width", chromdn_i422_to_i420(s, 8, s, 4, s, 4, d, 8, d, 4, d, 4, v, 8, 0), wide},
            {"i422_to_i420, height", chromdn_i422_to_i420(s, 8, s, 4, s, 4, d, 8, d, 4, d, 4, 8, v, 0), tall},
            {"i422_to_i420_rows, first row", chromdn_i422_to_i420_rows(s, 8, s, 4, s, 4, d, 8, d, 4, d, 4, 8, 8, 1, v, 0),
             CHROMDN_EROWS},
            {"i422_to_i420_rows, row count", chromdn_i422_to_i420_rows(s, 8, s, 4, s, 4, d, 8, d, 4, d, 4, 8, 8, 0, 0, v),
             CHROMDN_EROWS},
            {"decimate_plane, width", chromdn_decimate_plane(s, 64, d, 64, v, 8, 0), wide},
            {"decimate_plane, height", chromdn_decimate_plane(s, 64, d, 64, 8, v, 1), tall},
            {"decimate_plane_rows, first row", chromdn_decimate_plane_rows(s, 8, d, 8, 8, 8, 0, v, 0), CHROMDN_EROWS},
            {"decimate_plane_rows, row count", chromdn_decimate_plane_rows(s, 8, d, 8, 8, -8, 1, 2, v), CHROMDN_EROWS},
            {"plane_size, width", chromdn_plane_size(CHROMDN_V210, v, 8, 0, &row_bytes, &rows), wide},
            {"plane_size, height", chromdn_plane_size(CHROMDN_P010, 8, v, 1, &row_bytes, &rows), tall},
            {"plane_size, plane", chromdn_plane_size(CHROMDN_I420, 8, 8, v, &row_bytes, &rows), CHROMDN_EPLANE},
            {"plane_size, format", chromdn_plane_size(v, 8, 8, 0, &row_bytes, &rows), CHROMDN_EFORMAT},
        };
        for (const call& c : calls) EXPECT_EQ(c.got, c.want) << c.what << ", " << v;
        EXPECT_TRUE(row_bytes == -1 && rows == -1) << "a refused plane_size wrote, " << v;
        // Only negative strides belong here, since large positive ones are valid and have their
        // own test. Each call puts the bad stride on one side or one plane, so the check has to
        // look at all of them.
        if (v < 0) {
            EXPECT_EQ(convert(pic(CHROMDN_UYVY, 8, 8, s, v), pic(CHROMDN_I420, 8, 8, d, 64)), CHROMDN_ESTRIDE) << v;
            EXPECT_EQ(convert(pic(CHROMDN_I422_16, 8, 8, s, 64), pic(CHROMDN_I420_16, 8, 8, d, v)), CHROMDN_ESTRIDE) << v;
            EXPECT_EQ(chromdn_uyvy_to_i420(s, v, d, 8, d, 4, d, 4, 8, 8, 0), CHROMDN_ESTRIDE) << v;
            EXPECT_EQ(chromdn_i422_to_i420(s, 8, s, 4, s, 4, d, 8, d, v, d, 4, 8, 8, 0), CHROMDN_ESTRIDE) << v;
            EXPECT_EQ(chromdn_decimate_plane(s, 8, d, v, 8, 8, 0), CHROMDN_ESTRIDE) << v;
        }
    }
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == guard; })) << "a refused call wrote";
}

// Strides as large as an int holds (2^30, INT_MAX and, for words, INT_MAX -
// 1) are taken, top-down and bottom-up: the rows are found where they lie,
// offsets of several GiB computed without overflow, and the result is that
// of the same planes stored tight. The planes of a picture share its rows
// (each a slice of them), in address space reserved but never filled.
TEST_F(Api, TakesStridesAsLargeAsAnInt) {
    constexpr int w = 40, h = 3, cw = w / 2;
    // Three rows at the largest stride put the last one 2 * INT_MAX bytes in. The 4096 bytes after
    // that hold the row's three slices, which end before byte 384.
    constexpr size_t span = 2 * size_t{INT_MAX} + 4096;
    // Only the pages that are touched take memory, and those are just the few that hold the rows,
    // so reserving over 4 GiB for each side is affordable.
    void* const in_area = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    void* const out_area = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (in_area == MAP_FAILED || out_area == MAP_FAILED) GTEST_SKIP() << "no room for 8 GiB of address space";
    auto* const in_base = static_cast<uint8_t*>(in_area);
    auto* const out_base = static_cast<uint8_t*>(out_area);
    // For two-byte samples the largest stride is INT_MAX - 1, because an odd stride would put
    // every other row on an odd address.
    for (const int bytes_per : {1, 2})
        for (const int stride : {1 << 30, bytes_per == 1 ? INT_MAX : INT_MAX - 1})
            for (const int height : {h, -h}) {
                const int sin = CHROMDN_I422, sout = CHROMDN_I420;
                const int fin = bytes_per == 1 ? sin : CHROMDN_I422_10, fout = bytes_per == 1 ? sout : CHROMDN_I420_10;
                // Bytes in a luma row and in a chroma row: 40 and 20 for byte samples, 80 and 40
                // for words.
                const size_t yb = static_cast<size_t>(w) * bytes_per, cb = static_cast<size_t>(cw) * bytes_per;
                // Held as words so that the tight planes are aligned for the two-byte formats. The
                // 240 words are 480 bytes, exactly a 4:2:2 picture of words: 80 * 3 for luma and
                // twice 40 * 3 for chroma. Byte samples use half of it.
                std::vector<uint16_t> tight_in(static_cast<size_t>(w) * h * 2), tight_out(static_cast<size_t>(w) * h * 2);
                uint8_t* const t = reinterpret_cast<uint8_t*>(tight_in.data());
                // For words each byte stays below 4, so the largest sample is 0x0303 = 771, which
                // fits in 10 bits in either byte order.
                for (size_t i = 0; i < tight_in.size() * 2; i++) t[i] = static_cast<uint8_t>(rng() % (bytes_per == 1 ? 256 : 4));
                const chromdn_picture tin{fin, w, height, {t, t + yb * h, t + yb * h + cb * h},
                                          {static_cast<int>(yb), static_cast<int>(cb), static_cast<int>(cb)}};
                uint8_t* const o = reinterpret_cast<uint8_t*>(tight_out.data());
                // The result is always given top-down. Its chroma planes have 2 rows, the 3 source
                // rows halved and rounded up, hence the offset of cb * 2 between them.
                const chromdn_picture tout{fout, w, h, {o, o + yb * h, o + yb * h + cb * 2},
                                           {static_cast<int>(yb), static_cast<int>(cb), static_cast<int>(cb)}};
                // The tight result serves as the reference, so this test shows that the stride
                // does not change the outcome; the comparison with the model is made by other
                // tests.
                ASSERT_EQ(chromdn_convert(&tin, &tout, CHROMDN_MODE_FRAME), 0);
                // The same planes, each row `stride` bytes from the one before.
                const auto at = [](uint8_t* base, size_t row, int stride_of, size_t slice) {
                    // The multiplication has to be done in size_t: row 2 at a stride of INT_MAX is
                    // past what an int can hold.
                    return base + row * static_cast<size_t>(stride_of) + slice;
                };
                // Rows are copied in storage order with no flip. Both source pictures carry the
                // same signed height, so they describe the same picture either way. Slices lie 128
                // bytes apart, more than the 80 bytes of the longest row, so the planes do not
                // overlap.
                for (int p = 0; p < 3; p++)
                    for (size_t r = 0; r < h; r++)
                        std::memcpy(at(in_base, r, stride, 128 * p), static_cast<uint8_t*>(tin.data[p]) + r * tin.stride[p],
                                    p ? cb : yb);
                const chromdn_picture big_in{fin, w, height, {in_base, in_base + 128, in_base + 256}, {stride, stride, stride}};
                const chromdn_picture big_out{fout, w, h, {out_base, out_base + 128, out_base + 256}, {stride, stride, stride}};
                ASSERT_EQ(chromdn_convert(&big_in, &big_out, CHROMDN_MODE_FRAME), 0) << stride;
                // Only the rows the result has are compared: three of luma and two of each chroma
                // plane.
                for (int p = 0; p < 3; p++)
                    for (size_t r = 0; r < (p ? 2u : size_t{h}); r++)
                        ASSERT_EQ(std::memcmp(at(out_base, r, stride, 128 * p),
                                              static_cast<uint8_t*>(tout.data[p]) + r * tout.stride[p], p ? cb : yb), 0)
                            << "stride " << stride << " height " << height << " plane " << p << " row " << r;
            }
    munmap(in_area, span);
    munmap(out_area, span);
}

TEST_F(Api, TellsItsLevelAndVersion) {
#if defined(CHROMDN_SIMD_NEON)
    EXPECT_EQ(simd_best(), simd::neon) << "a 64-bit ARM build runs NEON";
#endif
    // The name the library reports has to follow the cap; otherwise the tests that loop over
    // levels could run the same kernels several times without anyone noticing.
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
    // A last part as large as 255 must not carry over and make 1.9 reach 2.0.
    EXPECT_LT(CHROMDN_VERSION_CHECK(1, 9, 255), CHROMDN_VERSION_CHECK(2, 0, 0));
}

// Every function with its planes against inaccessible pages, tight strides,
// on every level: widths 1-80, heights 1-40, both modes, bottom-up too. A
// read or write one byte outside a plane faults.
TEST_F(Api, StaysInsideItsPlanesOnEveryLevel) {
    // Sized for the largest plane below: packed rows 80 samples wide take 40 groups of 4 bytes,
    // and 40 such rows need 6400 bytes. The size given is 6624.
    libcheck::regions g(4 * 41 * 40 + 64);
    ASSERT_TRUE(g.src0.ok() && g.src1.ok() && g.src2.ok() && g.dst0.ok() && g.dst1.ok() && g.dst2.ok());
    // The checker asks for its source bytes one index at a time; the index is ignored here because
    // any random byte will do.
    const auto byte = [this](size_t) { return static_cast<uint8_t>(rng()); };
    for (simd level : levels()) {
        simd_cap(level);
        for (int w = 1; w <= 80; w++)
            for (int h = 1; h <= 40; h++)
                for (int mode : {0, 1}) {
                    // The two flags are worked out from the size and mode instead of looped over,
                    // which keeps the run at 6400 shapes a level. The last one changes with the
                    // mode, so each size is tried with both of its values: for 5 x 4 it is false
                    // in mode 0 and true in mode 1.
                    const libcheck::shape s{w, h, mode, 0, 0, (w + h) % 3 == 0, (w + h + mode) % 2 == 0};
                    // An empty string means the checker found nothing wrong; otherwise the text
                    // says what failed.
                    const std::string fault = libcheck::check(g, s, byte);
                    ASSERT_EQ(fault, "") << w << " x " << h << " mode " << mode << (s.up ? " bottom-up " : " ")
                                         << (s.at_end ? "against the page after " : "against the page before ")
                                         << simd_name(level);
                }
    }
}

}  // namespace

namespace {

// One picture in all three forms, and the outputs of one call on it: the
// functions' whole-picture results, or a band's into guard-filled planes.
struct picture {
    // `h` is the plain row count, used for sizes; the signed height that the library takes comes
    // from height().
    int w, h, mode;
    bool up;
    // `cw` is the number of chroma columns and also of packed groups in a row. `rows` counts
    // output chroma rows, the unit in which bands are given: a picture 7 rows high has 4.
    int cw, rows;
    bytes packed, y, u, v;  // sources, stored as the call reads them
    picture(std::mt19937& rng, int width, int height, int m, bool bottom_up)
        : w(width), h(height), mode(m), up(bottom_up), cw((width + 1) / 2), rows((height + 1) / 2) {
        // The packed rows and the three planes are drawn independently, so the packed form is not
        // the planes interleaved. Compare a function's bands only with the same function's whole
        // result, not with another function's.
        packed = noise(rng, 4 * static_cast<size_t>(cw) * h);
        y = noise(rng, static_cast<size_t>(w) * h);
        u = noise(rng, static_cast<size_t>(cw) * h);
        v = noise(rng, static_cast<size_t>(cw) * h);
    }
    int height() const { return up ? -h : h; }
};

// The planes are tight and start out as guard bytes, so whatever a call leaves alone, such as luma
// and the second chroma plane for the single-plane function, keeps a known value and can be
// compared too.
struct outputs {
    bytes y, u, v;
    explicit outputs(const picture& p)
        : y(static_cast<size_t>(p.w) * p.h, guard), u(static_cast<size_t>(p.cw) * p.rows, guard),
          v(static_cast<size_t>(p.cw) * p.rows, guard) {}
    // Compares the guards along with the samples, which is how a write outside a band is noticed.
    bool operator==(const outputs& o) const { return y == o.y && u == o.u && v == o.v; }
};

// Function f (0 plane, 1 packed, 2 planar) on output rows first .. first+count-1.
int band(const picture& p, int f, int first, int count, outputs& o) {
    // The strides passed are the tight row lengths. The single-plane function runs on the `u`
    // plane, so its width is cw, not w. The library's code is returned for the caller to check.
    const int w = p.w, cw = p.cw;
    switch (f) {
    case 0:
        return chromdn_decimate_plane_rows(p.u.data(), cw, o.u.data(), cw, cw, p.height(), p.mode, first, count);
    case 1:
        return chromdn_uyvy_to_i420_rows(p.packed.data(), 4 * cw, o.y.data(), w, o.u.data(), cw, o.v.data(), cw, w,
                                         p.height(), p.mode, first, count);
    default:
        return chromdn_i422_to_i420_rows(p.y.data(), w, p.u.data(), cw, p.v.data(), cw, o.y.data(), w, o.u.data(),
                                         cw, o.v.data(), cw, w, p.height(), p.mode, first, count);
    }
}

outputs whole(const picture& p, int f) {
    outputs o(p);
    const int w = p.w, cw = p.cw;
    if (f == 0) {
        // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_EQ(chromdn_decimate_plane(p.u.data(), cw, o.u.data(), cw, cw, p.height(), p.mode), 0);
    } else if (f == 1) {
        EXPECT_EQ(chromdn_uyvy_to_i420(p.packed.data(), 4 * cw, o.y.data(), w, o.u.data(), cw, o.v.data(), cw, w,
                                       p.height(), p.mode),
                  0);
    } else {
        EXPECT_EQ(chromdn_i422_to_i420(p.y.data(), w, p.u.data(), cw, p.v.data(), cw, o.y.data(), w, o.u.data(), cw,
                                       o.v.data(), cw, w, p.height(), p.mode),
                  0);
    }
    return o;
}

// What a band must leave: the whole picture's rows of the band, guards elsewhere.
outputs band_of(const picture& p, int f, const outputs& all, int first, int count) {
    outputs o(p);
    const size_t w = static_cast<size_t>(p.w), cw = static_cast<size_t>(p.cw);
    // An output row covers two luma rows, and the last may cover only one. With h = 7, the band
    // first = 3, count = 1 covers luma rows 6 to 8, cut to 6 to 7. An empty band at first = 4
    // gives 7 to 7; without the limit its start would lie past the end of the plane.
    const size_t y0 = std::min<size_t>(2 * static_cast<size_t>(first), static_cast<size_t>(p.h));
    const size_t y1 = std::min<size_t>(2 * static_cast<size_t>(first + count), static_cast<size_t>(p.h));
    if (f != 0)
        std::copy(all.y.begin() + static_cast<long>(y0 * w), all.y.begin() + static_cast<long>(y1 * w),
                  o.y.begin() + static_cast<long>(y0 * w));
    // Chroma needs no such limit, since its planes have exactly `rows` rows and the callers keep
    // first + count within them.
    const long c0 = static_cast<long>(first * cw), c1 = static_cast<long>((first + count) * cw);
    std::copy(all.u.begin() + c0, all.u.begin() + c1, o.u.begin() + c0);
    if (f != 0) std::copy(all.v.begin() + c0, all.v.begin() + c1, o.v.begin() + c0);
    return o;
}

const char* function_name(int f) {
    return f == 0 ? "chromdn_decimate_plane_rows" : f == 1 ? "chromdn_uyvy_to_i420_rows" : "chromdn_i422_to_i420_rows";
}

}  // namespace

// Every band of a few small pictures, on every level: exactly the whole
// picture's rows of that band, and nothing written outside them.
TEST_F(Api, EveryBandOfSmallPicturesMatchesTheWholePicture) {
    const struct {
        int w, h;
    } sizes[] = {{1, 1}, {5, 2}, {3, 5}, {9, 14}, {33, 27}, {67, 19}, {2051, 13}};
    for (simd level : levels()) {
        simd_cap(level);
        for (const auto& sz : sizes)
            for (int mode : {0, 1})
                for (bool up : {false, true}) {
                    const picture p(rng, sz.w, sz.h, mode, up);
                    for (int f = 0; f < 3; f++) {
                        const outputs all = whole(p, f);
                        // `first` goes up to p.rows and `count` starts at 0, so empty bands are
                        // tried at each position, the end included. They must succeed and leave
                        // the outputs all guard. A picture of 7 output rows gives 36 bands.
                        for (int first = 0; first <= p.rows; first++)
                            for (int count = 0; first + count <= p.rows; count++) {
                                // Fresh guards for each band, so bytes written by an earlier band
                                // cannot hide a missing or stray write.
                                outputs got(p);
                                ASSERT_EQ(band(p, f, first, count, got), 0);
                                ASSERT_TRUE(got == band_of(p, f, all, first, count))
                                    << function_name(f) << " " << sz.w << " x " << sz.h << " mode " << mode
                                    << (up ? " bottom-up" : "") << " rows " << first << " + " << count << " "
                                    << simd_name(level);
                            }
                    }
                }
    }
}

// Large pictures cut into bands of random lengths, converted band after
// band, give the whole picture's bytes.
TEST_F(Api, RandomSplitsOfLargePicturesMatchTheWholePicture) {
    const struct {
        int w, h;
    } sizes[] = {{1920, 1080}, {720, 576}, {4097, 67}};
    for (const auto& sz : sizes)
        for (int mode : {0, 1}) {
            const picture p(rng, sz.w, sz.h, mode, rng() % 2 == 0);
            for (int f = 0; f < 3; f++) {
                const outputs all = whole(p, f);
                // One set of outputs collects all the bands. A band that wrote into rows already
                // finished, or left a gap, would make the final comparison fail.
                outputs got(p);
                std::string cuts;
                for (int first = 0; first < p.rows;) {
                    // At least 1 row, so that the loop ends, at most 40, and never more than are
                    // left.
                    const int count = std::min(p.rows - first, 1 + static_cast<int>(rng() % 40));
                    ASSERT_EQ(band(p, f, first, count, got), 0);
                    cuts.append(" ").append(std::to_string(first));
                    first += count;
                }
                ASSERT_TRUE(got == all) << function_name(f) << " " << sz.w << " x " << sz.h << " mode " << mode
                                        << ", bands from rows" << cuts;
            }
        }
}

TEST_F(Api, RefusesBandsOutsideThePicture) {
    bytes src(64 * 64, 7), out(64 * 64, guard);
    uint8_t* d = out.data();
    const uint8_t* s = src.data();
    // 8 x 7: four output rows.
    const struct {
        // {5, 0} is refused though it is empty, because it starts past the end; {4, 0}, right at
        // the end, is accepted below. In the last entry first + count does not fit in an int, so a
        // check that simply added the two could not be relied on to refuse it.
        int first, count;
    } bad[] = {{-1, 1}, {0, -1}, {0, 5}, {4, 1}, {5, 0}, {2, 3}, {1, 2147483647}};
    for (const auto& b : bad) {
        EXPECT_EQ(chromdn_decimate_plane_rows(s, 8, d, 8, 8, 7, 0, b.first, b.count), CHROMDN_EROWS);
        // The height is negative here: the limit on rows comes from its magnitude, so -7 allows
        // the same four output rows as 7.
        EXPECT_EQ(chromdn_uyvy_to_i420_rows(s, 16, d, 8, d, 4, d, 4, 8, -7, 1, b.first, b.count), CHROMDN_EROWS);
        EXPECT_EQ(chromdn_i422_to_i420_rows(s, 8, s, 4, s, 4, d, 8, d, 4, d, 4, 8, 7, 0, b.first, b.count),
                  CHROMDN_EROWS);
    }
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == guard; })) << "a refused band wrote";
    EXPECT_STREQ(chromdn_error_text(CHROMDN_EROWS), "a band of rows outside the picture");
    EXPECT_EQ(chromdn_uyvy_to_i420_rows(s, 16, d, 8, d, 4, d, 4, 8, 7, 0, 4, 0), 0) << "an empty band at the end";
}

// The stack a call takes, as the header gives it (180 KiB): every pair of
// formats of one depth, in every mode, plain and cold, whole and in a
// band, on every level, each call on a thread of its own whose stack was
// filled with a known byte, then measured by the deepest byte changed
// (less what a thread that calls nothing changes). Wide pictures, for the
// widest strips and rings; an optimised build without sanitizers, whose
// frames are the ones the library ships with.
namespace {
namespace stack_use {

// 1 MiB, well above the 180 KiB claimed, so that a call that takes too much is measured and
// reported instead of running off the stack.
constexpr size_t room = 1 << 20;
constexpr uint8_t paint = 0x5c;

struct call {
    const chromdn_picture* in;
    const chromdn_picture* out;
    int mode, first, count;  // count < 0: nothing called
};

// The call's code is dropped here, so the caller has to know beforehand that the call succeeds; a
// refused call would return early and the measurement would mean little.
void* run(void* p) {
    const call& c = *static_cast<const call*>(p);
    if (c.count >= 0) chromdn_convert_rows(c.in, c.out, c.mode, c.first, c.count);
    return nullptr;
}

// The bytes of a painted stack that a thread running `c` changed.
size_t used(uint8_t* stack, const call& c) {
    // The whole stack is painted again for each thread, as the one before has left its traces in
    // it.
    std::memset(stack, paint, room);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // pthread_attr_setstack takes the lowest address of the stack, not its top.
    pthread_attr_setstack(&attr, stack, room);
    pthread_t t;
    // If no thread can be started, the whole room is reported as used, so a call that could not be
    // measured does not pass as a small one.
    if (pthread_create(&t, &attr, run, const_cast<call*>(&c)) != 0) return room;
    // The thread runs on `stack` and reads `c`, so it has to be finished before the stack is
    // scanned or either of them goes away.
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    // Scanning starts at the low end, so the first changed byte is the deepest one reached.
    // Everything above it counts as used, including gaps that were never written.
    size_t i = 0;
    while (i < room && stack[i] == paint) i++;  // the stack grows down from its end
    return room - i;
}

}  // namespace stack_use
}  // namespace

TEST_F(Api, TakesAtMostTheStackTheHeaderSays) {
#if defined(CHROMDN_SANITIZED) || !defined(__OPTIMIZE__)
    GTEST_SKIP() << "frames of a sanitized or unoptimised build are larger than the library's";
#else
    // Has to agree with the figure in the header; if the library's buffers grow, both need
    // changing together.
    constexpr size_t claim = 180 * 1024;
    void* mem = nullptr;
    ASSERT_EQ(posix_memalign(&mem, 4096, stack_use::room), 0);
    std::unique_ptr<uint8_t, decltype(&std::free)> stack(static_cast<uint8_t*>(mem), &std::free);
    // What thread start and exit take on this stack by themselves, measured with a count of -1,
    // for which run() calls nothing. It is subtracted from each result below.
    const size_t base = stack_use::used(stack.get(), {nullptr, nullptr, 0, 0, -1});
    const int h = 24;
    for (simd level : levels()) {
        simd_cap(level);
        for (int w : {1920, 8192}) {
            for (const fmodel::format& s : fmodel::formats())
                for (const fmodel::format& d : fmodel::formats()) {
                    // Keeps the pairs that go from a source format to a result format with the
                    // same number of bits.
                    if (!s.source || d.source || s.bits != d.bits) continue;
                    // Planes on cache lines, so that cold results are streamed.
                    std::vector<std::unique_ptr<uint8_t, decltype(&std::free)>> planes;
                    // Allocates the planes of one picture and hands their ownership to `planes`,
                    // which frees them after the pair is done. The picture itself holds bare
                    // pointers and must not outlive that vector.
                    auto picture = [&](const fmodel::format& f) {
                        chromdn_picture pic{f.id, w, h, {}, {}};
                        for (int p = 0; p < fmodel::planes(f); p++) {
                            // Rounds a row up to whole cache lines: 1920 bytes stay 1920, while
                            // 1930 would become 1984. With the aligned start, this puts each row
                            // on a line boundary.
                            const size_t stride = (fmodel::row_bytes(f, w, p) + 63) / 64 * 64;
                            const size_t bytes = stride * static_cast<size_t>(fmodel::plane_rows(f, h, p));
                            void* at = nullptr;
                            if (posix_memalign(&at, 64, bytes) != 0) return pic;
                            std::memset(at, 0x80, bytes);
                            planes.emplace_back(static_cast<uint8_t*>(at), &std::free);
                            pic.data[p] = at;
                            pic.stride[p] = static_cast<int>(stride);
                        }
                        return pic;
                    };
                    const chromdn_picture in = picture(s), out = picture(d);
                    for (int mode = 0; mode < 4; mode++)
                        for (int cold : {0, static_cast<int>(CHROMDN_COLD_RESULT)})
                            for (int band : {0, 1}) {
                                // The cold flag is combined with the mode in one argument. Of the
                                // 12 output rows, the band takes rows 3 to 7, so it starts and
                                // ends inside the picture; otherwise all 12 are converted.
                                const stack_use::call c{&in, &out, mode | cold, band ? 3 : 0, band ? 5 : h / 2};
                                // Run first on the test's own thread to make sure the arguments
                                // are accepted, since the measured run does not report its code.
                                ASSERT_EQ(chromdn_convert_rows(&in, &out, c.mode, c.first, c.count), CHROMDN_OK);
                                const size_t u = stack_use::used(stack.get(), c) - base;
                                EXPECT_LE(u, claim) << s.name << " -> " << d.name << " " << w << "x" << h << " mode "
                                                    << mode << (cold ? " cold" : "") << (band ? " band" : "") << " "
                                                    << simd_name(level) << ": " << u << " bytes";
                            }
                }
        }
    }
#endif
}
