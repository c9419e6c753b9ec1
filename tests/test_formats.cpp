// SPDX-License-Identifier: BSD-2-Clause
// The descriptor door: every pair of layouts of one depth, in every mode,
// on every kernel level, against the plain model of the formats; planes
// against inaccessible pages, padded strides, bottom-up pictures, guard
// bytes in the padding; bands; and every refusal.
#include <chromdn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert.h"
#include "format_check.h"
#include "kernels.h"
#include "levels.h"

namespace {

using namespace fcheck;

// Names one combination for a failure message, seed included, so that the run can be repeated. The
// kernel level is read from simd_active() at the moment of the call, so this must be called while
// the test's cap still holds.
std::string describe(const format& s, const format& d, const shape& c) {
    return std::string(s.name) + " -> " + d.name + " " + std::to_string(c.w) + "x" + std::to_string(c.h) + " mode " +
           std::to_string(c.mode) + (c.src_up ? " src-up" : "") + (c.dst_up ? " dst-up" : "") +
           (c.at_end ? " at-end" : "") + " pads " + std::to_string(c.pad_in) + "/" + std::to_string(c.pad_out) +
           " fill " + std::to_string(static_cast<int>(c.how)) + " " + simd_name(simd_active()) + " seed " +
           std::to_string(test_seed());
}

// The cap set by simd_cap outlives the statement that sets it, and a failed ASSERT leaves a test
// in the middle of its loops. Lifting the cap in TearDown rather than at the end of each test
// keeps later tests from running on a lowered level. Each test gets its own rng, started from
// test_seed().
class Formats : public ::testing::Test {
protected:
    void TearDown() override { simd_cap(simd_best()); }
    std::mt19937 rng{test_seed()};
};

// Sizes around every edge: tiny pictures, odd widths (a padded last group)
// and heights (a last chroma row of its own), heights by 4 and not (field
// mode's groups), v210's blocks of 6 and rows of 48, the strips of words
// (960 chroma columns in field mode, 2016 else; half that on a core with
// a smaller L2 cache) and of bytes (2048; 1024), interleaved words wider
// than the merging filters take (1024 chroma columns; 2048 a part) with
// rows inside the picture, and a 1080 frame.
// check(s, d, w, h, mode) for every pair of formats of one depth, every
// size and mode, on every level, until a check fails.
template <typename Check>
void every_pair(const std::vector<std::pair<int, int>>& sizes, Check&& check) {
    for (simd level : levels()) {
        simd_cap(level);
        for (const format& s : fmodel::formats())
            for (const format& d : fmodel::formats()) {
                if (!same_depth(s, d)) continue;
                for (auto [w, h] : sizes)
                    for (int mode = 0; mode < 4; mode++) {
                        if (s.kind == format::v210 && w % 2 != 0) continue;
                        check(s, d, w, h, mode);
                        if (::testing::Test::HasFatalFailure()) return;
                    }
            }
    }
}

TEST_F(Formats, EveryPairMatchesTheModel) {
    const std::vector<std::pair<int, int>> sizes = {{1, 1},   {2, 1},   {1, 2},    {2, 2},   {3, 3},   {2, 5},
                                                    {5, 7},   {6, 4},   {7, 13},   {12, 6},  {33, 9},  {46, 10},
                                                    {48, 6},  {50, 11}, {64, 17},  {97, 26}, {962, 7}, {1924, 6},
                                                    {2050, 5}, {4034, 5}, {4100, 3}, {2200, 30}, {4100, 22}};
    regions g(8 * 2050 * 26 + 4096);
    every_pair(sizes, [&](const format& s, const format& d, int w, int h, int mode) {
        const size_t unit = s.word_bytes == 1 ? 1 : 2, dunit = d.word_bytes;
        const shape c{w,
                      h,
                      mode,
                      rng() % 3 == 0,
                      rng() % 4 == 0,
                      rng() % 2 == 0,
                      unit * (rng() % 5),
                      static_cast<size_t>(dunit) * (rng() % 5),
                      static_cast<fill>(rng() % (s.word_bytes == 2 && !s.shift ? 3 : 2))};
        ASSERT_EQ(check_pair(g, s, d, c, rng), "") << describe(s, d, c);
    });
}

TEST_F(Formats, A1080FrameOfEveryPairMatchesTheModel) {
    regions g(8 * 1920 * 1080 + 4096);
    for (simd level : levels()) {
        simd_cap(level);
        for (const format& s : fmodel::formats())
            for (const format& d : fmodel::formats())
                if (same_depth(s, d)) {
                    // One mode a level instead of four: mode 0 on the scalar kernels, mode 1 on
                    // the others. Rows are tight and both pictures top-down.
                    const shape c{1920, 1080, level == simd::scalar ? 0 : 1, false, false, true, 0, 0, fill::extremes};
                    ASSERT_EQ(check_pair(g, s, d, c, rng), "") << describe(s, d, c);
                }
    }
}

// A cold result has the bytes of any other, wherever its rows lie: rows
// that start on cache lines and cover them whole, rows padded out to
// whole lines (the padding's guard bytes untouched), rows that share
// lines, tiny planes; in bands too.
TEST_F(Formats, ColdResultsMatchTheModel) {
    const std::vector<std::pair<int, int>> sizes = {{1, 1},  {6, 3},   {33, 9},   {64, 6},
                                                    {96, 7}, {128, 9}, {256, 5}, {1100, 4}, {2200, 20}};
    regions g(8 * 2200 * 20 + 4096);
    every_pair(sizes, [&](const format& s, const format& d, int w, int h, int mode) {
        // Result strides: tight, a few words more, or either rounded up to whole lines;
        // planes from the start of a page, or ending against one.
        const shape c{w,
                      h,
                      mode | CHROMDN_COLD_RESULT,
                      false,
                      rng() % 4 == 0,
                      rng() % 3 == 0,
                      0,
                      rng() % 2 ? 0 : static_cast<size_t>(d.word_bytes) * 3,
                      fill::in_range,
                      rng() % 3 != 0};
        ASSERT_EQ(check_pair(g, s, d, c, rng, rng() % 3 == 0 ? 2 : -1), "") << describe(s, d, c);
    });
}

// Bands of any height give the bytes of the whole picture.
TEST_F(Formats, BandsGiveTheWholePicture) {
    regions g(8 * 130 * 41 + 4096);
    for (simd level : levels()) {
        simd_cap(level);
        for (const format& s : fmodel::formats())
            for (const format& d : fmodel::formats()) {
                if (!same_depth(s, d)) continue;
                for (int mode = 0; mode < 4; mode++)
                    for (int band : {1, 2, 3, 7}) {
                        // The flips ride on the band height instead of taking loops of their own:
                        // bands of 3 read a bottom-up source, bands of 2 write a bottom-up result,
                        // and 1 and 7 run with both upright. The height of 41 is odd, so the last
                        // chroma row is also reached through bands.
                        const shape c{130, 41, mode, band == 3, band == 2, true, 0, 0, fill::in_range};
                        ASSERT_EQ(check_pair(g, s, d, c, rng, band), "") << describe(s, d, c) << " bands " << band;
                    }
            }
    }
}

// The two fields of a frame, each converted alone, give field mode's
// chroma for the frame they weave into (a frame height a multiple of 4).
TEST_F(Formats, FieldsAloneWeaveIntoFieldMode) {
    // The height must stay a multiple of 4: each field then has 18 rows and gives 9 whole chroma
    // rows, and the frame's 18 chroma rows split evenly between the fields.
    const int w = 70, h = 36;
    std::vector<uint16_t> frame(static_cast<size_t>(w) * h * 2);  // I422_10, tight
    // Kept below 1024, the range of ten bits.
    for (auto& v : frame) v = static_cast<uint16_t>(rng() % 1024);
    uint16_t* fy = frame.data();
    uint16_t* fu = fy + w * h;
    uint16_t* fv = fu + (w / 2) * h;
    // Strides are in bytes while the pointers count 16-bit samples: a luma row of 70 samples is
    // 140 bytes, a chroma row of 35 is 70. With rows_apart 2 the stride doubles, so a picture
    // steps over the other field's rows without copying anything.
    auto picture = [&](uint16_t* y, uint16_t* u, uint16_t* v, int height, int rows_apart) {
        return chromdn_picture{CHROMDN_I422_10, w, height, {y, u, v},
                               {2 * w * rows_apart, w * rows_apart, w * rows_apart}};
    };
    std::vector<uint16_t> whole(static_cast<size_t>(w) * h * 3 / 2), top(whole.size() / 2), bottom(whole.size() / 2);
    // Lays the three planes end to end. For the frame, luma takes 70 * 36 = 2520 samples and each
    // chroma plane 630, so Cr starts at 3150; for a field of 18 rows the planes start at 1260 and
    // 1575.
    auto result = [&](uint16_t* at, int height, int rows_apart) {
        return chromdn_picture{CHROMDN_I420_10, w, height, {at, at + w * height, at + w * height + w * height / 4},
                               {2 * w * rows_apart, w * rows_apart, w * rows_apart}};
    };
    const chromdn_picture in = picture(fy, fu, fv, h, 1), out = result(whole.data(), h, 1);
    ASSERT_EQ(chromdn_convert(&in, &out, CHROMDN_MODE_FIELDS), 0);
    // Each field as a picture of its own: every other row of the frame.
    const chromdn_picture in_top = picture(fy, fu, fv, h / 2, 2), in_bottom = picture(fy + w, fu + w / 2, fv + w / 2, h / 2, 2);
    const chromdn_picture out_top = result(top.data(), h / 2, 1), out_bottom = result(bottom.data(), h / 2, 1);
    // The mode has to match the rows given: in_top starts at the frame's row 0, in_bottom at its
    // row 1.
    ASSERT_EQ(chromdn_convert(&in_top, &out_top, CHROMDN_MODE_TOP_FIELD), 0);
    ASSERT_EQ(chromdn_convert(&in_bottom, &out_bottom, CHROMDN_MODE_BOTTOM_FIELD), 0);
    const size_t cw = w / 2, field_rows = h / 4;
    // Starts at plane 1, so only chroma is compared here.
    for (size_t plane = 1; plane <= 2; plane++)
        for (size_t q = 0; q < field_rows; q++)
            for (size_t x = 0; x < cw; x++) {
                const size_t frame_at = w * h + (plane - 1) * cw * (h / 2), field_at = w * h / 2 + (plane - 1) * cw * field_rows;
                // Row q of the top field's chroma belongs at frame row 2q and the bottom field's
                // at 2q + 1; the last, q = 8, fill rows 16 and 17 of 18.
                ASSERT_EQ(whole[frame_at + (2 * q) * cw + x], top[field_at + q * cw + x]) << "top " << q << " " << x;
                ASSERT_EQ(whole[frame_at + (2 * q + 1) * cw + x], bottom[field_at + q * cw + x])
                    << "bottom " << q << " " << x;
            }
}

// I422_10 luma words above 1023: into P010, whose words hold 10 bits, they
// are clipped to 1023 (1023 << 6 = 65472, as ffmpeg gives for 1024 .. 32767),
// never wrapped (2000 << 6 would be 62464); into I420_10 they stay as they
// are. On every level, at widths within and past the kernels' steps.
TEST_F(Formats, LumaAboveTheDepth) {
    const uint16_t words[] = {0, 1, 1023, 1024, 2000, 4095, 32767, 32768, 40000, 65535, 65472, 511};
    for (simd level : levels()) {
        simd_cap(level);
        for (const int w : {1, 12, 47, 70}) {
            const int h = 2, cw = (w + 1) / 2;
            std::vector<uint16_t> y(static_cast<size_t>(w) * h), u(static_cast<size_t>(cw) * h, 512), v = u;
            for (size_t i = 0; i < y.size(); i++) y[i] = words[(i * 7) % std::size(words)];
            const chromdn_picture in{CHROMDN_I422_10, w, h, {y.data(), u.data(), v.data()}, {2 * w, 2 * cw, 2 * cw}};
            std::vector<uint16_t> py(y.size()), puv(2 * static_cast<size_t>(cw)), iy(y.size()), iu(cw), iv(cw);
            const chromdn_picture p010{CHROMDN_P010, w, h, {py.data(), puv.data(), nullptr}, {2 * w, 4 * cw, 0}};
            const chromdn_picture i420{CHROMDN_I420_10, w, h, {iy.data(), iu.data(), iv.data()}, {2 * w, 2 * cw, 2 * cw}};
            ASSERT_EQ(chromdn_convert(&in, &p010, CHROMDN_MODE_FRAME), 0);
            ASSERT_EQ(chromdn_convert(&in, &i420, CHROMDN_MODE_FRAME), 0);
            for (size_t i = 0; i < y.size(); i++) {
                ASSERT_EQ(py[i], std::min<unsigned>(y[i], 1023) << 6) << simd_name(level) << " w " << w << " word " << y[i];
                ASSERT_EQ(iy[i], y[i]) << simd_name(level) << " w " << w;
            }
        }
    }
}

TEST(FormatTable, NamesAndPlaneSizes) {
    for (const format& f : fmodel::formats()) {
        const chromdn_format_info* info = chromdn_format_describe(f.id);
        ASSERT_NE(info, nullptr) << f.name;
        EXPECT_STREQ(info->name, f.name);
        EXPECT_EQ(info->bits, f.bits) << f.name;
        EXPECT_EQ(info->planes, fmodel::planes(f)) << f.name;
        EXPECT_EQ(info->vertical_subsampling, f.source ? 1 : 2) << f.name;
        EXPECT_EQ(info->shift, f.shift) << f.name;
        EXPECT_EQ(chromdn_format_by_name(f.name), f.id);
        for (int w : {2, 7, 48, 50, 1920})
            for (int p = 0; p < fmodel::planes(f); p++) {
                if (f.kind == format::v210 && w % 2) continue;
                // Set to values no plane can have, so a call that reports success without filling
                // them in fails the comparisons.
                int row_bytes = -1, rows = -1;
                // A negative height must give the same sizes as its absolute value, which is what
                // the model is asked for below.
                ASSERT_EQ(chromdn_plane_size(f.id, w, -9, p, &row_bytes, &rows), 0) << f.name;
                EXPECT_EQ(static_cast<size_t>(row_bytes), fmodel::row_bytes(f, w, p)) << f.name << " " << w << " " << p;
                EXPECT_EQ(rows, fmodel::plane_rows(f, 9, p)) << f.name << " " << w << " " << p;
            }
    }
    // The peers' names, any case.
    const std::pair<const char*, int> peers[] = {
        {"UYVY", CHROMDN_UYVY},       {"yuyv422", CHROMDN_YUY2},        {"Y42B", CHROMDN_I422},
        {"yuv422p10le", CHROMDN_I422_10}, {"I422_12LE", CHROMDN_I422_12}, {"P010_10LE", CHROMDN_P010},
        {"yuv420p", CHROMDN_I420},    {"NV12", CHROMDN_NV12},           {"y210le", CHROMDN_Y210}};
    for (auto [name, id] : peers) EXPECT_EQ(chromdn_format_by_name(name), id) << name;
    // Names are matched whole: the same name ending in "le" is known above, but without it nothing
    // is found.
    EXPECT_EQ(chromdn_format_by_name("yuv422p10"), CHROMDN_FORMAT_NONE);
    EXPECT_EQ(chromdn_format_by_name(""), CHROMDN_FORMAT_NONE);
    EXPECT_EQ(chromdn_format_by_name(nullptr), CHROMDN_FORMAT_NONE);
    // The list walks every format once, sources first.
    std::vector<int> listed;
    for (int f = chromdn_format_next(CHROMDN_FORMAT_NONE); f; f = chromdn_format_next(f)) listed.push_back(f);
    std::vector<int> known;
    for (const format& f : fmodel::formats()) known.push_back(f.id);
    // Comparing the lists in order catches a format that is missing, repeated or out of place.
    EXPECT_EQ(listed, known);
    EXPECT_EQ(chromdn_format_next(12345), CHROMDN_FORMAT_NONE);
    EXPECT_EQ(chromdn_format_describe(CHROMDN_FORMAT_NONE), nullptr);
    EXPECT_EQ(chromdn_format_describe(11), nullptr);
}

// Every refusal: its code, its text, and nothing written.
TEST(FormatTable, RefusalsWriteNothing) {
    alignas(4) uint8_t src[4096], dst[4096];
    std::memset(src, 1, sizeof src);
    auto pic = [](int format, int w, int h, uint8_t* at, int stride) {
        return chromdn_picture{format, w, h, {at, at + 1024, at + 2048}, {stride, stride, stride}};
    };
    struct refusal {
        const char* what;
        chromdn_picture in, out;
        int mode, first, count;  // count -1: the whole picture
        int code;
    };
    const refusal cases[] = {
        {"unknown source format", pic(99, 8, 4, src, 64), pic(CHROMDN_I420, 8, 4, dst, 64), 0, 0, -1, CHROMDN_EFORMAT},
        {"4:2:0 source", pic(CHROMDN_I420, 8, 4, src, 64), pic(CHROMDN_I420, 8, 4, dst, 64), 0, 0, -1, CHROMDN_EFORMAT},
        {"4:2:2 result", pic(CHROMDN_UYVY, 8, 4, src, 64), pic(CHROMDN_I422, 8, 4, dst, 64), 0, 0, -1, CHROMDN_EFORMAT},
        {"depth change", pic(CHROMDN_I422_10, 8, 4, src, 64), pic(CHROMDN_I420, 8, 4, dst, 64), 0, 0, -1, CHROMDN_EDEPTH},
        {"10 to 12 bits", pic(CHROMDN_V210, 8, 4, src, 128), pic(CHROMDN_I420_12, 8, 4, dst, 64), 0, 0, -1, CHROMDN_EDEPTH},
        {"unknown mode", pic(CHROMDN_UYVY, 8, 4, src, 64), pic(CHROMDN_I420, 8, 4, dst, 64), 4, 0, -1, CHROMDN_EMODE},
        {"negative mode", pic(CHROMDN_UYVY, 8, 4, src, 64), pic(CHROMDN_I420, 8, 4, dst, 64), -1, 0, -1, CHROMDN_EMODE},
        {"unknown mode, cold", pic(CHROMDN_UYVY, 8, 4, src, 64), pic(CHROMDN_I420, 8, 4, dst, 64),
         4 | CHROMDN_COLD_RESULT, 0, -1, CHROMDN_EMODE},
        {"an unknown flag", pic(CHROMDN_UYVY, 8, 4, src, 64), pic(CHROMDN_I420, 8, 4, dst, 64),
         CHROMDN_COLD_RESULT << 1, 0, -1, CHROMDN_EMODE},
        {"v210 odd width", pic(CHROMDN_V210, 7, 4, src, 128), pic(CHROMDN_I420_10, 7, 4, dst, 64), 0, 0, -1, CHROMDN_EWIDTH},
        {"v210 row short of its block", pic(CHROMDN_V210, 8, 4, src, 32), pic(CHROMDN_I420_10, 8, 4, dst, 64), 0, 0, -1, CHROMDN_ESTRIDE},
        {"sizes differ", pic(CHROMDN_UYVY, 8, 4, src, 64), pic(CHROMDN_I420, 8, 6, dst, 64), 0, 0, -1, CHROMDN_ESIZE},
        {"widths differ", pic(CHROMDN_UYVY, 8, 4, src, 64), pic(CHROMDN_I420, 6, 4, dst, 64), 0, 0, -1, CHROMDN_ESIZE},
        {"negative width", pic(CHROMDN_UYVY, -8, 4, src, 64), pic(CHROMDN_I420, -8, 4, dst, 64), 0, 0, 0, CHROMDN_ENEGATIVE},
        {"too large", pic(CHROMDN_UYVY, 16385, 4, src, 1 << 20), pic(CHROMDN_I420, 16385, 4, dst, 1 << 20), 0, 0, -1, CHROMDN_ETOOLARGE},
        {"short stride", pic(CHROMDN_YUY2, 8, 4, src, 15), pic(CHROMDN_NV12, 8, 4, dst, 64), 0, 0, -1, CHROMDN_ESTRIDE},
        {"short CbCr stride", pic(CHROMDN_NV16, 8, 4, src, 64), pic(CHROMDN_NV12, 8, 4, dst, 7), 0, 0, -1, CHROMDN_ESTRIDE},
        {"odd stride of words", pic(CHROMDN_I422_10, 8, 4, src, 33), pic(CHROMDN_I420_10, 8, 4, dst, 64), 0, 0, -1, CHROMDN_EALIGN},
        {"words at an odd address", pic(CHROMDN_P210, 8, 4, src + 1, 64), pic(CHROMDN_P010, 8, 4, dst, 64), 0, 0, -1, CHROMDN_EALIGN},
        {"band past the end", pic(CHROMDN_UYVY, 8, 4, src, 64), pic(CHROMDN_I420, 8, 4, dst, 64), 0, 1, 2, CHROMDN_EROWS},
    };
    for (const refusal& c : cases) {
        std::memset(dst, 0xee, sizeof dst);
        const int r = c.count < 0 ? chromdn_convert(&c.in, &c.out, c.mode)
                                  : chromdn_convert_rows(&c.in, &c.out, c.mode, c.first, c.count);
        EXPECT_EQ(r, c.code) << c.what;
        EXPECT_NE(std::string(chromdn_error_text(r)), "unknown result code") << c.what;
        EXPECT_TRUE(std::all_of(dst, dst + sizeof dst, [](uint8_t b) { return b == 0xee; })) << c.what;
    }
    chromdn_picture in = pic(CHROMDN_UYVY, 8, 4, src, 64), out = pic(CHROMDN_NV12, 8, 4, dst, 64);
    out.data[1] = nullptr;
    EXPECT_EQ(chromdn_convert(&in, &out, 0), CHROMDN_ENULL) << "NV12 without its CbCr plane";
    out.data[1] = dst + 1024, out.data[2] = nullptr;
    EXPECT_EQ(chromdn_convert(&in, &out, 0), 0) << "NV12 has no third plane to ask for";
    EXPECT_EQ(chromdn_convert(nullptr, &out, 0), CHROMDN_ENULL);
    EXPECT_EQ(chromdn_plane_size(CHROMDN_NV12, 8, 4, 2, nullptr, nullptr), CHROMDN_EPLANE);
    EXPECT_EQ(chromdn_plane_size(CHROMDN_V210, 9, 4, 0, nullptr, nullptr), CHROMDN_EWIDTH);
    EXPECT_EQ(chromdn_plane_size(123, 8, 4, 0, nullptr, nullptr), CHROMDN_EFORMAT);
}

}  // namespace

