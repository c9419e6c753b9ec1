/*
 * chromdn: exact 4:2:2 to 4:2:0 chroma decimation, whole frame or field by
 * field, with a 12-tap integer filter.
 *
 * Planes are passed as a pointer to their first row and a stride, the bytes
 * from one row to the next (rows may be padded). Widths and heights are in
 * samples of the plane or picture named. Every function returns 0, or a
 * negative CHROMDN_E* code when its arguments are refused, in which case
 * nothing was written. Nothing is allocated, no state is kept between
 * calls, and calls on different planes may run in parallel.
 */
#ifndef CHROMDN_H
#define CHROMDN_H

#include <stdint.h>

#define CHROMDN_VERSION_MAJOR 1
#define CHROMDN_VERSION_MINOR 0
#define CHROMDN_VERSION_PATCH 0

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
    CHROMDN_ENEGATIVE = -2,  /* a negative width or height */
    CHROMDN_ESTRIDE = -3,    /* a stride smaller than the bytes of one row */
    CHROMDN_ETOOLARGE = -4,  /* a width or height past CHROMDN_MAX_SIZE */
    CHROMDN_EODDWIDTH = -5   /* packed 4:2:2 with an odd width */
};

/*
 * Halves one 8-bit chroma plane vertically: width x height samples in,
 * width x height/2 out (height/2 rounded down). field_mode 0 filters the
 * whole frame; any other value filters the top field (even rows) and the
 * bottom field (odd rows) each from its own rows, output rows alternating
 * top, bottom. src and dst must not overlap.
 */
CHROMDN_API int chromdn_decimate_plane(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                                       int height, int field_mode);

/*
 * Packed 4:2:2 (bytes Cb Y Cr Y, "UYVY") to planar 4:2:0: width x height
 * luma, and Cb (u) and Cr (v) planes of width/2 x height/2, decimated as by
 * chromdn_decimate_plane. The width must be even.
 */
CHROMDN_API int chromdn_uyvy_to_i420(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y,
                                     uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
                                     int height, int field_mode);

/*
 * Planar 4:2:2 to planar 4:2:0: luma is copied, the width/2 x height chroma
 * planes (width/2 rounded down) are decimated to width/2 x height/2.
 */
CHROMDN_API int chromdn_i422_to_i420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                                     const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y,
                                     uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
                                     int height, int field_mode);

/* The instruction set of the kernels in use: "scalar", "sse2", "avx2" or "neon". */
CHROMDN_API const char* chromdn_kernel_level(void);

/* The library's version, "MAJOR.MINOR.PATCH". */
CHROMDN_API const char* chromdn_version(void);

/* A short English text for a result code. */
CHROMDN_API const char* chromdn_error_text(int code);

#ifdef __cplusplus
}
#endif

#endif /* CHROMDN_H */
