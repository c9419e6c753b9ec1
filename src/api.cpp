// The library's public functions: argument checks around the same row
// kernels the program uses.
#include <chromdn.h>

#include <algorithm>
#include <cstring>

#include "chroma.h"
#include "frame.h"
#include "simd.h"

namespace {

// Exposes vertical 4:2:2 to 4:2:0 chroma reduction as C functions over caller-owned planes. The
// conversions check pointers, then sizes, then strides, and return a result code before any output
// is written if a check fails. Planar input goes through decimate in one pass per plane; packed
// input is split in column strips, each unpacked row by row into small rings that feed the row
// filter as soon as its taps are present.
#define CHROMDN_STR2(x) #x
// The extra level makes the preprocessor expand the argument first; using # directly would yield
// the macro's name instead of its number.
#define CHROMDN_STR(x) CHROMDN_STR2(x)
constexpr const char version[] =
    CHROMDN_STR(CHROMDN_VERSION_MAJOR) "." CHROMDN_STR(CHROMDN_VERSION_MINOR) "." CHROMDN_STR(CHROMDN_VERSION_PATCH);

// Packed rows are converted in strips of this many chroma columns, whose
// 4:2:2 chroma lives in a ring of rows on the stack. The ring must hold the
// 24 rows that one output row's taps span, plus the row just unpacked.
constexpr size_t strip = 256;
constexpr int ring_rows = 64;
// A power of two is what chroma_decimate_rows requires of a ring.
static_assert((ring_rows & (ring_rows - 1)) == 0 && ring_rows > 24 + 1);

int check_size(int width, int height) {
    if (width < 0 || height < 0) return CHROMDN_ENEGATIVE;
    if (width > CHROMDN_MAX_SIZE || height > CHROMDN_MAX_SIZE) return CHROMDN_ETOOLARGE;
    return CHROMDN_OK;
}

// Widens before multiplying: row 40000 at stride 65536 is 2621440000, past a 32-bit int.
ptrdiff_t offset(int row, int stride) { return static_cast<ptrdiff_t>(row) * stride; }

void decimate(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width, int height, int mode) {
    build_clip_tab();
    chroma_decimate_rows(src, src_stride, dst, dst_stride, static_cast<size_t>(width), height, mode, 0, height / 2);
}

}  // namespace

extern "C" {

// Here width counts the plane's own samples and is not halved. An odd height drops the half row: 5
// rows give 2.
int chromdn_decimate_plane(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width, int height,
                           int field_mode) {
    if (!src || !dst) return CHROMDN_ENULL;
    if (const int e = check_size(width, height)) return e;
    if (src_stride < width || dst_stride < width) return CHROMDN_ESTRIDE;
    decimate(src, src_stride, dst, dst_stride, width, height, field_mode);
    return CHROMDN_OK;
}

int chromdn_uyvy_to_i420(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                         int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height, int field_mode) {
    if (!src || !dst_y || !dst_u || !dst_v) return CHROMDN_ENULL;
    if (const int e = check_size(width, height)) return e;
    if (width % 2 != 0) return CHROMDN_EODDWIDTH;
    const int cw = width / 2;
    // Sizes are known to be non-negative by now, so this also turns away negative strides.
    if (src_stride < 2 * width || dst_stride_y < width || dst_stride_u < cw || dst_stride_v < cw)
        return CHROMDN_ESTRIDE;
    build_clip_tab();
    // Two rings of 64 * 256 = 16384 bytes each, whatever the frame size.
    uint8_t cb[ring_rows * strip], cr[ring_rows * strip];
    // For width 720, cw is 360: strips of 256 and 104 columns, the second starting 1024 bytes into
    // the packed row, 512 into luma and 256 into chroma.
    for (size_t x0 = 0; x0 < static_cast<size_t>(cw); x0 += strip) {
        const size_t n = std::min(strip, static_cast<size_t>(cw) - x0);
        int done = 0;
        for (int r = 0; r < height; r++) {
            // Row 70 lands in slot 6, overwriting row 6, which no pending output row still needs.
            const size_t slot = static_cast<size_t>(r % ring_rows) * strip;
            unpack_part(src + offset(r, src_stride) + 4 * x0, 4 * n, dst_y + offset(r, dst_stride_y) + 2 * x0,
                        cb + slot, cr + slot);
            // In whole-frame mode output row 0 reaches down to source row 6, so in a taller frame
            // it becomes ready at r = 6. The last source row releases all the rest, whose lower
            // taps are clamped.
            const int ready = chroma_rows_ready(height, field_mode, r + 1);
            // Ring rows stay strip bytes apart even when n is smaller. The range from done to
            // ready is often empty.
            chroma_decimate_rows(cb, strip, dst_u + x0, dst_stride_u, n, height, field_mode, done, ready, ring_rows);
            chroma_decimate_rows(cr, strip, dst_v + x0, dst_stride_v, n, height, field_mode, done, ready, ring_rows);
            done = ready;
        }
    }
    return CHROMDN_OK;
}

int chromdn_i422_to_i420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                         const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                         int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height, int field_mode) {
    if (!src_y || !src_u || !src_v || !dst_y || !dst_u || !dst_v) return CHROMDN_ENULL;
    if (const int e = check_size(width, height)) return e;
    // Odd widths are accepted here: width 5 copies 5 luma samples but filters 2 chroma columns.
    const int cw = width / 2;
    if (src_stride_y < width || dst_stride_y < width || src_stride_u < cw || src_stride_v < cw || dst_stride_u < cw ||
        dst_stride_v < cw)
        return CHROMDN_ESTRIDE;
    // Copying by row allows different strides and leaves the destination's padding untouched.
    for (int r = 0; r < height; r++)
        std::memcpy(dst_y + offset(r, dst_stride_y), src_y + offset(r, src_stride_y), static_cast<size_t>(width));
    decimate(src_u, src_stride_u, dst_u, dst_stride_u, cw, height, field_mode);
    decimate(src_v, src_stride_v, dst_v, dst_stride_v, cw, height, field_mode);
    return CHROMDN_OK;
}

const char* chromdn_kernel_level(void) { return simd_name(simd_active()); }

const char* chromdn_version(void) { return version; }

// Returns string literals, so the caller must not free or modify them.
const char* chromdn_error_text(int code) {
    switch (code) {
    case CHROMDN_OK: return "success";
    case CHROMDN_ENULL: return "a plane pointer is NULL";
    case CHROMDN_ENEGATIVE: return "a negative width or height";
    case CHROMDN_ESTRIDE: return "a stride smaller than the bytes of one row";
    case CHROMDN_ETOOLARGE: return "a width or height past " CHROMDN_STR(CHROMDN_MAX_SIZE);
    case CHROMDN_EODDWIDTH: return "packed 4:2:2 needs an even width";
    }
    return "unknown result code";
}

}  // extern "C"
