#include "chroma.h"

#include <cstdlib>

#if defined(CHROMDN_SIMD_X86)
#include <immintrin.h>
#endif

const uint8_t* clip_tab = nullptr;

bool build_clip_tab() {
    if (clip_tab) return true;
    auto* tab = static_cast<uint8_t*>(std::malloc(1024));
    if (!tab) return false;
    for (int i = -384; i < 640; i++) tab[i + 384] = static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
    clip_tab = tab + 384;
    return true;
}

namespace {

// A vertical filter: tap k reads row j + first + step*k for the position j;
// a tap above row 0 reads row `top`, one at or below row h reads h - `back`.
struct filter {
    int first;
    int step;
    int top;
    int back;
    int16_t taps[12];
};

// Whole frame: centred between rows j and j+1.
constexpr filter frame_filter = {-5, 1, 0, 1, {5, 11, -21, -37, 70, 228, 228, 70, -37, -21, 11, 5}};
// Top field (even rows): a quarter of a field line below top-field line j/2.
// Below the frame it repeats row h-2, which for an odd h is a bottom-field row.
constexpr filter top_filter = {-10, 2, 0, 2, {8, 5, -30, -18, 113, 242, 192, 35, -38, -10, 11, 2}};
// Bottom field (odd rows): the top-field filter mirrored. Below the frame it
// repeats row h-1, which for an odd h is a top-field row.
constexpr filter bottom_filter = {-9, 2, 1, 1, {2, 11, -10, -38, 35, 192, 242, 113, -18, -30, 5, 8}};

// Scalar kernel. A symmetric filter adds each pair of equally weighted rows
// first, so six multiplications serve twelve taps.
void filter_row_c(const uint8_t* const rows[12], const int16_t taps[12], uint8_t* dst, size_t n) {
    bool symmetric = true;
    for (int k = 0; k < 6; k++) symmetric = symmetric && taps[k] == taps[11 - k];
    if (symmetric) {
        for (size_t x = 0; x < n; x++) {
            int sum = 256;
            for (int k = 0; k < 6; k++) sum += taps[k] * (rows[k][x] + rows[11 - k][x]);
            dst[x] = clip_tab[sum >> 9];
        }
        return;
    }
    for (size_t x = 0; x < n; x++) {
        int sum = 256;
        for (int k = 0; k < 12; k++) sum += taps[k] * rows[k][x];
        dst[x] = clip_tab[sum >> 9];
    }
}

#if defined(CHROMDN_SIMD_X86)

// Columns from `x` on, by the scalar kernel.
void filter_tail(const uint8_t* const rows[12], const int16_t taps[12], uint8_t* dst, size_t x, size_t n) {
    if (x >= n) return;
    const uint8_t* moved[12];
    for (int k = 0; k < 12; k++) moved[k] = rows[k] + x;
    filter_row_c(moved, taps, dst + x, n - x);
}

// SSE2: 16 columns a step. Rows are paired, widened to 16 bits and
// multiplied by their two weights at once (pmaddwd) into 32-bit sums. The
// sum lies in -128*255 .. 640*255, so after the shift by 9 it fits 16 bits,
// and the unsigned saturating pack does the clipping. Reads and writes stay
// within the n columns.
void filter_row_sse2(const uint8_t* const rows[12], const int16_t taps[12], uint8_t* dst, size_t n) {
    __m128i pair[6];
    for (int p = 0; p < 6; p++)
        pair[p] = _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(static_cast<uint16_t>(taps[2 * p + 1])) << 16) |
                                                  static_cast<uint16_t>(taps[2 * p])));
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi32(256);
    size_t x = 0;
    for (; x + 16 <= n; x += 16) {
        __m128i acc0 = round, acc1 = round, acc2 = round, acc3 = round;
        for (int p = 0; p < 6; p++) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p] + x));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p + 1] + x));
            __m128i lo = _mm_unpacklo_epi8(a, b);  // a0 b0 a1 b1 ... a7 b7
            __m128i hi = _mm_unpackhi_epi8(a, b);
            acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), pair[p]));
            acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), pair[p]));
            acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), pair[p]));
            acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), pair[p]));
        }
        __m128i w0 = _mm_packs_epi32(_mm_srai_epi32(acc0, 9), _mm_srai_epi32(acc1, 9));
        __m128i w1 = _mm_packs_epi32(_mm_srai_epi32(acc2, 9), _mm_srai_epi32(acc3, 9));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(w0, w1));
    }
    filter_tail(rows, taps, dst, x, n);
}

