// SPDX-License-Identifier: BSD-2-Clause
// The AVX2 kernels, for the x86-64 CPUs that have it (chosen at run time).
#include "avx2.h"
#include "plans.h"

#if defined(CHROMDN_SIMD_X86)
#include <immintrin.h>

namespace chromdn {

// The kernels of this file, and their helpers, which share their names with
// other levels' (avx2.h).
namespace avx2 {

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

// Four registers of packed groups, each 128-bit lane sorted into 8 bytes
// of luma, then 4 of Cb and 4 of Cr, gathered: the 64-bit unpacks collect
// the luma and the chroma of two registers, and lane permutes put them in
// order. Bytes or words alike: for words a lane holds two groups.
struct gathered {
    __m256i y0, y1, cb, cr;
};
__attribute__((target("avx2"))) inline gathered gather(__m256i a, __m256i b, __m256i c, __m256i d) {
    // The Cb, then the Cr, of the quarters 0, 1, 2, 3 of a register pair.
    const __m256i chroma = _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7);
    // Luma of quarters 0, 2 | 1, 3 (and of the next pair likewise), in order by 64-bit quarters.
    const __m256i y0 = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xd8);
    const __m256i y1 = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(c, d), 0xd8);
    // Cb | Cr of the first register pair, and of the second.
    const __m256i h0 = _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi64(a, b), chroma);
    const __m256i h1 = _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi64(c, d), chroma);
    return {y0, y1, _mm256_permute2x128_si256(h0, h1, 0x20), _mm256_permute2x128_si256(h0, h1, 0x31)};
}

// Packed bytes, Cb Y Cr Y (UYVY) or, luma_first, Y Cb Y Cr (YUY2): 128
// bytes a step, 32 groups. A byte shuffle sorts each 128-bit lane into its
// 8 luma, 4 Cb and 4 Cr, and gather() puts them in order. (Shifts and packs
// do the same with more work on the two ports that also do every shuffle.)
// A length that is a whole number of groups but not of steps ends with a
// step that overlaps the one before; a shorter one, or a rest of part of a
// group, goes to the lower level. Reads and writes stay within n.
//
// Streamed (unpack_stream), each step's 64 luma bytes are one whole line
// of y, written with streaming stores: the steps start where y's first
// line does, and the bytes before it and after the last whole step go the
// ordinary way. A y that starts at an odd byte of a line (no group ends
// there) is written the ordinary way throughout.
template <bool luma_first, bool stream>
__attribute__((target("avx2"))) void unpack_avx2(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb,
                                                 uint8_t* cr) {
    const __m256i sort = luma_first ? _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 5, 9, 13, 3, 7, 11, 15,  //
                                                       0, 2, 4, 6, 8, 10, 12, 14, 1, 5, 9, 13, 3, 7, 11, 15)
                                    : _mm256_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, 0, 4, 8, 12, 2, 6, 10, 14,  //
                                                       1, 3, 5, 7, 9, 11, 13, 15, 0, 4, 8, 12, 2, 6, 10, 14);
    const auto block = [&](size_t p) __attribute__((target("avx2"))) {
        const __m256i* in = reinterpret_cast<const __m256i*>(src + p);
        const gathered g = gather(_mm256_shuffle_epi8(_mm256_loadu_si256(in), sort),
                                  _mm256_shuffle_epi8(_mm256_loadu_si256(in + 1), sort),
                                  _mm256_shuffle_epi8(_mm256_loadu_si256(in + 2), sort),
                                  _mm256_shuffle_epi8(_mm256_loadu_si256(in + 3), sort));
        if constexpr (stream) {
            _mm256_stream_si256(reinterpret_cast<__m256i*>(y + p / 2), g.y0);
            _mm256_stream_si256(reinterpret_cast<__m256i*>(y + p / 2 + 32), g.y1);
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + p / 2), g.y0);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + p / 2 + 32), g.y1);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cb + p / 4), g.cb);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cr + p / 4), g.cr);
    };
    const auto lower = [&](size_t p, size_t end) {
        (luma_first ? unpack_yuy2_sse2 : unpack_sse2)(src + p, end - p, y + p / 2, cb + p / 4, cr + p / 4);
    };
    if constexpr (stream) {
        const size_t head = 2 * (-reinterpret_cast<uintptr_t>(y) & 63);  // source bytes before y's first line
        if (head % 4 == 0 && n >= head + 128) {
            if (head > 0) unpack_avx2<luma_first>(src, head, y, cb, cr);
            size_t p = head;
            for (; p + 128 <= n; p += 128) block(p);
            if (p < n) unpack_avx2<luma_first>(src + p, n - p, y + p / 2, cb + p / 4, cr + p / 4);
        } else {
            unpack_avx2<luma_first>(src, n, y, cb, cr);
        }
    } else {
        in_steps<128>(n, n % 4 == 0, block, [&](size_t p) { lower(p, n); });
    }
}

