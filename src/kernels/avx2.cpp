// SPDX-License-Identifier: BSD-2-Clause
// The AVX2 kernels, for the x86-64 CPUs that have it (chosen at run time).
#include "chroma.h"
#include "kernels.h"
#include "plans.h"

#if defined(CHROMDN_SIMD_X86)
#include <immintrin.h>

namespace chromdn {

namespace {

using namespace plans;

// The filter: 32 columns a step, in 16-bit arithmetic, one pmaddubsw for
// each pair of tap rows of the filter's plan (plans.h), whose weights fit
// signed bytes. Then the plan's stages, and the unsigned saturating pack
// does the clipping.
constexpr short byte_pair(int lo, int hi) {
    return static_cast<short>(static_cast<uint16_t>(static_cast<uint8_t>(lo) | (static_cast<uint8_t>(hi) << 8)));
}

template <bool logical, int bits>
__attribute__((target("avx2"))) inline __m256i shift_right(__m256i v) {
    if constexpr (bits == 0) return v;
    else if constexpr (logical) return _mm256_srli_epi16(v, bits);
    else return _mm256_srai_epi16(v, bits);
}

// The running sum h of the plan's stages for columns 0-7 and 16-23 (lo)
// and 8-15 and 24-31 (hi).
struct lanes {
    __m256i lo, hi;
};

// Adds to h the M of pair p, if it belongs to stage s, and of the pairs
// after it, each pair's two rows loaded once for both halves. Stage by
// stage, only the sums and one pair are live at a time: all twelve M at
// once left too few registers, and the compiler loaded rows twice.
template <const filter_plan& P, int s, int p>
__attribute__((target("avx2"))) inline void add_pairs(const uint8_t* const r[12], size_t x, lanes& h) {
    if constexpr (p < 6) {
        constexpr pair_plan q = P.pair[p];
        if constexpr (q.shift == s) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[q.row0] + x));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[q.row1] + x));
            const __m256i w = _mm256_set1_epi16(byte_pair(q.u, q.v));
            h.lo = _mm256_add_epi16(h.lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), w));
            h.hi = _mm256_add_epi16(h.hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), w));
        }
        add_pairs<P, s, p + 1>(r, x, h);
    }
}

// Stage s and the ones after it, then the final shift and offset.
template <const filter_plan& P, int s>
__attribute__((target("avx2"))) inline lanes stages(const uint8_t* const r[12], size_t x, lanes h) {
    if constexpr (s == 4) {
        constexpr int last = last_stage(P);
        const __m256i offset = _mm256_set1_epi16(static_cast<short>(P.offset));
        return {_mm256_sub_epi16(shift_right<logical_after(P, last), 9 - last>(h.lo), offset),
                _mm256_sub_epi16(shift_right<logical_after(P, last), 9 - last>(h.hi), offset)};
    } else if constexpr (!stage_used(P, s)) {
        return stages<P, s + 1>(r, x, h);
    } else {
        constexpr int before = stage_before(P, s);
        const __m256i c = _mm256_set1_epi16(static_cast<short>(static_cast<uint16_t>(P.c[s])));
        if constexpr (before < 0) {
            h = {c, c};
        } else {
            h = {shift_right<logical_after(P, before), s - before>(h.lo),
                 shift_right<logical_after(P, before), s - before>(h.hi)};
            if constexpr (P.c[s] != 0) h = {_mm256_add_epi16(h.lo, c), _mm256_add_epi16(h.hi, c)};
        }
        add_pairs<P, s, 0>(r, x, h);
        return stages<P, s + 1>(r, x, h);
    }
}

// Rows narrower than 32 columns go to the SSE2 kernel; a row that is not a
// whole number of steps ends with a step that overlaps the one before.
// Reads and writes stay within the n columns.
template <filter_kind K>
__attribute__((target("avx2"))) void filter_row_avx2(const uint8_t* const rows[12], const int16_t taps[12],
                                                     uint8_t* dst, size_t n) {
    if (n < 32) return sse2_kernels.filter[K](rows, taps, dst, n);
    constexpr const filter_plan& P = plan_of(K);
    const tap_rows t(rows);
    const uint8_t* const* r = t.r;
    const auto block = [&](size_t x) __attribute__((target("avx2"))) {
        const lanes h = stages<P, 0>(r, x, {_mm256_setzero_si256(), _mm256_setzero_si256()});
        // The pack works per 128-bit lane, which puts the columns back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), _mm256_packus_epi16(h.lo, h.hi));
    };
    in_steps<32>(n, true, block, [](size_t) {});
}

