/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * chromdn: exact 4:2:2 to 4:2:0 chroma decimation, whole frame or field by
 * field, with the 12-tap integer filter of the chromdn program.
 *
 * Planes are passed as a pointer to their first row and a stride, the bytes
 * from one row to the next (rows may be padded). Widths and heights are in
 * samples of the plane or picture named. Every function returns 0, or a
 * negative CHROMDN_E* code when its arguments are refused, in which case
 * nothing was written. Nothing is allocated and no state is kept between
 * calls (but for the interlace watch, whose chromdn_watch_new allocates
 * the state it keeps), and calls on different planes may run in parallel. The library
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
 * (halves up) and clipped to 0..255 (for samples of b bits, 8 to 16, to
 * 0..2^b - 1: the same taps, rounding and edge rows at every depth). Taps above the first row repeat it,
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
 *   One field alone (chromdn_convert's CHROMDN_MODE_TOP_FIELD and
 *     CHROMDN_MODE_BOTTOM_FIELD: a picture that holds one field, as from
 *     capture that delivers a field a buffer): output row q comes from the
 *     picture's rows 2q-5 .. 2q+6 with that field's weights above, so that
 *     the two fields' pictures give the same chroma as field mode gives
 *     the frame they weave into (for a frame height that is a multiple of
 *     4), at the same positions.
 */
#ifndef CHROMDN_H
#define CHROMDN_H

#include <stddef.h>
#include <stdint.h>

#define CHROMDN_VERSION_MAJOR 1
#define CHROMDN_VERSION_MINOR 2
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
    CHROMDN_EROWS = -6,      /* a band of rows outside the picture (-5 is not used) */
    CHROMDN_EFORMAT = -7,    /* an unknown format, or one on the wrong side (a 4:2:0 source, a 4:2:2 result) */
    CHROMDN_EDEPTH = -8,     /* source and result of different bit depths */
    CHROMDN_EWIDTH = -9,     /* a width the format cannot lay out (v210 takes even widths only) */
    CHROMDN_EMODE = -10,     /* an unknown mode */
    CHROMDN_ESIZE = -11,     /* source and result of different sizes */
    CHROMDN_EPLANE = -12,    /* a plane the format does not have */
    CHROMDN_EALIGN = -13,    /* a plane of 16-bit words at an odd address or with an odd stride */
    CHROMDN_ENOMEM = -14     /* no memory for a watch's state */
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

/*
 * One door for every layout: a picture descriptor and one conversion.
 *
 * Formats. Sources are 4:2:2, results 4:2:0; the result keeps the source's
 * depth. Sizes are laid out as above (chroma ceil(W/2) wide, 4:2:0 chroma
 * ceil(H/2) rows). Samples wider than 8 bits sit in 16-bit little-endian
 * words: LSB-aligned (the value is the word) or MSB-aligned (the value is
 * the word's top bits; its low bits are not read, and are written 0).
 * Samples are taken as the words hold them: an LSB-aligned word above
 * 2^bits - 1 is filtered as its value, and every result is clipped.
 *
 *   format            planes (in data[] order)                 bits  peers' names
 *   CHROMDN_UYVY      Cb Y Cr Y bytes                           8    UYVY, uyvy422
 *   CHROMDN_YUY2      Y Cb Y Cr bytes                           8    YUY2, yuyv422
 *   CHROMDN_I422      Y, Cb, Cr                                 8    Y42B, yuv422p
 *   CHROMDN_NV16      Y, CbCr interleaved                       8    NV16, nv16
 *   CHROMDN_V210      6 pixels in 16 bytes, rows of 128-byte   10    v210
 *                     blocks (48 pixels); even widths only
 *   CHROMDN_I422_10   Y, Cb, Cr words, LSB-aligned             10    I422_10LE, yuv422p10le
 *   CHROMDN_I422_12   Y, Cb, Cr words, LSB-aligned             12    I422_12LE, yuv422p12le
 *   CHROMDN_I422_16   Y, Cb, Cr words                          16    yuv422p16le
 *   CHROMDN_P210      Y, CbCr interleaved words, MSB-aligned   10    P210, p210le
 *   CHROMDN_Y210      Y Cb Y Cr words, MSB-aligned             10    Y210, y210le
 *   CHROMDN_I420      Y, Cb, Cr                                 8    I420, yuv420p
 *   CHROMDN_NV12      Y, CbCr interleaved                       8    NV12, nv12
 *   CHROMDN_I420_10   Y, Cb, Cr words, LSB-aligned             10    I420_10LE, yuv420p10le
 *   CHROMDN_I420_12   Y, Cb, Cr words, LSB-aligned             12    I420_12LE, yuv420p12le
 *   CHROMDN_I420_16   Y, Cb, Cr words                          16    yuv420p16le
 *   CHROMDN_P010      Y, CbCr interleaved words, MSB-aligned   10    P010_10LE, p010le
 *
 * Any 4:2:2 source converts to any 4:2:0 result of its depth: 8 bits to
 * I420 or NV12, 10 bits to I420_10 or P010, 12 to I420_12, 16 to I420_16.
 * Luma passes through (its words moved between alignments where the two
 * formats differ); chroma is filtered as described above. A planar result
 * keeps each luma word as it is, an LSB-aligned word above 2^bits - 1
 * too; P010, whose words hold 10 bits, takes an I422_10 luma word above
 * 1023 as 1023 (1023 << 6), as ffmpeg's conversion clips it.
 */
