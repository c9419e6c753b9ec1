/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * chromdn: exact 4:2:2 to 4:2:0 chroma decimation, whole frame or field by
 * field, with the 12-tap integer filter of the chromdn program.
 *
 * Planes are passed as a pointer to their first row and a stride, the bytes
 * from one row to the next (rows may be padded). Widths and heights are in
 * samples of the plane or picture named. Every function returns 0, or a
 * negative CHROMDN_E* code when its arguments are refused, in which case
 * nothing was written. Nothing is allocated, no state is kept between
 * calls, and calls on different planes may run in parallel. The library
 * needs the C library only: it links into C programs as it is.
 *
 * Sizes. For a picture of width W and height H, luma is W x H and every
 * chroma plane is ceil(W/2) samples wide, as in libyuv, ffmpeg, GStreamer
 * and YUV4MPEG2: 4:2:2 chroma has H rows, 4:2:0 chroma ceil(H/2). For an
 * odd H the last output row is filtered like every other one, its taps
 * past the last source row repeating the same edge rows. A negative height
 * means the source is stored bottom-up: its rows are read from the last
 * one upward, and the output is written top-down.
 *
 * The filter. Each output chroma row is a 12-tap weighted sum of source
 * chroma rows in the same column, in units of 1/512, rounded to nearest
 * (halves up) and clipped to 0..255. Taps above the first row repeat it,
 * taps below the last repeat the last one (in field mode: the field's own
 * first row, and rows H-2 and H-1; a one-row plane repeats its only row).
 *   Frame mode (field_mode 0): output row q from source rows 2q-5 .. 2q+6,
 *     weights 5 11 -21 -37 70 228 228 70 -37 -21 11 5. Its chroma sits
 *     midway between source rows 2q and 2q+1, where MPEG-2 puts 4:2:0
 *     chroma of a progressive frame. Horizontally nothing moves.
 *   Field mode (any other field_mode): the top field (even rows) and the
 *     bottom field (odd rows) are filtered each from its own rows only, and
 *     output rows alternate top, bottom. Top-field output row 2m comes from
 *     source rows 4m-10, 4m-8, ... 4m+12 with weights
 *     8 5 -30 -18 113 242 192 35 -38 -10 11 2; bottom-field output row 2m+1
 *     from rows 4m-9, 4m-7, ... 4m+13 with the same weights reversed. The
 *     chroma sits at the MPEG-2 interlaced 4:2:0 positions: a quarter of a
 *     field line below top-field line 2m (frame row 4m + 1/2) and three
 *     quarters below bottom-field line 2m (frame row 4m + 5/2).
 */
#ifndef CHROMDN_H
#define CHROMDN_H

#include <stdint.h>

#define CHROMDN_VERSION_MAJOR 1
#define CHROMDN_VERSION_MINOR 0
#define CHROMDN_VERSION_PATCH 0

/* One number for a version, ordered as versions are:
 * #if CHROMDN_VERSION >= CHROMDN_VERSION_CHECK(1, 1, 0) */
#define CHROMDN_VERSION_CHECK(major, minor, patch) (((major) << 16) | ((minor) << 8) | (patch))
/* The version of this header; chromdn_version_number() gives the library's. */
#define CHROMDN_VERSION CHROMDN_VERSION_CHECK(CHROMDN_VERSION_MAJOR, CHROMDN_VERSION_MINOR, CHROMDN_VERSION_PATCH)

/* The largest width and the largest height taken. */
#define CHROMDN_MAX_SIZE 16384

#if defined(CHROMDN_BUILDING) && defined(__GNUC__)
#define CHROMDN_API __attribute__((visibility("default")))
#else
#define CHROMDN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    CHROMDN_OK = 0,
    CHROMDN_ENULL = -1,      /* a plane pointer is NULL */
    CHROMDN_ENEGATIVE = -2,  /* a negative width */
    CHROMDN_ESTRIDE = -3,    /* a stride smaller than the bytes of one row */
    CHROMDN_ETOOLARGE = -4,  /* a width or height past CHROMDN_MAX_SIZE */
    CHROMDN_EROWS = -6       /* a band of rows outside the picture (-5 is not used) */
};

/*
 * Halves one 8-bit chroma plane vertically: width x |height| samples in,
 * width x ceil(|height|/2) out, as described above. src and dst must not
 * overlap.
 */
CHROMDN_API int chromdn_decimate_plane(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                                       int height, int field_mode);

/*
 * Packed 4:2:2 (bytes Cb Y Cr Y, "UYVY") to planar 4:2:0: width x height
 * luma, and Cb (u) and Cr (v) planes of ceil(width/2) x ceil(height/2),
 * decimated as by chromdn_decimate_plane. A source row holds ceil(width/2)
 * groups of four bytes (src_stride at least 4 * ceil(width/2)); for an odd
 * width the last group's second luma byte is padding and is not read.
 */
CHROMDN_API int chromdn_uyvy_to_i420(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y,
                                     uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
                                     int height, int field_mode);

/*
 * Planar 4:2:2 to planar 4:2:0: luma is copied, the ceil(width/2) x height
 * chroma planes are decimated to ceil(width/2) x ceil(height/2).
 */
CHROMDN_API int chromdn_i422_to_i420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                                     const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y,
                                     uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
                                     int height, int field_mode);

/*
 * Bands. Each function above has a _rows form that converts output chroma
 * rows first_row .. first_row + row_count - 1 only (0 <= first_row, 0 <=
 * row_count, first_row + row_count <= ceil(|height|/2)), with the luma rows
 * that go with them (2 * first_row up to 2 * (first_row + row_count) - 1,
 * those below |height|), and nothing else. Its arguments are those of the
 * whole picture: it reads the source rows the band's taps need, wherever
 * they lie. The bytes are those of the whole-picture call, so that a frame
 * may be split into bands converted on several threads at once. A band
 * outside the picture is refused with CHROMDN_EROWS.
 */
CHROMDN_API int chromdn_decimate_plane_rows(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                                            int width, int height, int field_mode, int first_row, int row_count);
CHROMDN_API int chromdn_uyvy_to_i420_rows(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y,
                                          uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v,
                                          int width, int height, int field_mode, int first_row, int row_count);
CHROMDN_API int chromdn_i422_to_i420_rows(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u,
                                          int src_stride_u, const uint8_t* src_v, int src_stride_v, uint8_t* dst_y,
                                          int dst_stride_y, uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v,
                                          int dst_stride_v, int width, int height, int field_mode, int first_row,
                                          int row_count);

/* The instruction set of the kernels in use: "scalar", "sse2", "avx2" or "neon". */
CHROMDN_API const char* chromdn_kernel_level(void);

/* The library's version, "MAJOR.MINOR.PATCH". */
CHROMDN_API const char* chromdn_version(void);

/* The library's version as CHROMDN_VERSION_CHECK makes it, to compare with
 * the CHROMDN_VERSION a program was built with. */
CHROMDN_API unsigned chromdn_version_number(void);

/* A short English text for a result code. */
CHROMDN_API const char* chromdn_error_text(int code);

#ifdef __cplusplus
}
#endif

#endif /* CHROMDN_H */