// Y210 (Y Cb Y Cr words), each moved down by `shift`: 16 groups (128
// bytes) a step, as the packed bytes above, a byte shuffle sorting each
// lane's two groups into 4 luma, 2 Cb and 2 Cr words. A rest of fewer
// than 16 groups ends with a step that overlaps the one before, or goes
// to the lower level in a row of fewer. Reads and writes stay within the
// groups.
__attribute__((target("avx2"))) void unpack_y210_avx2(const uint16_t* src, size_t groups, uint16_t* y, uint16_t* cb,
                                                      uint16_t* cr, int shift) {
    const __m256i sort = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 10, 11, 6, 7, 14, 15,  //
                                          0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 10, 11, 6, 7, 14, 15);
    const __m128i by = _mm_cvtsi32_si128(shift);
    const auto block = [&](size_t g) __attribute__((target("avx2"))) {
        const __m256i* in = reinterpret_cast<const __m256i*>(src + 4 * g);
        const gathered s = gather(_mm256_shuffle_epi8(_mm256_loadu_si256(in), sort),
                                  _mm256_shuffle_epi8(_mm256_loadu_si256(in + 1), sort),
                                  _mm256_shuffle_epi8(_mm256_loadu_si256(in + 2), sort),
                                  _mm256_shuffle_epi8(_mm256_loadu_si256(in + 3), sort));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + 2 * g), _mm256_srl_epi16(s.y0, by));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + 2 * g + 16), _mm256_srl_epi16(s.y1, by));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cb + g), _mm256_srl_epi16(s.cb, by));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cr + g), _mm256_srl_epi16(s.cr, by));
    };
    in_steps<16>(groups, true, block, [&](size_t g) {
        unpack_y210_sse2(src + 4 * g, groups - g, y + 2 * g, cb + g, cr + g, shift);
    });
}

// The pair layout of this level (geometry.h: pair_row_bytes): 32 columns a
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
// the two-row kernel below, and slowed it (doc/performance.md).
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

// The 16 results of the sums t: the rounding, the shift, the clip to
// top + 32768; and the same stored at dst.
__attribute__((target("avx2"))) inline __m256i words_of(const word_lanes& t, __m256i top) {
    const __m256i round = _mm256_set1_epi32(256), bias = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i q = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(t.lo, round), 9),
                                         _mm256_srai_epi32(_mm256_add_epi32(t.hi, round), 9));
    return _mm256_xor_si256(_mm256_min_epi16(q, top), bias);
}
__attribute__((target("avx2"))) inline void put_words(uint16_t* dst, const word_lanes& t, __m256i top) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), words_of(t, top));
}