typedef enum chromdn_format {
    CHROMDN_FORMAT_NONE = 0,
    CHROMDN_UYVY = 1,
    CHROMDN_YUY2 = 2,
    CHROMDN_I422 = 3,
    CHROMDN_NV16 = 4,
    CHROMDN_V210 = 5,
    CHROMDN_I422_10 = 6,
    CHROMDN_I422_12 = 7,
    CHROMDN_I422_16 = 8,
    CHROMDN_P210 = 9,
    CHROMDN_Y210 = 10,
    CHROMDN_I420 = 64,
    CHROMDN_NV12 = 65,
    CHROMDN_I420_10 = 66,
    CHROMDN_I420_12 = 67,
    CHROMDN_I420_16 = 68,
    CHROMDN_P010 = 69
} chromdn_format;

/* How chroma is halved. */
typedef enum chromdn_mode {
    CHROMDN_MODE_FRAME = 0,        /* the picture as one frame */
    CHROMDN_MODE_FIELDS = 1,       /* the picture as two interleaved fields, each on its own */
    CHROMDN_MODE_TOP_FIELD = 2,    /* the picture is a top field alone */
    CHROMDN_MODE_BOTTOM_FIELD = 3  /* the picture is a bottom field alone */
} chromdn_mode;

/*
 * Flags ORed into the mode of chromdn_convert and chromdn_convert_rows.
 *
 * CHROMDN_COLD_RESULT: the result will not be read back soon (it is
 * written to a file, a pipe or a device, or waits in a pool larger than
 * the cache), so that keeping it in the cache would only push out what is
 * read again. The library then writes every result row that begins on a
 * 64-byte line, in a plane whose stride is a multiple of 64, with
 * streaming (non-temporal) stores, which skip the read of each line that
 * ordinary stores make first. Without the flag the library does so only
 * for results too large to stay in the last-level cache. The bytes are
 * the same either way, and every store is complete when the call returns.
 * Libraries before 1.2.0 refuse the flag (CHROMDN_EMODE): a program that
 * may run on one checks chromdn_version_number() first.
 *   chromdn_convert(&src, &dst, CHROMDN_MODE_FIELDS | CHROMDN_COLD_RESULT);
 */
enum { CHROMDN_COLD_RESULT = 0x100 };

/*
 * A picture: its format, its size in luma samples, and its planes, each a
 * pointer to its first row and a stride in bytes (at least the bytes of
 * one row, chromdn_plane_size's row_bytes). Entries past the format's
 * planes are not read. A negative height means the picture's rows are
 * stored bottom-up: each plane's pointer is then its first stored row,
 * the picture's last. A source's planes are only read.
 */
typedef struct chromdn_picture {
    int format;  /* a chromdn_format */
    int width, height;
    void* data[3];
    int stride[3];
} chromdn_picture;

