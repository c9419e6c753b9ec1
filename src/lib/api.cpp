// SPDX-License-Identifier: BSD-2-Clause
// The library's public functions: argument checks around the one pass.
#include <chromdn.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "chroma.h"
#include "convert.h"
#include "formats.h"
#include "simd.h"

namespace chromdn {
namespace {

// Checks the caller's pictures, planes and row bands, then hands them to the conversion code with
// negative heights already turned into a start at the top row and a negative stride. The picture,
// UYVY and I422 calls all go through convert_checked; the single-plane call makes its own checks
// and filters directly. A whole-picture call is the matching band call, or the same checked path,
// with first row 0 and the count from whole_band. A failed check returns its code before any
// sample is written, and the order of the checks decides which code a call with several faults
// gets.
#define CHROMDN_STR2(x) #x
// Two steps, because # quotes its argument unexpanded: CHROMDN_STR lets a macro argument expand
// first, so CHROMDN_STR2 quotes its value and not its name.
#define CHROMDN_STR(x) CHROMDN_STR2(x)
constexpr const char version[] =
    CHROMDN_STR(CHROMDN_VERSION_MAJOR) "." CHROMDN_STR(CHROMDN_VERSION_MINOR) "." CHROMDN_STR(CHROMDN_VERSION_PATCH);

// Every check compares a size with its limits before any arithmetic is done
// on it, so that no value an int can hold (INT_MIN, INT_MAX) overflows.
int check_size(int width, int height) {
    // Only the width is refused for its sign: a negative height means bottom-up, so it is held to
    // the limit on both sides. Zero passes for either.
    if (width < 0) return CHROMDN_ENEGATIVE;
    if (width > CHROMDN_MAX_SIZE || height > CHROMDN_MAX_SIZE || height < -CHROMDN_MAX_SIZE)
        return CHROMDN_ETOOLARGE;
    return CHROMDN_OK;
}

// The height of a picture, made positive (sizes already checked).
int rows_of(int height) { return height < 0 ? -height : height; }

// The old functions' destination height: a source given bottom-up (a
// negative height) is written top-down. A height past the limits stays as
// it is, for the checks to refuse.
int top_down(int height) { return height < 0 && height >= -CHROMDN_MAX_SIZE ? -height : height; }

// The band of a whole picture of `height` (negative: bottom-up): all its
// output chroma rows; 0 for a height past the limits, which the checks
// then refuse before the band is looked at.
int whole_band(int height) {
    // The range test must come first, since rows_of would negate INT_MIN, which overflows.
    return height >= -CHROMDN_MAX_SIZE && height <= CHROMDN_MAX_SIZE ? chroma_rows(rows_of(height)) : 0;
}

ptrdiff_t offset(int row, ptrdiff_t stride) { return static_cast<ptrdiff_t>(row) * stride; }

// A band of a picture `height` rows high (checked already): first and
// count are compared, never added, so that first + count cannot overflow.
int check_band(int height, int first, int count) {
    // The sign of count is tested before the subtraction. With 5 chroma rows, first 3 and count 2
    // pass (3 > 3 is false) while count 3 fails (3 > 2). An empty band passes, even at first 5.
    if (first < 0 || count < 0 || first > chroma_rows(height) - count) return CHROMDN_EROWS;
    return CHROMDN_OK;
}

// A picture's planes against its format, taken top row first. Its size is
// checked already.
int take_planes(const chromdn_picture& pic, const format_def& f, plane_set& out) {
    const int h = rows_of(pic.height);
    if (!lays_out(f, pic.width)) return CHROMDN_EWIDTH;
    out.f = &f;
    // All three entries are set, so planes the format lacks are null with stride 0 whatever the
    // plane_set held before.
    for (int p = 0; p < 3; p++) out.p[p] = nullptr, out.s[p] = 0;
    for (int p = 0; p < f.info.planes; p++) {
        int row_bytes, rows;
        plane_geometry(f, pic.width, h, p, row_bytes, rows);
        // Strides are given positive even for a bottom-up picture; only the sign of the height
        // tells the row order.
        if (pic.stride[p] < row_bytes) return CHROMDN_ESTRIDE;
        // The low bit of the OR is set when either the address or the stride is odd. With both
        // even, every row starts at an even address, as 16-bit words need.
        if (f.words() && ((reinterpret_cast<uintptr_t>(pic.data[p]) | static_cast<unsigned>(pic.stride[p])) & 1))
            return CHROMDN_EALIGN;
        out.p[p] = static_cast<uint8_t*>(pic.data[p]);
        out.s[p] = pic.stride[p];
        // A bottom-up plane from its last stored row, the picture's first, upward.
        if (pic.height < 0) {
            // With 4 rows and a stride of 100, the start moves on by 300 and the stride becomes
            // -100, so the rows are read at 300, 200, 100 and 0. The test keeps an empty plane
            // from stepping to a row before its start.
            if (rows > 0) out.p[p] += offset(rows - 1, out.s[p]);
            out.s[p] = -out.s[p];
        }
    }
    return CHROMDN_OK;
}

// The steps depend on each other: formats are looked up before their plane counts are used, sizes
// are checked before rows_of and take_planes rely on them, and the band is checked last, against
// the positive height.
int convert_checked(const chromdn_picture* src, const chromdn_picture* dst, int mode, int first, int count) {
    if (!src || !dst) return CHROMDN_ENULL;
    const format_def* sf = format_of(src->format);
    const format_def* df = format_of(dst->format);
    if (!sf || !df || !sf->source() || df->source()) return CHROMDN_EFORMAT;
    if (sf->info.bits != df->info.bits) return CHROMDN_EDEPTH;
    // The flag travels in the same int as the mode, so it is taken off before the range test,
    // which would otherwise refuse it.
    const bool cold = (mode & CHROMDN_COLD_RESULT) != 0;
    mode &= ~CHROMDN_COLD_RESULT;
    if (mode < mode_frame || mode > mode_bottom_field) return CHROMDN_EMODE;
    // Only the planes the format has are looked at; the other pointers may be null.
    for (int p = 0; p < sf->info.planes; p++)
        if (!src->data[p]) return CHROMDN_ENULL;
    for (int p = 0; p < df->info.planes; p++)
        if (!dst->data[p]) return CHROMDN_ENULL;
    if (const int e = check_size(src->width, src->height)) return e;
    if (const int e = check_size(dst->width, dst->height)) return e;
    // Heights are compared without their signs, so a bottom-up source may go with a top-down
    // result or the reverse; take_planes turns each on its own.
    if (src->width != dst->width || rows_of(src->height) != rows_of(dst->height)) return CHROMDN_ESIZE;
    plane_set in, out;
    if (const int e = take_planes(*src, *sf, in)) return e;
    if (const int e = take_planes(*dst, *df, out)) return e;
    const int h = rows_of(src->height);
    if (const int e = check_band(h, first, count)) return e;
    // The band becomes a half-open range here. The sum cannot overflow, as check_band has held it
    // to the picture's chroma rows.
    convert_band(in, out, src->width, h, mode, first, first + count, streamed_planes(out, src->width, h, cold));
    return CHROMDN_OK;
}

}  // namespace
}  // namespace chromdn