// 16 words of a and of b, each moved up by `by` bits (the high bits lost),
// interleaved into the 32 words at dst, a's first. A lane permute puts
// each register's quarters 0, 2 | 1, 3, so that the word unpacks, which
// work per 128-bit lane, give the pairs in order.
__attribute__((target("avx2"))) inline void put_pairs(uint16_t* dst, __m256i a, __m256i b, __m128i by) {
    const __m256i ra = _mm256_permute4x64_epi64(_mm256_sll_epi16(a, by), 0xd8);
    const __m256i rb = _mm256_permute4x64_epi64(_mm256_sll_epi16(b, by), 0xd8);
    __m256i* out = reinterpret_cast<__m256i*>(dst);
    _mm256_storeu_si256(out, _mm256_unpacklo_epi16(ra, rb));
    _mm256_storeu_si256(out + 1, _mm256_unpackhi_epi16(ra, rb));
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
    constexpr const filter& F = filter_of(K);
    const tap_rows t(rows);
    const uint16_t* const* r = t.r;
    const __m256i top = word_top(max);
    in_steps<16>(n, true, [&](size_t x) __attribute__((target("avx2"))) {
        word_lanes s;
        add_word_pairs<F, 0>(r, x, s);
        put_words(dst + x, s, top);
    }, [](size_t) {});
}

// Pair j (rows 2j and 2j+1, j = 0..6) of the 14 rows of two output rows:
// pair j of the first row's taps (j < 6) and pair j - 1 of the second's
// (j > 0), loaded, biased and interleaved once for both.
template <const filter& F, int j>
__attribute__((target("avx2"))) inline void add_word_pairs2(const uint16_t* const r[14], size_t x, word_lanes& t0,
                                                            word_lanes& t1) {
    if constexpr (j < 7) {
        const word_lanes v = biased_pair(r[2 * j], r[2 * j + 1], x);
        if constexpr (j < 6) add_product<F, j>(t0, v);
        if constexpr (j > 0) add_product<F, j - 1>(t1, v);
        add_word_pairs2<F, j + 1>(r, x, t0, t1);
    }
}

// Two output rows of one filter, dst0 from rows 0-11 and dst1 from rows
// 2-13, each summed as filter16_row_avx2 sums it (the same pairs of its own
// rows, in the same order: the same ranges), the seven pairs loaded once:
// 14 loads, biases and unpacks for 32 results where two rows take 24,
// which measured faster than two rows of the row filter
// (doc/performance.md). Rows narrower than 16 columns go to the SSE2 row
// filter; tails and reach as in filter16_row_avx2. Flattened: GCC kept the
// step out of line, a call a step.
template <filter_kind K>
__attribute__((target("avx2"), flatten)) void filter2_16_row_avx2(const uint16_t* const rows[14], uint16_t* dst0,
                                                                  uint16_t* dst1, size_t n, unsigned max) {
    constexpr const filter& F = filter_of(K);
    static_assert([] {
        for (int p = 0; p < 6; p++) {
            const word_pair q = word_pair_of(filter_of(K), p);
            if (q.row0 != 2 * p || q.row1 != 2 * p + 1) return false;
        }
        return true;
    }(), "pair p is rows 2p and 2p+1: the second row's pair p is the first's pair p + 1");
    if (n < 16) {
        filter16_row_sse2<K>(rows, F.taps, dst0, n, max);
        return filter16_row_sse2<K>(rows + 2, F.taps, dst1, n, max);
    }
    const tap_rows<uint16_t, 14> t(rows);
    const uint16_t* const* r = t.r;
    const __m256i top = word_top(max);
    in_steps<16>(n, true, [&](size_t x) __attribute__((target("avx2"))) {
        word_lanes s0, s1;
        add_word_pairs2<F, 0>(r, x, s0, s1);
        put_words(dst0 + x, s0, top);
        put_words(dst1 + x, s1, top);
    }, [](size_t) {});
}

