// SPDX-License-Identifier: BSD-2-Clause
// The scalar kernels: the reference every other level matches byte for byte.
#include "scalar.h"

namespace chromdn {

namespace {

// sum[x] += t * (a[x] + b[x]), or t * a[x] without b.
void add_row(int* __restrict sum, const uint8_t* __restrict a, const uint8_t* __restrict b, int t, size_t m) {
    if (b)
        for (size_t x = 0; x < m; x++) sum[x] += t * (a[x] + b[x]);
    else
        for (size_t x = 0; x < m; x++) sum[x] += t * a[x];
}

}  // namespace

// Scalar kernel. A symmetric filter adds each pair of equally weighted rows
// first, so six multiplications serve twelve taps. Columns go in blocks,
// one tap row at a time, which lets a compiler vectorise the sums on any CPU.
void filter_row_c(const uint8_t* const rows[12], const int16_t taps[12], uint8_t* dst, size_t n) {
    bool symmetric = true;
    for (int k = 0; k < 6; k++) symmetric = symmetric && taps[k] == taps[11 - k];
    const uint8_t* const tab = clip_tab;
    constexpr size_t block = 256;
    int sum[block];
    for (size_t x0 = 0; x0 < n; x0 += block) {
        const size_t m = n - x0 < block ? n - x0 : block;
        for (size_t x = 0; x < m; x++) sum[x] = 256;
        for (int k = 0; k < (symmetric ? 6 : 12); k++)
            add_row(sum, rows[k] + x0, symmetric ? rows[11 - k] + x0 : nullptr, taps[k], m);
        for (size_t x = 0; x < m; x++) dst[x0 + x] = tab[sum[x] >> 9];
    }
}

void unpack_c(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    size_t p = 0;
    for (; p + 4 <= n; p += 4) {
        *cb++ = src[p];
        *y++ = src[p + 1];
        *cr++ = src[p + 2];
        *y++ = src[p + 3];
    }
    if (p < n) *cb = src[p];
    if (p + 1 < n) *y = src[p + 1];
    if (p + 2 < n) *cr = src[p + 2];
}

// Samples of up to 16 bits: the sum lies within -65535 * 116 + 256 and
// 65535 * 628 + 256 (the weights' negative and positive parts, the field
// filters' within those), well inside 32 bits.
void filter16_row_c(const uint16_t* const rows[12], const int16_t taps[12], uint16_t* dst, size_t n, unsigned max) {
    constexpr size_t block = 256;
    int32_t sum[block];
    const auto top = static_cast<int32_t>(max);
    for (size_t x0 = 0; x0 < n; x0 += block) {
        const size_t m = n - x0 < block ? n - x0 : block;
        for (size_t x = 0; x < m; x++) sum[x] = 256;
        for (int k = 0; k < 12; k++) {
            const uint16_t* __restrict r = rows[k] + x0;
            const int32_t t = taps[k];
            for (size_t x = 0; x < m; x++) sum[x] += t * r[x];
        }
        for (size_t x = 0; x < m; x++) {
            const int32_t v = sum[x] >> 9;
            dst[x0 + x] = static_cast<uint16_t>(v < 0 ? 0 : v > top ? top : v);
        }
    }
}

void unpack_yuy2_c(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    for (size_t p = 0; p + 4 <= n; p += 4) {
        *y++ = src[p];
        *cb++ = src[p + 1];
        *y++ = src[p + 2];
        *cr++ = src[p + 3];
    }
}

void split_c(const uint8_t* src, size_t n, uint8_t* a, uint8_t* b) {
    for (size_t i = 0; i < n; i++) a[i] = src[2 * i], b[i] = src[2 * i + 1];
}

void merge_c(const uint8_t* a, const uint8_t* b, size_t n, uint8_t* dst) {
    for (size_t i = 0; i < n; i++) dst[2 * i] = a[i], dst[2 * i + 1] = b[i];
}

void split16_c(const uint16_t* src, size_t n, uint16_t* a, uint16_t* b, int shift) {
    for (size_t i = 0; i < n; i++)
        a[i] = static_cast<uint16_t>(src[2 * i] >> shift), b[i] = static_cast<uint16_t>(src[2 * i + 1] >> shift);
}

void merge16_c(const uint16_t* a, const uint16_t* b, size_t n, uint16_t* dst, int shift) {
    for (size_t i = 0; i < n; i++)
        dst[2 * i] = static_cast<uint16_t>(a[i] << shift), dst[2 * i + 1] = static_cast<uint16_t>(b[i] << shift);
}

// Words moved down by `right`, clipped to the most that `left` bits up can
// hold (0xFFFF >> left: an LSB-aligned 10-bit word above 1023 becomes 1023
// on its way into P010), and moved up by `left`. Exact in 16 bits: the
// clipped value is at most 0xFFFF >> left, so moved up it is at most 0xFFFF
// and no bit is lost.
void shift16_c(const uint16_t* src, size_t n, uint16_t* dst, int right, int left) {
    const unsigned top = 0xFFFFu >> left;
    for (size_t i = 0; i < n; i++) {
        const unsigned v = src[i] >> right;
        dst[i] = static_cast<uint16_t>((v < top ? v : top) << left);
    }
}
namespace {
constexpr bool clipped_fits(int left) { return ((0xFFFFu >> left) << left) <= 0xFFFFu; }
static_assert(clipped_fits(0) && clipped_fits(6) && clipped_fits(15) && (0xFFFFu >> 6) << 6 == 1023u << 6);
}  // namespace

namespace {
// The three 10-bit samples of the little-endian word at p.
struct triple {
    uint16_t s0, s1, s2;
};
triple v210_word(const uint8_t* p) {
    const uint32_t w = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    return {static_cast<uint16_t>(w & 0x3ff), static_cast<uint16_t>(w >> 10 & 0x3ff),
            static_cast<uint16_t>(w >> 20 & 0x3ff)};
}
}  // namespace

void unpack_v210_c(const uint8_t* src, size_t pixels, uint16_t* y, uint16_t* cb, uint16_t* cr) {
    for (size_t p = 0; p < pixels; p += 6, src += 16) {
        const triple a = v210_word(src), b = v210_word(src + 4), c = v210_word(src + 8), d = v210_word(src + 12);
        const size_t k = p / 2;  // this block's first chroma
        const uint16_t ys[6] = {a.s1, b.s0, b.s2, c.s1, d.s0, d.s2};
        const uint16_t cbs[3] = {a.s0, b.s1, c.s2}, crs[3] = {a.s2, c.s0, d.s1};
        const size_t here = pixels - p < 6 ? pixels - p : 6;
        for (size_t i = 0; i < here; i++) y[p + i] = ys[i];
        for (size_t i = 0; i < here / 2; i++) cb[k + i] = cbs[i], cr[k + i] = crs[i];
    }
}

void unpack_y210_c(const uint16_t* src, size_t groups, uint16_t* y, uint16_t* cb, uint16_t* cr, int shift) {
    for (size_t g = 0; g < groups; g++) {
        y[2 * g] = static_cast<uint16_t>(src[4 * g] >> shift);
        cb[g] = static_cast<uint16_t>(src[4 * g + 1] >> shift);
        y[2 * g + 1] = static_cast<uint16_t>(src[4 * g + 2] >> shift);
        cr[g] = static_cast<uint16_t>(src[4 * g + 3] >> shift);
    }
}

// Two rows as two calls: the scalar level gains nothing from sharing rows,
// but filters by pairs as the faster levels do, so that every build runs
// the library's pairing of rows as those levels do.
template <filter_kind K>
void filter2_row_c(const uint8_t* const rows[14], uint8_t* dst0, uint8_t* dst1, size_t n) {
    filter_row_c(rows, filter_of(K).taps, dst0, n);
    filter_row_c(rows + 2, filter_of(K).taps, dst1, n);
}
template <filter_kind K>
void filter2_16_row_c(const uint16_t* const rows[14], uint16_t* dst0, uint16_t* dst1, size_t n, unsigned max) {
    filter16_row_c(rows, filter_of(K).taps, dst0, n, max);
    filter16_row_c(rows + 2, filter_of(K).taps, dst1, n, max);
}
// The merging form as what it stands for: the two rows of each plane,
// a part of the row at a time, merged.
template <filter_kind K>
void filter2_16_merge_row_c(const uint16_t* const a[14], const uint16_t* const b[14], uint16_t* dst0, uint16_t* dst1,
                            size_t n, unsigned max, int shift) {
    constexpr size_t part = 256;
    uint16_t fa0[part], fa1[part], fb0[part], fb1[part];
    for (size_t x = 0; x < n; x += part) {
        const size_t m = n - x < part ? n - x : part;
        const uint16_t* ra[14];
        const uint16_t* rb[14];
        for (int k = 0; k < 14; k++) ra[k] = a[k] + x, rb[k] = b[k] + x;
        filter2_16_row_c<K>(ra, fa0, fa1, m, max);
        filter2_16_row_c<K>(rb, fb0, fb1, m, max);
        merge16_c(fa0, fb0, m, dst0 + 2 * x, shift);
        merge16_c(fa1, fb1, m, dst1 + 2 * x, shift);
    }
}
template kernel_of<filter2_fn> filter2_row_c<frame_kind>;
template kernel_of<filter2_fn> filter2_row_c<top_kind>;
template kernel_of<filter2_fn> filter2_row_c<bottom_kind>;
template kernel_of<filter2_16_fn> filter2_16_row_c<frame_kind>;
template kernel_of<filter2_16_fn> filter2_16_row_c<top_kind>;
template kernel_of<filter2_16_fn> filter2_16_row_c<bottom_kind>;
template kernel_of<filter2_16_merge_fn> filter2_16_merge_row_c<frame_kind>;
template kernel_of<filter2_16_merge_fn> filter2_16_merge_row_c<top_kind>;
template kernel_of<filter2_16_merge_fn> filter2_16_merge_row_c<bottom_kind>;

}  // namespace chromdn