using namespace chromdn;

extern "C" {

int chromdn_decimate_plane_rows(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                                int height, int field_mode, int first_row, int row_count) {
    if (!src || !dst) return CHROMDN_ENULL;
    if (const int e = check_size(width, height)) return e;
    // Samples are one byte each, so the width is also the bytes of a row.
    if (src_stride < width || dst_stride < width) return CHROMDN_ESTRIDE;
    const int h = rows_of(height);
    if (const int e = check_band(h, first_row, row_count)) return e;
    ptrdiff_t sstride = src_stride;
    if (height < 0) {  // bottom-up: from its last stored row upward
        if (h > 0) src += offset(h - 1, sstride);
        sstride = -sstride;
    }
    // dst is the start of the whole output plane, not of the band: row q goes to dst + q *
    // dst_stride, so calls for different bands pass the same pointer.
    chroma_decimate_rows(src, sstride, dst, dst_stride, static_cast<size_t>(width), h, mode_of_switch(field_mode),
                         first_row, first_row + row_count);
    return CHROMDN_OK;
}

int chromdn_decimate_plane(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width, int height,
                           int field_mode) {
    return chromdn_decimate_plane_rows(src, src_stride, dst, dst_stride, width, height, field_mode, 0,
                                       whole_band(height));
}

int chromdn_uyvy_to_i420_rows(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                              int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height,
                              int field_mode, int first_row, int row_count) {
    // The cast is there because chromdn_picture has no const form for its plane pointers. Planes
    // and strides not listed are zero-initialised.
    const chromdn_picture in = {CHROMDN_UYVY, width, height, {const_cast<uint8_t*>(src)}, {src_stride}};
    // Only the source keeps a negative height; the result is described as top-down, so the picture
    // is turned over on the way.
    const chromdn_picture out = {CHROMDN_I420, width, top_down(height), {dst_y, dst_u, dst_v},
                                 {dst_stride_y, dst_stride_u, dst_stride_v}};
    return convert_checked(&in, &out, mode_of_switch(field_mode), first_row, row_count);
}

int chromdn_uyvy_to_i420(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                         int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height, int field_mode) {
    return chromdn_uyvy_to_i420_rows(src, src_stride, dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v, dst_stride_v,
                                     width, height, field_mode, 0, whole_band(height));
}

int chromdn_i422_to_i420_rows(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                              const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y,
                              uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
                              int height, int field_mode, int first_row, int row_count) {
    const chromdn_picture in = {CHROMDN_I422, width, height,
                                {const_cast<uint8_t*>(src_y), const_cast<uint8_t*>(src_u), const_cast<uint8_t*>(src_v)},
                                {src_stride_y, src_stride_u, src_stride_v}};
    const chromdn_picture out = {CHROMDN_I420, width, top_down(height), {dst_y, dst_u, dst_v},
                                 {dst_stride_y, dst_stride_u, dst_stride_v}};
    return convert_checked(&in, &out, mode_of_switch(field_mode), first_row, row_count);
}

int chromdn_i422_to_i420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                         const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                         int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height, int field_mode) {
    return chromdn_i422_to_i420_rows(src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, dst_y,
                                     dst_stride_y, dst_u, dst_stride_u, dst_v, dst_stride_v, width, height,
                                     field_mode, 0, whole_band(height));
}