// The same two rows of each of planes a and b, put together as merge16
// puts them: each step's 16 columns of a's two rows are filtered, as
// filter2_16_row_avx2 filters them (the same sums, the same ranges), and
// held, then b's, and each row's two results are moved up by `shift` and
// interleaved straight into dst0 and dst1, 32 words each, which are never
// read: no row of either plane is written out and read back in between.
// The words are clipped to 0..max before the shift, as the separate
// kernels clip them. Rows narrower than 16 columns go through the SSE2
// row filter and merge; tails and reach as in filter16_row_avx2.
template <filter_kind K>
__attribute__((target("avx2"), flatten)) void filter2_16_merge_avx2(const uint16_t* const a[14],
                                                                    const uint16_t* const b[14], uint16_t* dst0,
                                                                    uint16_t* dst1, size_t n, unsigned max,
                                                                    int shift) {
    constexpr const filter& F = filter_of(K);
    if (n < 16) {
        uint16_t fa[16], fb[16];
        for (int i = 0; i < 2; i++) {
            filter16_row_sse2<K>(a + 2 * i, F.taps, fa, n, max);
            filter16_row_sse2<K>(b + 2 * i, F.taps, fb, n, max);
            merge16_sse2(fa, fb, n, i == 0 ? dst0 : dst1, shift);
        }
        return;
    }
    const tap_rows<uint16_t, 14> ta(a), tb(b);
    const __m256i top = word_top(max);
    const __m128i by = _mm_cvtsi32_si128(shift);
    in_steps<16>(n, true, [&](size_t x) __attribute__((target("avx2"))) {
        word_lanes s0, s1;
        add_word_pairs2<F, 0>(ta.r, x, s0, s1);
        const __m256i a0 = words_of(s0, top), a1 = words_of(s1, top);
        add_word_pairs2<F, 0>(tb.r, x, s0, s1);
        put_pairs(dst0 + 2 * x, a0, words_of(s0, top), by);
        put_pairs(dst1 + 2 * x, a1, words_of(s1, top), by);
    }, [](size_t) {});
}

// Two rows of n bytes interleaved, a's first (NV12's chroma): 32 pairs a
// step. A lane permute puts each row's quarters 0, 2 | 1, 3, so that the
// byte unpacks, which work per 128-bit lane, give the pairs in order. A
// rest ends with a step that overlaps the one before; rows shorter than a
// step go to the lower level. Reads and writes stay within n (2n).
__attribute__((target("avx2"))) void merge_avx2(const uint8_t* a, const uint8_t* b, size_t n, uint8_t* dst) {
    if (n < 32) return merge_sse2(a, b, n, dst);
    in_steps<32>(n, true, [&](size_t x) __attribute__((target("avx2"))) {
        const __m256i ra = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x)), 0xd8);
        const __m256i rb = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x)), 0xd8);
        __m256i* out = reinterpret_cast<__m256i*>(dst + 2 * x);
        _mm256_storeu_si256(out, _mm256_unpacklo_epi8(ra, rb));
        _mm256_storeu_si256(out + 1, _mm256_unpackhi_epi8(ra, rb));
    }, [](size_t) {});
}

// n interleaved pairs of bytes apart (NV16's chroma): 32 pairs a step. A
// byte shuffle sorts each lane into its 8 first bytes then its 8 second
// ones, the 64-bit unpacks gather two registers' and a lane permute puts
// them in order. A rest ends with a step that overlaps the one before;
// rows shorter than a step go to the lower level. Reads and writes stay
// within 2n (n).
__attribute__((target("avx2"))) void split_avx2(const uint8_t* src, size_t n, uint8_t* a, uint8_t* b) {
    if (n < 32) return split_sse2(src, n, a, b);
    const __m256i sort = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15,  //
                                          0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    in_steps<32>(n, true, [&](size_t x) __attribute__((target("avx2"))) {
        const __m256i* in = reinterpret_cast<const __m256i*>(src + 2 * x);
        const __m256i s0 = _mm256_shuffle_epi8(_mm256_loadu_si256(in), sort);
        const __m256i s1 = _mm256_shuffle_epi8(_mm256_loadu_si256(in + 1), sort);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + x),
                            _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(s0, s1), 0xd8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + x),
                            _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(s0, s1), 0xd8));
    }, [](size_t) {});
}