// AVX2: 32 columns a step in 16-bit arithmetic. Each weight is split as
// w = 8*h + l with h = w >> 3 and l = w & 7, so that both parts fit signed
// bytes and pmaddubsw can multiply interleaved row pairs by them. Then
//   (8*H + L + 256) >> 9 == (H + ((L + 256) >> 3)) >> 6
// with H = sum of h*s in -28*255 .. 80*255 and L = sum of l*s in
// 0 .. 84*255, all within 16 bits. Reads and writes stay within n columns.
__attribute__((target("avx2"))) void filter_row_avx2(const uint8_t* const rows[12], const int16_t taps[12],
                                                     uint8_t* dst, size_t n) {
    __m256i hw[6], lw[6];
    for (int p = 0; p < 6; p++) {
        const int a = taps[2 * p], b = taps[2 * p + 1];
        const auto byte_pair = [](int lo, int hi) {
            return static_cast<short>(static_cast<uint16_t>(static_cast<uint8_t>(lo) | (static_cast<uint8_t>(hi) << 8)));
        };
        hw[p] = _mm256_set1_epi16(byte_pair(a >> 3, b >> 3));
        lw[p] = _mm256_set1_epi16(byte_pair(a & 7, b & 7));
    }
    const __m256i round = _mm256_set1_epi16(256);
    size_t x = 0;
    for (; x + 32 <= n; x += 32) {
        __m256i hlo = _mm256_setzero_si256(), hhi = hlo, llo = round, lhi = round;
        for (int p = 0; p < 6; p++) {
            __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * p] + x));
            __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * p + 1] + x));
            __m256i lo = _mm256_unpacklo_epi8(a, b);  // columns 0-7 and 16-23, paired
            __m256i hi = _mm256_unpackhi_epi8(a, b);  // columns 8-15 and 24-31
            hlo = _mm256_add_epi16(hlo, _mm256_maddubs_epi16(lo, hw[p]));
            hhi = _mm256_add_epi16(hhi, _mm256_maddubs_epi16(hi, hw[p]));
            llo = _mm256_add_epi16(llo, _mm256_maddubs_epi16(lo, lw[p]));
            lhi = _mm256_add_epi16(lhi, _mm256_maddubs_epi16(hi, lw[p]));
        }
        __m256i rlo = _mm256_srai_epi16(_mm256_add_epi16(hlo, _mm256_srli_epi16(llo, 3)), 6);
        __m256i rhi = _mm256_srai_epi16(_mm256_add_epi16(hhi, _mm256_srli_epi16(lhi, 3)), 6);
        // The pack works per 128-bit lane, which puts the columns back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), _mm256_packus_epi16(rlo, rhi));
    }
    filter_tail(rows, taps, dst, x, n);
}

#endif

// Output row q of `f` at position j: clamps the twelve tap rows to the plane
// once, then filters all columns.
void filter_one_row(filter_row_fn kernel, const filter& f, const uint8_t* src, uint8_t* dst, size_t cw, int h,
                    int j) {
    const uint8_t* rows[12];
    for (int k = 0; k < 12; k++) {
        int r = j + f.first + f.step * k;
        if (r < 0) r = f.top;
        if (r >= h) r = h - f.back;
        rows[k] = src + static_cast<size_t>(r) * cw;
    }
    kernel(rows, f.taps, dst, cw);
}

}  // namespace

filter_row_fn filter_row_kernel(simd level) {
#if defined(CHROMDN_SIMD_X86)
    if (level == simd::avx2) return filter_row_avx2;
    if (level == simd::sse2) return filter_row_sse2;
#else
    (void)level;
#endif
    return filter_row_c;
}

void chroma_decimate(const uint8_t* src, uint8_t* dst, int w, int h, int mode) {
    const size_t cw = static_cast<size_t>(static_cast<unsigned>(w) >> 1);
    const int rows_out = h / 2;
    if (cw == 0 || rows_out <= 0) return;
    const filter_row_fn kernel = filter_row_kernel(simd_active());
    for (int q = 0; q < rows_out; q++) {
        uint8_t* out = dst + static_cast<size_t>(q) * cw;
        if (mode == 0)
            filter_one_row(kernel, frame_filter, src, out, cw, h, 2 * q);
        else  // each group of four rows gives a top-field row, then a bottom-field row
            filter_one_row(kernel, q % 2 == 0 ? top_filter : bottom_filter, src, out, cw, h, q / 2 * 4);
    }
}