namespace {

// Which result planes are streamed: the planes on cache lines, when cold or
// larger than a quarter of the last-level cache; none where the level has
// no streaming stores.
TEST(StreamRule, PlanesOnLinesWhenColdOrLarge) {
    const format_def* f = format_of(CHROMDN_I420);
    ASSERT_NE(f, nullptr);
    alignas(64) static uint8_t at[256];
    auto result = [&](ptrdiff_t luma_stride, size_t cb_skew) {
        return plane_set{f, {at, at + 64 + cb_skew, at + 128}, {luma_stride, 1024, 1024}};
    };
    // Rows past a quarter of the cache: 2048 bytes a row (and 1024 of each chroma).
    const size_t last = cache_sizes_of_cpu().last;
    const int large = static_cast<int>(last / 4 / (2048 + 1024) + 2), small = 16;
    for (simd level : levels()) {
        simd_cap(level);
        const unsigned all = kernels_for(level).stream_copy ? 7u : 0u;
        EXPECT_EQ(streamed_planes(result(2048, 0), 2048, small, true), all) << simd_name(level);
        EXPECT_EQ(streamed_planes(result(2048, 0), 2048, small, false), 0u) << simd_name(level);
        EXPECT_EQ(streamed_planes(result(2048, 0), 2048, large, false), all) << simd_name(level);
        EXPECT_EQ(streamed_planes(result(-2048, 0), 2048, large, false), all) << simd_name(level);  // bottom-up
        EXPECT_EQ(streamed_planes(result(2048 + 16, 16), 2048, large, true), all & 4u) << simd_name(level);
    }
    simd_cap(simd_best());
}

}  // namespace