// The same for words (P210's chroma), each moved down by `shift`: 16 pairs
// a step, the shuffle sorting a lane's 4 first words then its 4 second ones.
__attribute__((target("avx2"))) void split16_avx2(const uint16_t* src, size_t n, uint16_t* a, uint16_t* b,
                                                  int shift) {
    if (n < 16) return split16_sse2(src, n, a, b, shift);
    const __m256i sort = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15,  //
                                          0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    const __m128i by = _mm_cvtsi32_si128(shift);
    in_steps<16>(n, true, [&](size_t x) __attribute__((target("avx2"))) {
        const __m256i* in = reinterpret_cast<const __m256i*>(src + 2 * x);
        const __m256i s0 = _mm256_shuffle_epi8(_mm256_loadu_si256(in), sort);
        const __m256i s1 = _mm256_shuffle_epi8(_mm256_loadu_si256(in + 1), sort);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + x),
                            _mm256_srl_epi16(_mm256_permute4x64_epi64(_mm256_unpacklo_epi64(s0, s1), 0xd8), by));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + x),
                            _mm256_srl_epi16(_mm256_permute4x64_epi64(_mm256_unpackhi_epi64(s0, s1), 0xd8), by));
    }, [](size_t) {});
}

// Two rows of n words interleaved, each moved up by `shift` (P010's
// chroma; the high bits lost): 16 pairs a step, as merge_avx2 does bytes.
__attribute__((target("avx2"))) void merge16_avx2(const uint16_t* a, const uint16_t* b, size_t n, uint16_t* dst,
                                                  int shift) {
    if (n < 16) return merge16_sse2(a, b, n, dst, shift);
    const __m128i by = _mm_cvtsi32_si128(shift);
    in_steps<16>(n, true, [&](size_t x) __attribute__((target("avx2"))) {
        put_pairs(dst + 2 * x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x)),
                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x)), by);
    }, [](size_t) {});
}

// n words moved down by `right`, clipped to 0xFFFF >> left (an unsigned
// minimum) and moved up by `left` bits, as shift16_c (luma between
// alignments; a word too wide for its new place clipped, none of its bits
// lost): 32 words a step, two registers. A rest ends with a step that
// overlaps the one before; rows shorter than a step go to the lower level.
// Reads and writes stay within n.
__attribute__((target("avx2"))) void shift16_avx2(const uint16_t* src, size_t n, uint16_t* dst, int right, int left) {
    if (n < 32) return shift16_sse2(src, n, dst, right, left);
    const __m128i down = _mm_cvtsi32_si128(right), up = _mm_cvtsi32_si128(left);
    const __m256i top = _mm256_set1_epi16(static_cast<short>(0xFFFFu >> left));
    in_steps<32>(n, true, [&](size_t x) __attribute__((target("avx2"))) {
        const __m256i* in = reinterpret_cast<const __m256i*>(src + x);
        __m256i* out = reinterpret_cast<__m256i*>(dst + x);
        const auto move = [&](__m256i v) __attribute__((target("avx2"), always_inline)) {
            return _mm256_sll_epi16(_mm256_min_epu16(_mm256_srl_epi16(v, down), top), up);
        };
        _mm256_storeu_si256(out, move(_mm256_loadu_si256(in)));
        _mm256_storeu_si256(out + 1, move(_mm256_loadu_si256(in + 1)));
    }, [](size_t) {});
}

// The samples of v210 that a shuffle has put in words, multiplied by `by`
// (64, 16 or 4 for a sample at bit 0, 2 or 4) and shifted down.
__attribute__((target("avx2"))) inline __m256i v210_samples(__m256i v, __m256i by) {
    return _mm256_srli_epi16(_mm256_mullo_epi16(v, by), 6);
}