int chromdn_convert_rows(const chromdn_picture* src, const chromdn_picture* dst, int mode, int first_row,
                         int row_count) {
    return convert_checked(src, dst, mode, first_row, row_count);
}

int chromdn_convert(const chromdn_picture* src, const chromdn_picture* dst, int mode) {
    // A null src must not be read for its height; 0 stands in until convert_checked returns
    // CHROMDN_ENULL.
    const int height = src ? src->height : 0;
    return convert_checked(src, dst, mode, 0, whole_band(height));
}

int chromdn_plane_size(int format, int width, int height, int plane, int* row_bytes, int* rows) {
    const format_def* f = format_of(format);
    if (!f) return CHROMDN_EFORMAT;
    if (plane < 0 || plane >= f->info.planes) return CHROMDN_EPLANE;
    if (const int e = check_size(width, height)) return e;
    if (!lays_out(*f, width)) return CHROMDN_EWIDTH;
    int b, r;
    // The sign of the height does not matter here: bottom-up and top-down pictures need the same
    // room.
    plane_geometry(*f, width, rows_of(height), plane, b, r);
    // Either output pointer may be null if the caller does not want that value, and neither is
    // written when a check fails.
    if (row_bytes) *row_bytes = b;
    if (rows) *rows = r;
    return CHROMDN_OK;
}

const char* chromdn_kernel_level(void) { return simd_name(simd_active()); }

const char* chromdn_version(void) { return version; }

unsigned chromdn_version_number(void) {
    // Made from the same three macros as the version text, so the two agree.
    return CHROMDN_VERSION_CHECK(CHROMDN_VERSION_MAJOR, CHROMDN_VERSION_MINOR, CHROMDN_VERSION_PATCH);
}

const char* chromdn_error_text(int code) {
    // Every text is a string literal, which the caller must not free. A code with no case falls
    // out of the switch to the last return, so the result is never null.
    switch (code) {
    case CHROMDN_OK: return "success";
    case CHROMDN_ENULL: return "a plane pointer is NULL";
    case CHROMDN_ENEGATIVE: return "a negative width";
    case CHROMDN_ESTRIDE: return "a stride smaller than the bytes of one row";
    case CHROMDN_ETOOLARGE: return "a width or height past " CHROMDN_STR(CHROMDN_MAX_SIZE);
    case CHROMDN_EROWS: return "a band of rows outside the picture";
    case CHROMDN_EFORMAT: return "an unknown format, or a 4:2:0 source or 4:2:2 result";
    case CHROMDN_EDEPTH: return "source and result of different bit depths";
    case CHROMDN_EWIDTH: return "a width the format cannot lay out (v210 takes even widths only)";
    case CHROMDN_EMODE: return "an unknown mode";
    case CHROMDN_ESIZE: return "source and result of different sizes";
    case CHROMDN_EPLANE: return "a plane the format does not have";
    case CHROMDN_EALIGN: return "a plane of 16-bit words at an odd address or with an odd stride";
    case CHROMDN_ENOMEM: return "out of memory";
    }
    return "unknown result code";
}

}  // extern "C"
