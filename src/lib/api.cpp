// SPDX-License-Identifier: BSD-2-Clause
// The library's public functions: argument checks around the row kernels.
#include <chromdn.h>

#include <cstddef>
#include <cstring>

#include "chroma.h"
#include "simd.h"
#include "unpack.h"

namespace chromdn {
namespace {

#define CHROMDN_STR2(x) #x
#define CHROMDN_STR(x) CHROMDN_STR2(x)
constexpr const char version[] =
    CHROMDN_STR(CHROMDN_VERSION_MAJOR) "." CHROMDN_STR(CHROMDN_VERSION_MINOR) "." CHROMDN_STR(CHROMDN_VERSION_PATCH);

// Packed rows are converted in strips of this many chroma columns, whose
// 4:2:2 chroma lives in a ring of rows on the stack. The ring must hold the
// 24 rows that one output row's taps span, plus the row just unpacked.
constexpr size_t strip = 256;
constexpr int ring_rows = 64;
static_assert((ring_rows & (ring_rows - 1)) == 0 && ring_rows > 24 + 1);

// A picture's geometry once its arguments are taken: the height made
// positive, and whether the source rows go upward.
struct shape {
    int width, height;
    bool bottom_up;
};

int check_size(int width, int height, shape& s) {
    if (width < 0) return CHROMDN_ENEGATIVE;
    if (width > CHROMDN_MAX_SIZE || height > CHROMDN_MAX_SIZE || height < -CHROMDN_MAX_SIZE)
        return CHROMDN_ETOOLARGE;
    s = {width, height < 0 ? -height : height, height < 0};
    return CHROMDN_OK;
}

constexpr int half_up(int n) { return n / 2 + n % 2; }

ptrdiff_t offset(int row, ptrdiff_t stride) { return static_cast<ptrdiff_t>(row) * stride; }

// A source plane read from its last row upward: the same rows, stride negated.
template <typename T>
void flip(T*& plane, ptrdiff_t& stride, int height) {
    if (height > 0) plane += offset(height - 1, stride);
    stride = -stride;
}

void decimate(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, ptrdiff_t dst_stride, int width, int height,
              int mode) {
    chroma_decimate_rows(src, src_stride, dst, dst_stride, static_cast<size_t>(width), height, mode, 0,
                         chroma_rows(height));
}

// One packed row's `groups` groups from group g0 on; `pad` says the last
// group's second luma is padding (an odd width), so luma gets one byte less.
void unpack_groups(const uint8_t* src, size_t groups, bool pad, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    const size_t whole = pad ? groups - 1 : groups;
    unpack_part(src, 4 * whole, y, cb, cr);
    if (pad) {
        const uint8_t* last = src + 4 * whole;
        cb[whole] = last[0];
        y[2 * whole] = last[1];
        cr[whole] = last[2];
    }
}

}  // namespace
}  // namespace chromdn

using namespace chromdn;

extern "C" {

int chromdn_decimate_plane(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width, int height,
                           int field_mode) {
    if (!src || !dst) return CHROMDN_ENULL;
    shape s;
    if (const int e = check_size(width, height, s)) return e;
    if (src_stride < width || dst_stride < width) return CHROMDN_ESTRIDE;
    ptrdiff_t sstride = src_stride;
    if (s.bottom_up) flip(src, sstride, s.height);
    decimate(src, sstride, dst, dst_stride, s.width, s.height, field_mode);
    return CHROMDN_OK;
}

int chromdn_uyvy_to_i420(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                         int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height, int field_mode) {
    if (!src || !dst_y || !dst_u || !dst_v) return CHROMDN_ENULL;
    shape s;
    if (const int e = check_size(width, height, s)) return e;
    const int cw = half_up(s.width), h = s.height;
    if (src_stride < 4 * cw || dst_stride_y < s.width || dst_stride_u < cw || dst_stride_v < cw)
        return CHROMDN_ESTRIDE;
    ptrdiff_t sstride = src_stride;
    if (s.bottom_up) flip(src, sstride, h);
    const int out_rows = chroma_rows(h);
    uint8_t cb[ring_rows * strip], cr[ring_rows * strip];
    for (size_t x0 = 0; x0 < static_cast<size_t>(cw); x0 += strip) {
        const size_t n = static_cast<size_t>(cw) - x0 < strip ? static_cast<size_t>(cw) - x0 : strip;
        const bool pad = s.width % 2 != 0 && x0 + n == static_cast<size_t>(cw);
        int done = 0;
        for (int r = 0; r < h; r++) {
            const size_t slot = static_cast<size_t>(r % ring_rows) * strip;
            unpack_groups(src + offset(r, sstride) + 4 * x0, n, pad, dst_y + offset(r, dst_stride_y) + 2 * x0,
                          cb + slot, cr + slot);
            const int ready = chroma_rows_ready(h, field_mode, r + 1, out_rows);
            chroma_decimate_rows(cb, strip, dst_u + x0, dst_stride_u, n, h, field_mode, done, ready, ring_rows);
            chroma_decimate_rows(cr, strip, dst_v + x0, dst_stride_v, n, h, field_mode, done, ready, ring_rows);
            done = ready;
        }
    }
    return CHROMDN_OK;
}

int chromdn_i422_to_i420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                         const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                         int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height, int field_mode) {
    if (!src_y || !src_u || !src_v || !dst_y || !dst_u || !dst_v) return CHROMDN_ENULL;
    shape s;
    if (const int e = check_size(width, height, s)) return e;
    const int cw = half_up(s.width), h = s.height;
    if (src_stride_y < s.width || dst_stride_y < s.width || src_stride_u < cw || src_stride_v < cw ||
        dst_stride_u < cw || dst_stride_v < cw)
        return CHROMDN_ESTRIDE;
    ptrdiff_t sy = src_stride_y, su = src_stride_u, sv = src_stride_v;
    if (s.bottom_up) {
        flip(src_y, sy, h);
        flip(src_u, su, h);
        flip(src_v, sv, h);
    }
    for (int r = 0; r < h; r++)
        std::memcpy(dst_y + offset(r, dst_stride_y), src_y + offset(r, sy), static_cast<size_t>(s.width));
    decimate(src_u, su, dst_u, dst_stride_u, cw, h, field_mode);
    decimate(src_v, sv, dst_v, dst_stride_v, cw, h, field_mode);
    return CHROMDN_OK;
}

const char* chromdn_kernel_level(void) { return simd_name(simd_active()); }

const char* chromdn_version(void) { return version; }

unsigned chromdn_version_number(void) {
    return CHROMDN_VERSION_CHECK(CHROMDN_VERSION_MAJOR, CHROMDN_VERSION_MINOR, CHROMDN_VERSION_PATCH);
}

const char* chromdn_error_text(int code) {
    switch (code) {
    case CHROMDN_OK: return "success";
    case CHROMDN_ENULL: return "a plane pointer is NULL";
    case CHROMDN_ENEGATIVE: return "a negative width";
    case CHROMDN_ESTRIDE: return "a stride smaller than the bytes of one row";
    case CHROMDN_ETOOLARGE: return "a width or height past " CHROMDN_STR(CHROMDN_MAX_SIZE);
    }
    return "unknown result code";
}

}  // extern "C"