// v210 to planes: four blocks (64 bytes, 24 pixels) a step. A byte shuffle
// takes each sample's two bytes into a word, the sample at bit 0, 2 or 4
// of it (field 0, 1 or 2 of its 32-bit word: bits 0-9, 10-19, 20-29); a
// multiplication by 64, 16 or 4 moves it to bits 6-15, the bits above it
// lost, and a shift by 6 brings it down, the bits below it lost: 0..1023.
// Luma comes from the blocks as they lie, two a register, each lane's six
// samples in its first three 32-bit words, which a permute closes up.
// Chroma comes from blocks 0 and 2 in one register and 1 and 3 in the
// other, so that each lane's shuffles gather two blocks' three Cb (and
// three Cr) side by side. A rest ends with a step that overlaps the one
// before when the pixels are whole blocks; otherwise it goes to the lower
// level. Reads the four blocks of a step only (the last step's last block
// holds pixels), and writes the step's 24 luma and 12 of each chroma.
__attribute__((target("avx2"))) void unpack_v210_avx2(const uint8_t* src, size_t pixels, uint16_t* y, uint16_t* cb,
                                                      uint16_t* cr) {
    constexpr char z = -1;  // a zero byte
    // Y0 (word 0, field 1), Y1 (1, 0), Y2 (1, 2), Y3 (2, 1), Y4 (3, 0), Y5 (3, 2) of each lane's block.
    const __m256i luma = _mm256_setr_epi8(1, 2, 4, 5, 6, 7, 9, 10, 12, 13, 14, 15, z, z, z, z,  //
                                          1, 2, 4, 5, 6, 7, 9, 10, 12, 13, 14, 15, z, z, z, z);
    const __m256i luma_by = _mm256_setr_epi16(16, 64, 4, 16, 64, 4, 0, 0, 16, 64, 4, 16, 64, 4, 0, 0);
    // Cb0 (0, 0), Cb1 (1, 1), Cb2 (2, 2) of the first register's blocks to words 0-2, of the second's to 3-5.
    const __m256i cb0 = _mm256_setr_epi8(0, 1, 5, 6, 10, 11, z, z, z, z, z, z, z, z, z, z,  //
                                         0, 1, 5, 6, 10, 11, z, z, z, z, z, z, z, z, z, z);
    const __m256i cb1 = _mm256_setr_epi8(z, z, z, z, z, z, 0, 1, 5, 6, 10, 11, z, z, z, z,  //
                                         z, z, z, z, z, z, 0, 1, 5, 6, 10, 11, z, z, z, z);
    const __m256i cb_by = _mm256_setr_epi16(64, 16, 4, 64, 16, 4, 0, 0, 64, 16, 4, 64, 16, 4, 0, 0);
    // Cr0 (0, 2), Cr1 (2, 0), Cr2 (3, 1), likewise.
    const __m256i cr0 = _mm256_setr_epi8(2, 3, 8, 9, 13, 14, z, z, z, z, z, z, z, z, z, z,  //
                                         2, 3, 8, 9, 13, 14, z, z, z, z, z, z, z, z, z, z);
    const __m256i cr1 = _mm256_setr_epi8(z, z, z, z, z, z, 2, 3, 8, 9, 13, 14, z, z, z, z,  //
                                         z, z, z, z, z, z, 2, 3, 8, 9, 13, 14, z, z, z, z);
    const __m256i cr_by = _mm256_setr_epi16(4, 64, 16, 4, 64, 16, 0, 0, 4, 64, 16, 4, 64, 16, 0, 0);
    // The six samples of each lane, in its 32-bit words 0-2, closed up.
    const __m256i close = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 1);
    // Luma of the second register: its last 8 samples first, its first 4 in words 6 and 7.
    const __m256i close_second = _mm256_setr_epi32(2, 4, 5, 6, 0, 0, 0, 1);
    const auto block = [&](size_t p) __attribute__((target("avx2"))) {
        const uint8_t* in = src + p / 6 * 16;
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));       // blocks 0, 1
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32));  // blocks 2, 3
        const __m256i ya = v210_samples(_mm256_shuffle_epi8(a, luma), luma_by);
        const __m256i yb =
            _mm256_permutevar8x32_epi32(v210_samples(_mm256_shuffle_epi8(b, luma), luma_by), close_second);
        // Luma 0-15, and 16-23.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + p),
                            _mm256_blend_epi32(_mm256_permutevar8x32_epi32(ya, close), yb, 0xc0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + p + 16), _mm256_castsi256_si128(yb));
        const __m128i* in128 = reinterpret_cast<const __m128i*>(in);
        const __m256i even = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(in128)),
                                                     _mm_loadu_si128(in128 + 2), 1);  // blocks 0, 2
        const __m256i odd = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(in128 + 1)),
                                                    _mm_loadu_si128(in128 + 3), 1);  // blocks 1, 3
        const auto put = [&](__m256i first, __m256i second, __m256i by, uint16_t* out) __attribute__((target("avx2"))) {
            const __m256i c = _mm256_permutevar8x32_epi32(
                v210_samples(_mm256_or_si256(_mm256_shuffle_epi8(even, first), _mm256_shuffle_epi8(odd, second)), by),
                close);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(c));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8), _mm256_extracti128_si256(c, 1));
        };
        put(cb0, cb1, cb_by, cb + p / 2);
        put(cr0, cr1, cr_by, cr + p / 2);
    };
    in_steps<24>(pixels, pixels % 6 == 0, block, [&](size_t p) {
        unpack_v210_sse2(src + p / 6 * 16, pixels - p, y + p, cb + p / 2, cr + p / 2);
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
    constexpr const filter& f = filter_of(K);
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

// Two 32-byte streaming stores a line.
__attribute__((target("avx2"))) void stream_copy_avx2(const uint8_t* src, uint8_t* dst, size_t n) {
    in_lines(src, dst, n, [&](size_t x) __attribute__((target("avx2"))) {
        const auto* in = reinterpret_cast<const __m256i*>(src + x);
        auto* out = reinterpret_cast<__m256i*>(dst + x);
        const __m256i a = _mm256_loadu_si256(in), b = _mm256_loadu_si256(in + 1);
        _mm256_stream_si256(out, a);
        _mm256_stream_si256(out + 1, b);
    });
}

template kernel_of<filter_fn> filter_row_avx2<frame_kind>;
template kernel_of<filter_fn> filter_row_avx2<top_kind>;
template kernel_of<filter_fn> filter_row_avx2<bottom_kind>;
template kernel_of<unpack_fn> unpack_avx2<false>;
template kernel_of<unpack_yuy2_fn> unpack_avx2<true>;
template kernel_of<filter16_fn> filter16_row_avx2<frame_kind>;
template kernel_of<filter16_fn> filter16_row_avx2<top_kind>;
template kernel_of<filter16_fn> filter16_row_avx2<bottom_kind>;
template kernel_of<filter2_fn> filter2_field_avx2<top_kind>;
template kernel_of<filter2_fn> filter2_field_avx2<bottom_kind>;
template kernel_of<filter2_16_fn> filter2_16_row_avx2<frame_kind>;
template kernel_of<filter2_16_fn> filter2_16_row_avx2<top_kind>;
template kernel_of<filter2_16_fn> filter2_16_row_avx2<bottom_kind>;
template kernel_of<filter2_16_merge_fn> filter2_16_merge_avx2<frame_kind>;
template kernel_of<filter2_16_merge_fn> filter2_16_merge_avx2<top_kind>;
template kernel_of<filter2_16_merge_fn> filter2_16_merge_avx2<bottom_kind>;

template kernel_of<unpack_fn> unpack_avx2<false, true>;
template kernel_of<unpack_yuy2_fn> unpack_avx2<true, true>;

}  // namespace avx2

}  // namespace chromdn

#endif