// AVX2: 128 packed bytes a step, 32 groups. A byte shuffle sorts each
// 128-bit lane into its 8 luma, 4 Cb and 4 Cr; the 64-bit unpacks then
// gather the luma and the chroma of two registers, and lane permutes put
// them in order. (Shifts and packs do the same with more work on the two
// ports that also do every shuffle.) A length that is a whole number of
// groups but not of steps ends with a step that overlaps the one before.
// Reads and writes stay within n.
__attribute__((target("avx2"))) void unpack_avx2(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb,
                                                 uint8_t* cr) {
    const __m256i sort = _mm256_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, 0, 4, 8, 12, 2, 6, 10, 14,  //
                                          1, 3, 5, 7, 9, 11, 13, 15, 0, 4, 8, 12, 2, 6, 10, 14);
    // The Cb, then the Cr, of groups 0-3, 4-7, 8-11, 12-15 of a register pair.
    const __m256i chroma = _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7);
    const auto block = [&](size_t p) __attribute__((target("avx2"))) {
        const __m256i* in = reinterpret_cast<const __m256i*>(src + p);
        const __m256i a = _mm256_shuffle_epi8(_mm256_loadu_si256(in), sort);
        const __m256i b = _mm256_shuffle_epi8(_mm256_loadu_si256(in + 1), sort);
        const __m256i c = _mm256_shuffle_epi8(_mm256_loadu_si256(in + 2), sort);
        const __m256i d = _mm256_shuffle_epi8(_mm256_loadu_si256(in + 3), sort);
        // Luma of groups 0-3, 8-11 | 4-7, 12-15 (and 16-31 likewise), in order by 64-bit quarters.
        const __m256i y0 = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xd8);
        const __m256i y1 = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(c, d), 0xd8);
        // Cb | Cr of groups 0-15, and of groups 16-31.
        const __m256i h0 = _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi64(a, b), chroma);
        const __m256i h1 = _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi64(c, d), chroma);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + p / 2), y0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + p / 2 + 32), y1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cb + p / 4), _mm256_permute2x128_si256(h0, h1, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cr + p / 4), _mm256_permute2x128_si256(h0, h1, 0x31));
    };
    // A rest of part of a group goes to the lower level.
    in_steps<128>(n, n % 4 == 0, block,
                  [&](size_t p) { unpack_sse2(src + p, n - p, y + p / 2, cb + p / 4, cr + p / 4); });
}

// The pair layout of this level (chroma.h: pair_row_bytes): 32 columns a
// block of 64 bytes, in the order the byte unpacks leave them within each
// 128-bit lane, so that neither side needs a lane permute. Block k holds
// columns 32k .. 32k+31: its first 32 bytes columns 0-7 then 16-23 of the
// block, its last 32 bytes columns 8-15 then 24-31, each column as two
// bytes, a's then b's, each less 128. A rest of n % 32 columns is one more
// block after the whole ones, holding columns n-32 .. n-1 (n >= 32).
// block(x, o) runs for the block of columns x .. x+31 at byte offset o.
template <typename Block>
[[gnu::always_inline]] inline void in_pair_blocks(size_t n, Block&& block) {
    size_t x = 0;
    for (; x + 32 <= n; x += 32) block(x, 2 * x);
    if (x < n) block(n - 32, 2 * x);
}

