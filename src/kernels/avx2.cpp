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

// Two output rows of a field filter a pass (plans.h: the shared plan), 32
// columns a step: the eight row pairs (m, m + 6) interleaved once each, in
// order, and each pair's terms added to the sums of the rows that read it
// (row q's pair m, its partner's pair m - 2). Eight sums live (A and C, of
// columns 0-7 and 16-23 and of 8-15 and 24-31, for each row) and the one
// pair in hand: fourteen registers of the sixteen.
struct shared_sums {
    __m256i a_lo, a_hi, c_lo, c_hi;
};

constexpr shared_term term_of(const shared_plan& plan, int row0) {
    for (const shared_term& t : plan.term)
        if (t.row0 == row0) return t;
    return {};
}

// Adds the term of tap pair k (rows k, k + 6 of the row's own twelve) over
// the interleaved samples lo and hi.
template <const shared_plan& P, int k>
__attribute__((target("avx2"))) inline void add_term(shared_sums& s, __m256i lo, __m256i hi) {
    constexpr shared_term t = term_of(P, k);
    const __m256i w = _mm256_set1_epi16(byte_pair(t.u, t.v));
    if constexpr (t.scale == 1) {
        s.a_lo = _mm256_add_epi16(s.a_lo, _mm256_maddubs_epi16(lo, w));
        s.a_hi = _mm256_add_epi16(s.a_hi, _mm256_maddubs_epi16(hi, w));
    } else {
        s.c_lo = _mm256_add_epi16(s.c_lo, _mm256_maddubs_epi16(lo, w));
        s.c_hi = _mm256_add_epi16(s.c_hi, _mm256_maddubs_epi16(hi, w));
    }
}

// Pair m of the 14 rows and the ones after it.
template <const shared_plan& P, int m>
__attribute__((target("avx2"))) inline void add_shared(const uint8_t* const r[14], size_t x, shared_sums& s0,
                                                       shared_sums& s1) {
    if constexpr (m < 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[m] + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[m + 6] + x));
        const __m256i lo = _mm256_unpacklo_epi8(a, b), hi = _mm256_unpackhi_epi8(a, b);
        if constexpr (m < 6) add_term<P, m>(s0, lo, hi);
        if constexpr (m >= 2) add_term<P, m - 2>(s1, lo, hi);
        // The sums in registers here: free to reorder, the compiler forms
        // the products of several pairs ahead and spills them.
        __asm__("" : "+x"(s0.a_lo), "+x"(s0.a_hi), "+x"(s0.c_lo), "+x"(s0.c_hi));
        __asm__("" : "+x"(s1.a_lo), "+x"(s1.a_hi), "+x"(s1.c_lo), "+x"(s1.c_hi));
        add_shared<P, m + 1>(r, x, s0, s1);
    }
}

// H = A >> 1, S' = H + C saturating, rounded by pmulhrsw, clamped by the
// signed pack and moved up by 128: the row's 32 bytes, in order (the pack
// works per 128-bit lane, as the unpacks did).
__attribute__((target("avx2"))) inline __m256i shared_result(const shared_sums& s) {
    const __m256i by_128 = _mm256_set1_epi16(128);
    const __m256i lo = _mm256_mulhrs_epi16(_mm256_adds_epi16(_mm256_srai_epi16(s.a_lo, 1), s.c_lo), by_128);
    const __m256i hi = _mm256_mulhrs_epi16(_mm256_adds_epi16(_mm256_srai_epi16(s.a_hi, 1), s.c_hi), by_128);
    return _mm256_xor_si256(_mm256_packs_epi16(lo, hi), _mm256_set1_epi8(static_cast<char>(0x80)));
}

// Rows narrower than 32 columns go to the row filter, one row at a time; a
// row that is not a whole number of steps ends with a step that overlaps
// the one before. Reads and writes stay within the n columns.
template <filter_kind K>
__attribute__((target("avx2"))) void filter2_field_avx2(const uint8_t* const rows[14], uint8_t* dst0,
                                                        uint8_t* dst1, size_t n) {
    static_assert(K != frame_kind);
    constexpr const filter& f = K == top_kind ? top_filter : bottom_filter;
    if (n < 32) {
        filter_row_avx2<K>(rows, f.taps, dst0, n);
        return filter_row_avx2<K>(rows + 2, f.taps, dst1, n);
    }
    constexpr const shared_plan& P = shared_of(K);
    const uint8_t* r[14];
    for (int k = 0; k < 14; k++) r[k] = rows[k];
    const auto block = [&](size_t x) __attribute__((target("avx2"))) {
        const __m256i ca = _mm256_set1_epi16(static_cast<short>(P.ca)), cc = _mm256_set1_epi16(static_cast<short>(P.cc));
        shared_sums s0{ca, ca, cc, cc}, s1{ca, ca, cc, cc};
        add_shared<P, 0>(r, x, s0, s1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst0 + x), shared_result(s0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst1 + x), shared_result(s1));
    };
    in_steps<32>(n, true, block, [](size_t) {});
}

}  // namespace

constinit const kernel_table avx2_kernels =
    completed({.filter = {filter_row_avx2<frame_kind>, filter_row_avx2<top_kind>, filter_row_avx2<bottom_kind>},
               .unpack = unpack_avx2,
               .pair = pair_rows_avx2,
               .pair_frame = pair_filter_avx2,
               // Frame rows two at a time (the frame pairs made in registers, a
               // half at a time) measured no faster in the packed function than
               // the pair filter (1.65 against 1.71 x libyuv from memory, 1.52
               // against 1.40 from the cache, at 1080): frame mode keeps the pairs.
               .filter2 = {nullptr, filter2_field_avx2<top_kind>, filter2_field_avx2<bottom_kind>}});

}  // namespace chromdn

#endif