/*
 * Converts src (a 4:2:2 picture) into dst (a 4:2:0 picture of the same
 * depth and size; either may be bottom-up). Refused with nothing written:
 * an unknown or misplaced format (CHROMDN_EFORMAT), a depth change
 * (CHROMDN_EDEPTH), sizes that differ (CHROMDN_ESIZE), an unknown mode
 * (CHROMDN_EMODE), a width the format cannot lay out (CHROMDN_EWIDTH), a
 * NULL plane, a negative width, a stride below a row, a plane of words at
 * an odd address or stride (CHROMDN_EALIGN), a side past CHROMDN_MAX_SIZE.
 * The planes of src and dst must not overlap.
 */
CHROMDN_API int chromdn_convert(const chromdn_picture* src, const chromdn_picture* dst, int mode);

/* chromdn_convert of a band of output chroma rows only, as the _rows
 * functions above: rows first_row .. first_row + row_count - 1 of the
 * ceil(|height|/2) chroma rows, and their luma rows. */
CHROMDN_API int chromdn_convert_rows(const chromdn_picture* src, const chromdn_picture* dst, int mode, int first_row,
                                     int row_count);

/*
 * Plane `plane` (0, 1, 2) of a width x |height| picture in `format`: the
 * bytes of one of its rows (*row_bytes, the least stride; v210's rows are
 * whole 128-byte blocks) and its rows (*rows). Either pointer may be NULL.
 * Returns 0, or CHROMDN_EFORMAT, CHROMDN_EPLANE, CHROMDN_ENEGATIVE,
 * CHROMDN_ETOOLARGE or CHROMDN_EWIDTH, having written nothing.
 */
CHROMDN_API int chromdn_plane_size(int format, int width, int height, int plane, int* row_bytes, int* rows);

/* What a format is. */
typedef struct chromdn_format_info {
    const char* name;      /* "uyvy", "i422_10", "p010", ...: the names chromdn_format_by_name takes */
    int bits;              /* bits a sample: 8, 10, 12 or 16 */
    int planes;            /* 1 to 3 */
    int vertical_subsampling; /* 1 for a 4:2:2 source, 2 for a 4:2:0 result */
    int shift;             /* the bits below a sample in its 16-bit word: 6 for the MSB-aligned P210, Y210
                              and P010, 0 for every other format */
} chromdn_format_info;

/* The description of a format, or NULL for an unknown one. Later versions
 * may add members at the end. */
CHROMDN_API const chromdn_format_info* chromdn_format_describe(int format);

/* The format of a name (as chromdn_format_info gives it, any case), or
 * CHROMDN_FORMAT_NONE. */
CHROMDN_API int chromdn_format_by_name(const char* name);

/* The formats in the library's order, sources first: the one after
 * `format` (CHROMDN_FORMAT_NONE gives the first), or CHROMDN_FORMAT_NONE
 * after the last.
 *   for (int f = chromdn_format_next(0); f; f = chromdn_format_next(f)) ... */
CHROMDN_API int chromdn_format_next(int format);

/*
 * The interlace watch: whether pictures about to be converted whole
 * (CHROMDN_MODE_FRAME) hold two fields taken at different moments, whose
 * chroma frame mode would smear together, for material that does not say
 * which it is (a progressive mark that is wrong, or none at all).
 *
 * It looks at the luma of the first pictures of a stream, one after
 * another, and compares three ways of weaving two fields: the picture's own
 * two fields, its top field with the bottom field of the picture before,
 * and its bottom field with the top field before. In a progressive picture
 * that moves, its own fields fit each other best by far, both weaves across
 * pictures are a frame's motion apart. In an interlaced one, its own fields
 * are half a frame apart, and so is one of the weaves across (the top field
 * with the bottom one before it when the top field comes first): the two
 * fit about as well, and the third, one and a half frames apart, worse;
 * its own weave combs where the picture moves (a progressive picture that
 * rolls up or down, as credits do, can fit one weave across as well as
 * its own, but its own has no comb there). A picture counts when it moved
 * enough to tell: when the weaves differ by
 * more than chance, so that detail one line high that stands still (which
 * combs every weave alike) and noise do not count. The verdict is combed
 * as soon as three pictures that counted showed two moments in one field
 * order; not combed once five have counted without that, or after the
 * first 50 pictures, however few counted. A watch looks at up to 2^16
 * luma samples of a picture, around a grid of rows of both fields: on an
 * AMD Zen 3 core, 80 to 100 microseconds a picture of 8-bit luma at 576
 * or 1080 lines, 130 to 150 for 16-bit words, 280 (576) to 470 (1080) for
 * v210, whose rows are unpacked; nothing once decided.
 *
 *   chromdn_watch* w;
 *   if (chromdn_watch_new(width, height, &w) == CHROMDN_OK) {
 *       for each picture, until the verdict:
 *           if (chromdn_watch_look(w, &picture) == CHROMDN_WATCH_COMBED) warn;
 *       chromdn_watch_free(w);
 *   }
 */