// Rows a and b interleaved for the pair filter. n >= 32.
__attribute__((target("avx2"))) void pair_rows_avx2(const uint8_t* a, const uint8_t* b, uint8_t* pairs, size_t n) {
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    in_pair_blocks(n, [&](size_t x, size_t o) __attribute__((target("avx2"))) {
        const __m256i ra = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x)), flip);
        const __m256i rb = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x)), flip);
        __m256i* out = reinterpret_cast<__m256i*>(pairs + o);
        _mm256_storeu_si256(out, _mm256_unpacklo_epi8(ra, rb));
        _mm256_storeu_si256(out + 1, _mm256_unpackhi_epi8(ra, rb));
    });
}

// Term i of the interleaved plan (0-3: A, 4-5: C) over 16 columns of its
// pair row, from byte offset o.
template <const interleaved_plan& P, int i>
__attribute__((target("avx2"))) inline __m256i term(const uint8_t* const p[6], size_t o) {
    // The index of c is i - 4 only where i >= 4: compilers warn of a negative one even in the arm not taken.
    constexpr interleaved_term t = i < 4 ? P.a[i] : P.c[i < 4 ? 0 : i - 4];
    const __m256i w = _mm256_set1_epi16(byte_pair(t.w0, t.w1));
    return _mm256_maddubs_epi16(w, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p[t.pair] + o)));
}

// One frame-mode output row from its six pair rows (plans.h: the
// interleaved plan), a block of 32 columns a step: the first half gives
// columns 0-7 and 16-23, the second 8-15 and 24-31, and the pack, which
// works per 128-bit lane, puts them in order. n >= 32.
__attribute__((target("avx2"))) void pair_filter_avx2(const uint8_t* const pairs[6], uint8_t* dst, size_t n) {
    constexpr const interleaved_plan& P = frame_pairs;
    const uint8_t* p[6];
    for (int i = 0; i < 6; i++) p[i] = pairs[i];
    const auto half = [&](size_t o) __attribute__((target("avx2"))) {
        const __m256i a = _mm256_sub_epi16(_mm256_add_epi16(term<P, 0>(p, o), term<P, 3>(p, o)),
                                           _mm256_add_epi16(term<P, 1>(p, o), term<P, 2>(p, o)));
        static_assert(P.a[0].sign > 0 && P.a[3].sign > 0 && P.a[1].sign < 0 && P.a[2].sign < 0);
        const __m256i h = _mm256_add_epi16(_mm256_srai_epi16(a, 1), term<P, 4>(p, o));
        return _mm256_mulhrs_epi16(_mm256_adds_epi16(h, term<P, 5>(p, o)), _mm256_set1_epi16(128));
    };
    const __m256i plus_128 = _mm256_set1_epi8(static_cast<char>(0x80));
    in_pair_blocks(n, [&](size_t x, size_t o) __attribute__((target("avx2"))) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x),
                            _mm256_xor_si256(_mm256_packs_epi16(half(o), half(o + 32)), plus_128));
    });
}

// The word filter (plans.h: "Words", and biased_words_exact, the SSE2
// filter's way, which this one follows): 16 columns a step in 32-bit
// lanes. A xor of 0x8000 makes each sample s the signed word y = s - 32768
// (-32768..32767); the two rows of each pair of taps (rows 2p and 2p+1,
// word_pair_of) are interleaved word by word and pmaddwd multiplies them by
// their two weights, the filter's taps as constants, into
//   m_p = w0 y0 + w1 y1, within 32768 times the two weights' magnitudes
//         (at most 298 for the frame filter, 355 for the fields': 11,632,640);
//   the sum m_0 + ... + m_5, then + 256 (the rounding): every partial sum
//         within -24,379,276..24,378,764 (frame), -23,068,576..23,068,064
//         (fields), the last, with the 256, within -24,379,020..24,379,020
//         and -23,068,320..23,068,320: 32 bits with room to spare;
//   q = sum >> 9, -47616..47615 (frame), -45056..45055 (fields);
// then the signed saturating pack (q below -32768 is a result below 0,
// above 32767 one above 65535: clipped anyway), the signed minimum with
// max - 32768, and the xor of 0x8000, which adds 32768 back: 0..max
// (biased_clip_exact). plans.h checks each of these ranges at compile
// time. The unpacks and the pack work per 128-bit lane, which leaves the
// columns in order.
struct word_lanes {
    __m256i lo, hi;  // columns 0-3 and 8-11, 4-7 and 12-15
};

