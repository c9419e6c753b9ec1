// SPDX-License-Identifier: BSD-2-Clause
// The library's public functions: argument checks around the row kernels.
#include <chromdn.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "chroma.h"
#include "simd.h"
#include "unpack.h"

namespace chromdn {
namespace {

#define CHROMDN_STR2(x) #x
#define CHROMDN_STR(x) CHROMDN_STR2(x)
constexpr const char version[] =
    CHROMDN_STR(CHROMDN_VERSION_MAJOR) "." CHROMDN_STR(CHROMDN_VERSION_MINOR) "." CHROMDN_STR(CHROMDN_VERSION_PATCH);

// Packed rows are unpacked one at a time over their whole width, up to this
// many chroma columns (wider pictures go in strips of it): luma straight to
// its plane, chroma into a ring of rows on the stack, from which each
// output row is filtered as soon as its taps are in. At most 2 x 32 rows of
// 1024 bytes, 64 KiB, and a row's luma when it is not the band's: small
// enough for any thread's stack and for the cache, and no allocation.
constexpr size_t strip = 1024;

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

// The rows a band of output rows first .. first+count-1 reads, and the
// luma rows it writes, as one range lo .. hi of an h-row picture.
void band_rows(int h, int mode, int first, int count, int& lo, int& hi) {
    lo = 2 * first;
    hi = 2 * (first + count) < h ? 2 * (first + count) - 1 : h - 1;
    // Within each field (or the frame) the rows a row reads only move down
    // from one output row to the next: the band's first two rows and last
    // two rows bound them all.
    const int last = first + count - 1;
    for (int q : {first, first + 1, last - 1, last}) {
        if (q < first || q > last) continue;
        int a, b;
        chroma_source_rows(h, mode, q, &a, &b);
        lo = a < lo ? a : lo;
        hi = b > hi ? b : hi;
    }
}

int check_band(const shape& s, int first, int count) {
    if (first < 0 || count < 0 || first > chroma_rows(s.height) - count) return CHROMDN_EROWS;
    return CHROMDN_OK;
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

int chromdn_decimate_plane_rows(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                                int height, int field_mode, int first_row, int row_count) {
    if (!src || !dst) return CHROMDN_ENULL;
    shape s;
    if (const int e = check_size(width, height, s)) return e;
    if (src_stride < width || dst_stride < width) return CHROMDN_ESTRIDE;
    if (const int e = check_band(s, first_row, row_count)) return e;
    ptrdiff_t sstride = src_stride;
    if (s.bottom_up) flip(src, sstride, s.height);
    chroma_decimate_rows(src, sstride, dst, dst_stride, static_cast<size_t>(s.width), s.height, field_mode, first_row,
                         first_row + row_count);
    return CHROMDN_OK;
}

int chromdn_decimate_plane(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width, int height,
                           int field_mode) {
    const int rows = chroma_rows(height < 0 && height >= -CHROMDN_MAX_SIZE ? -height : height);
    return chromdn_decimate_plane_rows(src, src_stride, dst, dst_stride, width, height, field_mode, 0, rows);
}

int chromdn_uyvy_to_i420_rows(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                              int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height,
                              int field_mode, int first_row, int row_count) {
    if (!src || !dst_y || !dst_u || !dst_v) return CHROMDN_ENULL;
    shape s;
    if (const int e = check_size(width, height, s)) return e;
    const int cw = half_up(s.width), h = s.height;
    if (src_stride < 4 * cw || dst_stride_y < s.width || dst_stride_u < cw || dst_stride_v < cw)
        return CHROMDN_ESTRIDE;
    if (const int e = check_band(s, first_row, row_count)) return e;
    if (cw == 0 || row_count == 0) return CHROMDN_OK;
    ptrdiff_t sstride = src_stride;
    if (s.bottom_up) flip(src, sstride, h);
    int lo, hi;
    band_rows(h, field_mode, first_row, row_count, lo, hi);
    const int y_lo = 2 * first_row, y_end = 2 * (first_row + row_count);  // the band's luma rows
    const int ring = chroma_ring_rows(field_mode), end = first_row + row_count;
    // Rows that start on cache lines: no 32-byte load of a row or a pair splits one.
    alignas(64) uint8_t cb[chroma_ring_rows_max * strip];
    alignas(64) uint8_t cr[chroma_ring_rows_max * strip];
    uint8_t spare_y[2 * strip];
    // Frame mode's ring is half the size of field mode's: its pairs take the other half.
    static_assert(chroma_ring_rows(0) * strip + pair_room::bytes(strip) <= sizeof cb);
    for (size_t x0 = 0; x0 < static_cast<size_t>(cw); x0 += strip) {
        const size_t n = static_cast<size_t>(cw) - x0 < strip ? static_cast<size_t>(cw) - x0 : strip;
        const bool pad = s.width % 2 != 0 && x0 + n == static_cast<size_t>(cw);
        // The ring's rows as narrow as the strip allows, each on its own
        // cache lines: a narrow picture's ring then stays in the L1 cache.
        const size_t row_bytes = (n + 63) / 64 * 64;
        const auto ring_stride = static_cast<ptrdiff_t>(row_bytes);
        pair_room cb_pairs, cr_pairs;
        if (field_mode == 0) {
            cb_pairs = {cb + chroma_ring_rows(0) * row_bytes, n, -1};
            cr_pairs = {cr + chroma_ring_rows(0) * row_bytes, n, -1};
        }
        int done = first_row;
        for (int r = lo; r <= hi; r++) {
            const size_t slot = static_cast<size_t>(r & (ring - 1)) * row_bytes;
            uint8_t* y = r >= y_lo && r < y_end ? dst_y + offset(r, dst_stride_y) + 2 * x0 : spare_y;
            unpack_groups(src + offset(r, sstride) + 4 * x0, n, pad, y, cb + slot, cr + slot);
            // Row hi is the last any of the band's taps reads (a clamped tap
            // may read no lower row than that, which rows_ready cannot know).
            const int ready = r == hi ? end : chroma_rows_ready(h, field_mode, r + 1, end);
            if (ready > done) {
                chroma_decimate_rows(cb, ring_stride, dst_u + x0, dst_stride_u, n, h, field_mode, done, ready, ring,
                                     &cb_pairs);
                chroma_decimate_rows(cr, ring_stride, dst_v + x0, dst_stride_v, n, h, field_mode, done, ready, ring,
                                     &cr_pairs);
                done = ready;
            }
        }
    }
    return CHROMDN_OK;
}

int chromdn_uyvy_to_i420(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                         int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height, int field_mode) {
    const int rows = chroma_rows(height < 0 && height >= -CHROMDN_MAX_SIZE ? -height : height);
    return chromdn_uyvy_to_i420_rows(src, src_stride, dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v, dst_stride_v,
                                     width, height, field_mode, 0, rows);
}

int chromdn_i422_to_i420_rows(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                              const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y,
                              uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
                              int height, int field_mode, int first_row, int row_count) {
    if (!src_y || !src_u || !src_v || !dst_y || !dst_u || !dst_v) return CHROMDN_ENULL;
    shape s;
    if (const int e = check_size(width, height, s)) return e;
    const int cw = half_up(s.width), h = s.height;
    if (src_stride_y < s.width || dst_stride_y < s.width || src_stride_u < cw || src_stride_v < cw ||
        dst_stride_u < cw || dst_stride_v < cw)
        return CHROMDN_ESTRIDE;
    if (const int e = check_band(s, first_row, row_count)) return e;
    ptrdiff_t sy = src_stride_y, su = src_stride_u, sv = src_stride_v;
    if (s.bottom_up) {
        flip(src_y, sy, h);
        flip(src_u, su, h);
        flip(src_v, sv, h);
    }
    // Plane after plane: nothing is shared between the three, and each
    // plane read as one stream measures faster than rows of all three in
    // turn (six streams at once).
    const int end = first_row + row_count, y_end = 2 * end < h ? 2 * end : h;
    for (int r = 2 * first_row; r < y_end; r++)
        std::memcpy(dst_y + offset(r, dst_stride_y), src_y + offset(r, sy), static_cast<size_t>(s.width));
    const size_t n = static_cast<size_t>(cw);
    chroma_decimate_rows(src_u, su, dst_u, dst_stride_u, n, h, field_mode, first_row, end);
    chroma_decimate_rows(src_v, sv, dst_v, dst_stride_v, n, h, field_mode, first_row, end);
    return CHROMDN_OK;
}

int chromdn_i422_to_i420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                         const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                         int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height, int field_mode) {
    const int rows = chroma_rows(height < 0 && height >= -CHROMDN_MAX_SIZE ? -height : height);
    return chromdn_i422_to_i420_rows(src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, dst_y,
                                     dst_stride_y, dst_u, dst_stride_u, dst_v, dst_stride_v, width, height,
                                     field_mode, 0, rows);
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
    case CHROMDN_EROWS: return "a band of rows outside the picture";
    }
    return "unknown result code";
}

}  // extern "C"