typedef struct chromdn_watch chromdn_watch;

/* Verdicts, as chromdn_watch_look returns them. */
enum {
    CHROMDN_WATCH_LOOKING = 0,   /* not yet decided: the next picture, please */
    CHROMDN_WATCH_COMBED = 1,    /* the pictures are interlaced: convert them with CHROMDN_MODE_FIELDS */
    CHROMDN_WATCH_NOT_COMBED = 2 /* decided: they did not show two moments (progressive, or too still to tell) */
};

/*
 * A watch for pictures of width x |height|, in *watch (NULL on failure);
 * chromdn_watch_free frees it. Refused: watch NULL (CHROMDN_ENULL), a
 * negative width (CHROMDN_ENEGATIVE), a side past CHROMDN_MAX_SIZE
 * (CHROMDN_ETOOLARGE), no memory (CHROMDN_ENOMEM). Pictures of fewer than
 * 4 rows, or of no column, cannot show the comb: their watch is decided
 * at once, CHROMDN_WATCH_NOT_COMBED.
 */
CHROMDN_API int chromdn_watch_new(int width, int height, chromdn_watch** watch);

/* Frees a watch (NULL: nothing). */
CHROMDN_API void chromdn_watch_free(chromdn_watch* watch);

/*
 * Looks at the next picture, of any format (source or result; its luma
 * plane is read, nothing is written) and of the watch's size; a negative
 * height is a bottom-up picture, as for chromdn_convert. Returns the
 * verdict so far: CHROMDN_WATCH_LOOKING, or once decided the verdict,
 * which every later call returns again without reading its picture.
 * Refused, the picture not counted: watch or picture NULL, or its luma
 * plane NULL (CHROMDN_ENULL), an unknown format (CHROMDN_EFORMAT), another
 * size than the watch's (CHROMDN_ESIZE), a v210 picture of odd width
 * (CHROMDN_EWIDTH), a luma stride below a row (CHROMDN_ESTRIDE), a plane
 * of words at an odd address or stride (CHROMDN_EALIGN). One watch is
 * used by one thread at a time.
 */
CHROMDN_API int chromdn_watch_look(chromdn_watch* watch, const chromdn_picture* picture);

/* What a watch saw. Later versions may add members at the end. */
typedef struct chromdn_watch_tally {
    int verdict;     /* CHROMDN_WATCH_LOOKING, _COMBED or _NOT_COMBED */
    int pictures;    /* pictures looked at */
    int moving;      /* of them, pictures that moved enough to tell */
    int combed;      /* of those, pictures that showed two moments */
    int field_order; /* with CHROMDN_WATCH_COMBED: 't' (the top field first) or 'b' (the bottom one); else 0 */
} chromdn_watch_tally;

/* What the watch saw so far, valid until its next call (NULL for a NULL
 * watch). */
CHROMDN_API const chromdn_watch_tally* chromdn_watch_seen(const chromdn_watch* watch);

/* The instruction set of the kernels in use: "scalar", "sse2", "avx2", "avxvnni"
 * (AVX2 with AVX-VNNI), "avx512" (AVX-512BW), "avx512vnni" (AVX-512BW with
 * AVX-512 VNNI) or "neon": the best this CPU has, or the best up to the one
 * that the environment variable CHROMDN_KERNELS names (read once, when the
 * kernels are first chosen). Every level gives the same bytes. */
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
