// SPDX-License-Identifier: BSD-2-Clause
// The AVX-512BW kernels, for the x86-64 CPUs that have AVX-512F, BW and VL
// (chosen at run time): the AVX2 kernels' arithmetic at twice the width.
// What this level does not do better it takes from the AVX2 level.
#include "avx512.h"
#include "plans.h"

#if defined(CHROMDN_SIMD_X86)
#include <immintrin.h>

namespace chromdn {

// The kernels of this file, and their helpers (avx512.h).
namespace avx512 {

using namespace plans;

constexpr short byte_pair(int lo, int hi) {
    return static_cast<short>(static_cast<uint16_t>(static_cast<uint8_t>(lo) | (static_cast<uint8_t>(hi) << 8)));
}

constexpr shared_term term_of(const shared_plan& plan, int row0) {
    for (const shared_term& t : plan.term)
        if (t.row0 == row0) return t;
    return {};
}

// Two output rows of a field filter a pass (plans.h: the shared plan), 64
// columns a step, as the AVX2 kernel does it: the eight row pairs
// (m, m + 6) interleaved once each, in order, each pair's terms added to
// the A or C sums of the rows that read it (row q's pair m, its partner's
// pair m - 2). The unpacks and the pack work per 128-bit lane, which puts
// the columns back in order.
struct shared_sums {
    __m512i a_lo, a_hi, c_lo, c_hi;
};

template <const shared_plan& P, int k>
CHROMDN_AVX512 inline void add_term(shared_sums& s, __m512i lo, __m512i hi) {
    constexpr shared_term t = term_of(P, k);
    const __m512i w = _mm512_set1_epi16(byte_pair(t.u, t.v));
    if constexpr (t.scale == 1) {
        s.a_lo = _mm512_add_epi16(s.a_lo, _mm512_maddubs_epi16(lo, w));
        s.a_hi = _mm512_add_epi16(s.a_hi, _mm512_maddubs_epi16(hi, w));
    } else {
        s.c_lo = _mm512_add_epi16(s.c_lo, _mm512_maddubs_epi16(lo, w));
        s.c_hi = _mm512_add_epi16(s.c_hi, _mm512_maddubs_epi16(hi, w));
    }
}

template <const shared_plan& P, int m>
CHROMDN_AVX512 inline void add_shared(const uint8_t* const r[14], size_t x, shared_sums& s0, shared_sums& s1) {
    if constexpr (m < 8) {
        const __m512i a = _mm512_loadu_si512(r[m] + x);
        const __m512i b = _mm512_loadu_si512(r[m + 6] + x);
        const __m512i lo = _mm512_unpacklo_epi8(a, b), hi = _mm512_unpackhi_epi8(a, b);
        if constexpr (m < 6) add_term<P, m>(s0, lo, hi);
        if constexpr (m >= 2) add_term<P, m - 2>(s1, lo, hi);
        // The sums in registers here, as in the AVX2 kernel.
        __asm__("" : "+v"(s0.a_lo), "+v"(s0.a_hi), "+v"(s0.c_lo), "+v"(s0.c_hi));
        __asm__("" : "+v"(s1.a_lo), "+v"(s1.a_hi), "+v"(s1.c_lo), "+v"(s1.c_hi));
        add_shared<P, m + 1>(r, x, s0, s1);
    }
}

// H = A >> 1, S' = H + C saturating, pmulhrsw by 128, the signed pack's
// clamp, plus 128.
CHROMDN_AVX512 inline __m512i shared_result(const shared_sums& s) {
    const __m512i by_128 = _mm512_set1_epi16(128);
    const __m512i lo = _mm512_mulhrs_epi16(_mm512_adds_epi16(_mm512_srai_epi16(s.a_lo, 1), s.c_lo), by_128);
    const __m512i hi = _mm512_mulhrs_epi16(_mm512_adds_epi16(_mm512_srai_epi16(s.a_hi, 1), s.c_hi), by_128);
    return _mm512_xor_si512(_mm512_packs_epi16(lo, hi), _mm512_set1_epi8(static_cast<char>(0x80)));
}

// Rows narrower than 64 columns go to the AVX2 level's kernel; a row that
// is not a whole number of steps ends with a step that overlaps the one
// before. Reads and writes stay within the n columns.
template <filter_kind K>
CHROMDN_AVX512 void filter2_field_avx512(const uint8_t* const rows[14], uint8_t* dst0, uint8_t* dst1, size_t n) {
    static_assert(K != frame_kind);
    if (n < 64) return avx2_kernels.filter2[K](rows, dst0, dst1, n);
    constexpr const shared_plan& P = shared_of(K);
    const uint8_t* r[14];
    for (int k = 0; k < 14; k++) r[k] = rows[k];
    const auto block = [&](size_t x) CHROMDN_AVX512 {
        const __m512i ca = _mm512_set1_epi16(static_cast<short>(P.ca)), cc = _mm512_set1_epi16(static_cast<short>(P.cc));
        shared_sums s0{ca, ca, cc, cc}, s1{ca, ca, cc, cc};
        add_shared<P, 0>(r, x, s0, s1);
        _mm512_storeu_si512(dst0 + x, shared_result(s0));
        _mm512_storeu_si512(dst1 + x, shared_result(s1));
    };
    in_steps<64>(n, true, block, [](size_t) {});
}

// Two frame rows a pass from their 14 tap rows, 64 columns a step: the
// interleaved plan's pairs (tap rows 2i, 2i + 1, each sample less 128)
// made in registers, seven for both rows (row q's pair i is its partner's
// pair i - 1), then each row's six terms as the pair filter takes them.
template <const interleaved_plan& P, int i>
CHROMDN_AVX512 inline __m512i row_term(const __m512i* pairs) {
    constexpr interleaved_term t = i < 4 ? P.a[i] : P.c[i < 4 ? 0 : i - 4];
    return _mm512_maddubs_epi16(_mm512_set1_epi16(byte_pair(t.w0, t.w1)), pairs[t.pair]);
}
CHROMDN_AVX512 inline __m512i frame_half(const __m512i* pairs) {
    constexpr const interleaved_plan& P = frame_pairs;
    const __m512i a = _mm512_sub_epi16(_mm512_add_epi16(row_term<P, 0>(pairs), row_term<P, 3>(pairs)),
                                       _mm512_add_epi16(row_term<P, 1>(pairs), row_term<P, 2>(pairs)));
    const __m512i h = _mm512_add_epi16(_mm512_srai_epi16(a, 1), row_term<P, 4>(pairs));
    return _mm512_mulhrs_epi16(_mm512_adds_epi16(h, row_term<P, 5>(pairs)), _mm512_set1_epi16(128));
}
CHROMDN_AVX512 void filter2_frame_avx512(const uint8_t* const rows[14], uint8_t* dst0, uint8_t* dst1, size_t n) {
    if (n < 64) {
        avx2_kernels.filter[frame_kind](rows, frame_filter.taps, dst0, n);
        return avx2_kernels.filter[frame_kind](rows + 2, frame_filter.taps, dst1, n);
    }
    const uint8_t* r[14];
    for (int k = 0; k < 14; k++) r[k] = rows[k];
    const __m512i flip = _mm512_set1_epi8(static_cast<char>(0x80));
    const auto block = [&](size_t x) CHROMDN_AVX512 {
        __m512i lo[7], hi[7];
        for (int i = 0; i < 7; i++) {
            const __m512i a = _mm512_xor_si512(_mm512_loadu_si512(r[2 * i] + x), flip);
            const __m512i b = _mm512_xor_si512(_mm512_loadu_si512(r[2 * i + 1] + x), flip);
            lo[i] = _mm512_unpacklo_epi8(a, b), hi[i] = _mm512_unpackhi_epi8(a, b);
        }
        _mm512_storeu_si512(dst0 + x, _mm512_xor_si512(_mm512_packs_epi16(frame_half(lo), frame_half(hi)), flip));
        _mm512_storeu_si512(dst1 + x,
                            _mm512_xor_si512(_mm512_packs_epi16(frame_half(lo + 1), frame_half(hi + 1)), flip));
    };
    in_steps<64>(n, true, block, [](size_t) {});
}

// The frame filter from the AVX2 level's pair rows (plans.h: the
// interleaved plan), two of their 32-column blocks a step: one 64-byte
// load of a pair row holds a whole block, its columns 0-7, 16-23, 8-15 and
// 24-31 by 128-bit lanes. The pack of two blocks' sums, per lane, leaves
// 8-byte groups of columns 0, 32, 16, 48, 8, 40, 24, 56 (each the first of
// eight), which one permute of 64-bit groups puts in order.
template <const interleaved_plan& P, int i>
CHROMDN_AVX512 inline __m512i term(const uint8_t* const p[6], size_t o) {
    constexpr interleaved_term t = i < 4 ? P.a[i] : P.c[i < 4 ? 0 : i - 4];
    const __m512i w = _mm512_set1_epi16(byte_pair(t.w0, t.w1));
    return _mm512_maddubs_epi16(w, _mm512_loadu_si512(p[t.pair] + o));
}

CHROMDN_AVX512 void pair_filter_avx512(const uint8_t* const pairs[6], uint8_t* dst, size_t n) {
    if (n < 64) return avx2_kernels.pair_frame(pairs, dst, n);
    constexpr const interleaved_plan& P = frame_pairs;
    static_assert(P.a[0].sign > 0 && P.a[3].sign > 0 && P.a[1].sign < 0 && P.a[2].sign < 0);
    const uint8_t* p[6];
    for (int i = 0; i < 6; i++) p[i] = pairs[i];
    const auto block = [&](size_t o) CHROMDN_AVX512 {
        const __m512i a = _mm512_sub_epi16(_mm512_add_epi16(term<P, 0>(p, o), term<P, 3>(p, o)),
                                           _mm512_add_epi16(term<P, 1>(p, o), term<P, 2>(p, o)));
        const __m512i h = _mm512_add_epi16(_mm512_srai_epi16(a, 1), term<P, 4>(p, o));
        return _mm512_mulhrs_epi16(_mm512_adds_epi16(h, term<P, 5>(p, o)), _mm512_set1_epi16(128));
    };
    // (The masked form: GCC 12 warns of the unmasked one's undefined source.)
    const __m512i order = _mm512_setr_epi64(0, 4, 2, 6, 1, 5, 3, 7);
    const __m512i plus_128 = _mm512_set1_epi8(static_cast<char>(0x80));
    size_t x = 0;
    for (; x + 64 <= n; x += 64) {
        const __m512i packed = _mm512_packs_epi16(block(2 * x), block(2 * x + 64));
        _mm512_storeu_si512(dst + x, _mm512_xor_si512(_mm512_maskz_permutexvar_epi64(0xff, order, packed), plus_128));
    }
    if (x == n) return;
    // The rest to the AVX2 kernel, as a row of its own that starts on a
    // block: from x if a whole block is left, else from the block before,
    // so that it ends with the rest block (columns n-32 .. n-1, after the
    // whole blocks), as the row's layout has it.
    const size_t from = n - x >= 32 ? x : x - 32;
    const uint8_t* rest[6];
    for (int i = 0; i < 6; i++) rest[i] = p[i] + 2 * from;
    avx2_kernels.pair_frame(rest, dst + from, n - from);
}

// Packed Cb Y Cr Y, 256 bytes (64 groups) a step: a byte shuffle sorts each
// 128-bit lane of the four registers into its 8 luma, 4 Cb and 4 Cr bytes,
// as the AVX2 kernel does; then two-register permutes gather them: the
// luma's 64-bit groups (the even ones) of two registers at once, and the
// Cb and Cr 32-bit groups of two registers into the halves of one, whose
// halves two more permutes then join. Ten shuffles for 256 bytes, where
// the AVX2 kernel takes twelve for 128. A rest of n % 256 bytes goes to the
// AVX2 kernel. Reads and writes stay within n.
CHROMDN_AVX512 void unpack_avx512(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    // In each lane, bytes 1 3 5 7 9 11 13 15, 0 4 8 12, 2 6 10 14.
    const __m512i sort = _mm512_set4_epi32(0x0e0a0602, 0x0c080400, 0x0f0d0b09, 0x07050301);
    const __m512i luma = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14);
    const __m512i chroma = _mm512_setr_epi32(2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15, 19, 23, 27, 31);
    const __m512i low_halves = _mm512_setr_epi64(0, 1, 2, 3, 8, 9, 10, 11);
    const __m512i high_halves = _mm512_setr_epi64(4, 5, 6, 7, 12, 13, 14, 15);
    const auto block = [&](size_t p) CHROMDN_AVX512 {
        const uint8_t* in = src + p;
        const __m512i a = _mm512_shuffle_epi8(_mm512_loadu_si512(in), sort);
        const __m512i b = _mm512_shuffle_epi8(_mm512_loadu_si512(in + 64), sort);
        const __m512i c = _mm512_shuffle_epi8(_mm512_loadu_si512(in + 128), sort);
        const __m512i d = _mm512_shuffle_epi8(_mm512_loadu_si512(in + 192), sort);
        _mm512_storeu_si512(y + p / 2, _mm512_permutex2var_epi64(a, luma, b));
        _mm512_storeu_si512(y + p / 2 + 64, _mm512_permutex2var_epi64(c, luma, d));
        // Cb of groups 0-31 | Cr of groups 0-31, and the same of groups 32-63.
        const __m512i h0 = _mm512_permutex2var_epi32(a, chroma, b), h1 = _mm512_permutex2var_epi32(c, chroma, d);
        _mm512_storeu_si512(cb + p / 4, _mm512_permutex2var_epi64(h0, low_halves, h1));
        _mm512_storeu_si512(cr + p / 4, _mm512_permutex2var_epi64(h0, high_halves, h1));
    };
    in_steps<256>(n, false, block,
                  [&](size_t p) { avx2_kernels.unpack(src + p, n - p, y + p / 2, cb + p / 4, cr + p / 4); });
}

// The filters on words (words_wide.h), 32 columns a step, by pmaddwd.
#define CHROMDN_WIDE CHROMDN_AVX512
#include "wide512.h"
CHROMDN_WIDE inline wide wide_dot(wide acc, wide a, wide w) { return _mm512_add_epi32(acc, _mm512_madd_epi16(a, w)); }
#include "words_wide.h"
#undef CHROMDN_WIDE

template kernel_of<filter2_fn> filter2_field_avx512<top_kind>;
template kernel_of<filter2_fn> filter2_field_avx512<bottom_kind>;

}  // namespace avx512

}  // namespace chromdn

#endif