// Rows a and b from column x, biased and interleaved word by word.
__attribute__((target("avx2"))) inline word_lanes biased_pair(const uint16_t* a, const uint16_t* b, size_t x) {
    const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i ya = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x)), bias);
    const __m256i yb = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x)), bias);
    return {_mm256_unpacklo_epi16(ya, yb), _mm256_unpackhi_epi16(ya, yb)};
}

// t = m_0 of the pair v (p = 0), or t + m_p. The empty asm keeps the sums
// in their order, one chain of adds each: GCC otherwise regroups the adds
// into a tree over all the products at once, which spilled most of them in
// the two-row kernel below (0.26 against 0.21 ns a sample).
template <const filter& F, int p>
__attribute__((target("avx2"))) inline void add_product(word_lanes& t, const word_lanes& v) {
    constexpr word_pair q = word_pair_of(F, p);
    constexpr uint32_t w0 = static_cast<uint16_t>(q.w0), w1 = static_cast<uint16_t>(q.w1);
    const __m256i w = _mm256_set1_epi32(static_cast<int>(w0 | w1 << 16));
    const __m256i lo = _mm256_madd_epi16(v.lo, w), hi = _mm256_madd_epi16(v.hi, w);
    if constexpr (p == 0) t = {lo, hi};
    else t = {_mm256_add_epi32(t.lo, lo), _mm256_add_epi32(t.hi, hi)};
    __asm__("" : "+x"(t.lo), "+x"(t.hi));
}

// The 16 results of the sums t at dst: the rounding, the shift, the clip
// to top + 32768.
__attribute__((target("avx2"))) inline void put_words(uint16_t* dst, const word_lanes& t, __m256i top) {
    const __m256i round = _mm256_set1_epi32(256), bias = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i q = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(t.lo, round), 9),
                                         _mm256_srai_epi32(_mm256_add_epi32(t.hi, round), 9));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_xor_si256(_mm256_min_epi16(q, top), bias));
}

__attribute__((target("avx2"))) inline __m256i word_top(unsigned max) {
    return _mm256_set1_epi16(static_cast<short>(static_cast<int>(max < 65535 ? max : 65535) - 32768));
}

// The products of pairs p .. 5 of rows r into t.
template <const filter& F, int p>
__attribute__((target("avx2"))) inline void add_word_pairs(const uint16_t* const r[12], size_t x, word_lanes& t) {
    if constexpr (p < 6) {
        constexpr word_pair q = word_pair_of(F, p);
        add_product<F, p>(t, biased_pair(r[q.row0], r[q.row1], x));
        add_word_pairs<F, p + 1>(r, x, t);
    }
}

// One output row. Rows narrower than 16 columns go to the SSE2 kernel; a
// row that is not a whole number of steps ends with a step that overlaps
// the one before. Reads and writes stay within the n columns.
template <filter_kind K>
__attribute__((target("avx2"))) void filter16_row_avx2(const uint16_t* const rows[12], const int16_t taps[12],
                                                       uint16_t* dst, size_t n, unsigned max) {
    if (n < 16) return filter16_row_sse2<K>(rows, taps, dst, n, max);
    constexpr const filter& F = taps_of(K);
    const tap_rows t(rows);
    const uint16_t* const* r = t.r;
    const __m256i top = word_top(max);
    in_steps<16>(n, true, [&](size_t x) __attribute__((target("avx2"))) {
        word_lanes s;
        add_word_pairs<F, 0>(r, x, s);
        put_words(dst + x, s, top);
    }, [](size_t) {});
}

}  // namespace

constinit const kernel_table avx2_kernels =
    completed({{filter_row_avx2<frame_kind>, filter_row_avx2<top_kind>, filter_row_avx2<bottom_kind>},
               unpack_avx2,
               pair_rows_avx2,
               pair_filter_avx2,
               {filter16_row_avx2<frame_kind>, filter16_row_avx2<top_kind>, filter16_row_avx2<bottom_kind>}});

}  // namespace chromdn

#endif
