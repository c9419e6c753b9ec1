// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// How the SIMD kernels compute each filter exactly in 16-bit arithmetic:
// the plans, and the compile-time proof that no intermediate overflows.

#include "geometry.h"

namespace chromdn::plans {

// Each filter has a plan that pairs its twelve taps so that the two weights
// of a pair, divided by 2^shift, fit signed bytes and the pair's sum
// M = u*a + v*b (a, b the two rows' samples) cannot saturate 16 bits. With
// G_s the sum of the M of the pairs of shift s, the sum of all twelve taps
// is S = sum over s of 2^s * G_s. The kernels keep one 16-bit sum h:
//   h = G_s + c_s                          at the first stage s in use,
//   h = (h >> (s - s_before)) + G_s + c_s  at each later one,
//   result = (h >> (9 - s_last)) - offset,
// which is floor((S + 256) / 512) whenever the sum over s of 2^s * c_s is
// 256 + 512 * offset, because floor divisions by powers of two nest:
// floor((2^k a + b) / 2^(k+m)) = floor((a + floor(b / 2^k)) / 2^m). Every
// stage's h must lie within 0..65535 (a logical shift follows) or
// -32768..32767 (an arithmetic one): the plans' constants are chosen for
// that, and plan_exact below checks every range at compile time. The result
// lies in -58..313 and is then clipped. The SIMD levels all compute this
// way, in 16-bit lanes; they differ only in how they form each M.
struct pair_plan {
    int row0, row1;  // which of the twelve tap rows
    int u, v;        // their weights divided by 2^shift
    int shift;       // the stage (0..3) the pair is added at
};

struct filter_plan {
    pair_plan pair[6];
    int c[4];    // the constant of each stage (0 where unused)
    int offset;  // subtracted at the end
};

// Frame mode: the symmetric pairs, 228 = 4 * 57 and 70 = 2 * 35.
constexpr filter_plan frame_plan = {{{0, 11, 5, 5, 0},
                                   {1, 10, 11, 11, 0},
                                   {2, 9, -21, -21, 0},
                                   {3, 8, -37, -37, 0},
                                   {4, 7, 35, 35, 1},
                                   {5, 6, 57, 57, 2}},
                                  {256 + 512 * 64, 0, 0, 0},
                                  64};
// Top field: 242 = 2 * 121 and -38 = 2 * -19; 8 = 4 * 2 and 192 = 4 * 48.
constexpr filter_plan top_plan = {{{0, 6, 2, 48, 2},
                                 {1, 2, 5, -30, 0},
                                 {3, 4, -18, 113, 0},
                                 {5, 8, 121, -19, 1},
                                 {7, 9, 35, -10, 0},
                                 {10, 11, 11, 2, 0}},
                                {256 - 512 * 35, 21248, 0, 0},
                                48};
// The bottom-field filter is the top-field one mirrored, and so is its plan.
constexpr filter_plan mirrored(filter_plan plan) {
    for (pair_plan& p : plan.pair) p.row0 = 11 - p.row0, p.row1 = 11 - p.row1;
    return plan;
}
constexpr filter_plan bottom_plan = mirrored(top_plan);

constexpr bool stage_used(const filter_plan& plan, int s) {
    for (const pair_plan& p : plan.pair)
        if (p.shift == s) return true;
    return false;
}
constexpr int stage_before(const filter_plan& plan, int s) {
    for (int t = s - 1; t >= 0; t--)
        if (stage_used(plan, t)) return t;
    return -1;
}
constexpr int last_stage(const filter_plan& plan) { return stage_before(plan, 4); }

// The range of h after stage s, for any samples.
struct range {
    long lo, hi;
};
constexpr range h_after(const filter_plan& plan, int s) {
    const int before = stage_before(plan, s);
    range r{plan.c[s], plan.c[s]};
    if (before >= 0) {
        const range b = h_after(plan, before);
        r.lo += b.lo >> (s - before);  // >> of a negative value floors, as both shifts do
        r.hi += b.hi >> (s - before);
    }
    for (const pair_plan& p : plan.pair)
        if (p.shift == s) {
            r.lo += 255 * ((p.u < 0 ? p.u : 0) + (p.v < 0 ? p.v : 0));
            r.hi += 255 * ((p.u > 0 ? p.u : 0) + (p.v > 0 ? p.v : 0));
        }
    return r;
}
constexpr bool unsigned_16(range r) { return r.lo >= 0 && r.hi <= 65535; }
constexpr bool signed_16(range r) { return r.lo >= -32768 && r.hi <= 32767; }
// Whether the shift after stage s is a logical one.
constexpr bool logical_after(const filter_plan& plan, int s) { return h_after(plan, s).lo >= 0; }

// A plan is exact when its pairs give back the filter's taps, each row once,
// no pmaddubsw can saturate, every stage's h fits 16 bits as its shift reads
// it, the constants add up to the rounding and the offset, and the result
// fits the signed 16 bits the pack reads.
constexpr bool plan_exact(const filter_plan& plan, const filter& f) {
    int used[12] = {};
    for (const pair_plan& p : plan.pair) {
        if (p.shift < 0 || p.shift > 3) return false;
        const int k = 1 << p.shift;
        if (k * p.u != f.taps[p.row0] || k * p.v != f.taps[p.row1]) return false;
        if (p.u < -128 || p.u > 127 || p.v < -128 || p.v > 127) return false;
        used[p.row0]++;
        used[p.row1]++;
        const int lo = 255 * ((p.u < 0 ? p.u : 0) + (p.v < 0 ? p.v : 0));
        const int hi = 255 * ((p.u > 0 ? p.u : 0) + (p.v > 0 ? p.v : 0));
        if (lo < -32768 || hi > 32767) return false;
    }
    for (int u : used)
        if (u != 1) return false;
    long constants = 0;
    for (int s = 0; s < 4; s++) {
        if (!stage_used(plan, s)) {
            if (plan.c[s] != 0) return false;
            continue;
        }
        const range r = h_after(plan, s);
        if (!(logical_after(plan, s) ? unsigned_16(r) : signed_16(r))) return false;
        constants += static_cast<long>(plan.c[s]) << s;
    }
    if (constants != 256 + 512L * plan.offset) return false;
    const range end = h_after(plan, last_stage(plan));
    const int last = last_stage(plan);
    return signed_16({(end.lo >> (9 - last)) - plan.offset, (end.hi >> (9 - last)) - plan.offset});
}
static_assert(plan_exact(frame_plan, frame_filter));
static_assert(plan_exact(top_plan, top_filter));
static_assert(plan_exact(bottom_plan, bottom_filter));

// The plan of a filter, by its index in a kernel table.
constexpr const filter_plan& plan_of(filter_kind kind) {
    return kind == frame_kind ? frame_plan : kind == top_kind ? top_plan : bottom_plan;
}

// The interleaved plan: the frame filter from rows interleaved two by two
// ahead of time, so that the kernel does no byte shuffling of its own for
// each output row. Pair i of an output row holds its tap rows 2i and 2i+1
// (frame rows 2p-5 and 2p-4 for pair index p, and output row q reads pairs
// q .. q+5), byte by byte, each sample less 128: a signed byte y = x - 128.
// The sum t.y of the taps over them is built from terms M = w0*y0 + w1*y1
// (pmaddubsw, the unsigned weights w first), each counted once in one of
//   A (scale 1, with its sign) or C1, C2 (scale 2),
// so that t.y = A + 2 (C1 + C2). As t.x = t.y + 128 * 512, the result
// floor((t.x + 256) / 512) is R = floor((A + 2 C1 + 2 C2 + 256) / 512) + 128,
// which by nested floors is floor((S + 128) / 256) + 128 for
// S = floor(A / 2) + C1 + C2:
//   H = (A >> 1) + C1            (arithmetic shift; H fits 16 bits)
//   S' = H + C2, saturating (paddsw): S spans 17 bits
//   pmulhrsw(S', 128) = ((S' * 128 >> 14) + 1) >> 1 = floor((S' + 128) / 256)
//   packsswb clamps that to -128..127, and a xor of 0x80 adds 128.
// A saturated S' lies beyond the clip: S >= 32767 gives 127 + 128 = 255,
// where R >= 256, and S <= -32768 gives 0, where R <= 0. interleaved_exact
// checks at compile time that the terms give back the filter's taps, that
// every value lies where its operation reads it, and that S' gives R
// clipped to 0..255 (saturated_sum_exact).
struct interleaved_term {
    int pair;    // 0..5
    int w0, w1;  // unsigned byte weights of its two rows
    int sign;    // +1 or -1 (A only)
};

struct interleaved_plan {
    interleaved_term a[4];
    interleaved_term c[2];
};

// 228 = 2 * 114 and 70 = 2 * 35 share pairs: those go to C.
constexpr interleaved_plan frame_pairs = {{{0, 5, 11, 1}, {1, 21, 37, -1}, {4, 37, 21, -1}, {5, 11, 5, 1}},
                                          {{2, 35, 114, 1}, {3, 114, 35, 1}}};

constexpr range term_range(const interleaved_term& t) { return {-128L * (t.w0 + t.w1), 127L * (t.w0 + t.w1)}; }
constexpr range plus(range a, range b) { return {a.lo + b.lo, a.hi + b.hi}; }
constexpr range minus(range a, range b) { return {a.lo - b.hi, a.hi - b.lo}; }

// floor((S + 128) / 256) + 128 clipped to 0..255 for the sums S in s, and
// the kernels' way to it: S saturated to 16 bits, pmulhrsw by 128,
// packsswb's clamp, plus 128. Between the saturation bounds the two are
// the same formula (a clamp to -128..127, then 128 added); beyond them the
// kernels' value is constant and the true one monotonic, so the sums that
// can differ lie at the ends of s and around the bounds: those are tried.
constexpr long floor_div(long a, long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
constexpr long clamp(long v, long lo, long hi) { return v < lo ? lo : v > hi ? hi : v; }
constexpr bool saturated_sum_right(long v) {
    const long saturated = clamp(v, -32768, 32767);
    const long rounded = (((saturated * 128) >> 14) + 1) >> 1;  // pmulhrsw
    return clamp(rounded, -128, 127) + 128 == clamp(floor_div(v + 128, 256) + 128, 0, 255);
}
constexpr bool saturated_sum_exact(range s) {
    const long ends[] = {s.lo, -32768, 32767, s.hi};
    for (long at : ends)
        for (long v = at - 512; v <= at + 512; v++)
            if (v >= s.lo && v <= s.hi && !saturated_sum_right(v)) return false;
    return true;
}

constexpr bool interleaved_exact(const interleaved_plan& plan, const filter& f) {
    long taps[12] = {};
    auto add = [&](const interleaved_term& t, long times) {
        taps[2 * t.pair] += times * t.w0;
        taps[2 * t.pair + 1] += times * t.w1;
    };
    auto fits = [](const interleaved_term& t) {
        return t.pair >= 0 && t.pair < 6 && t.w0 >= 0 && t.w0 <= 255 && t.w1 >= 0 && t.w1 <= 255 &&
               signed_16(term_range(t));  // pmaddubsw never saturates
    };
    range a{0, 0};
    for (const interleaved_term& t : plan.a) {
        if (!fits(t) || (t.sign != 1 && t.sign != -1)) return false;
        add(t, t.sign);
        a = t.sign > 0 ? plus(a, term_range(t)) : minus(a, term_range(t));
        if (!signed_16(a)) return false;
    }
    for (const interleaved_term& t : plan.c) {
        if (!fits(t) || t.sign != 1) return false;
        add(t, 2);
    }
    for (int k = 0; k < 12; k++)
        if (taps[k] != f.taps[k]) return false;
    const range h = plus({a.lo >> 1, a.hi >> 1}, term_range(plan.c[0]));
    if (!signed_16(h)) return false;
    return saturated_sum_exact(plus(h, term_range(plan.c[1])));
}
static_assert(interleaved_exact(frame_pairs, frame_filter));

// Two rows of a field filter a pass (filter2_fn): output rows q and q + 2
// of one field read tap rows 0..11 and 2..13 of the same 14 rows. Pairing
// tap k with tap k + 6 makes the row pairs (m, m + 6), m = 0..7; row q's
// pair k is pair m = k, its partner's is m = k + 2, so the pairs m = 2..5
// serve both rows and are interleaved once: eight interleaves for two
// rows, where one row alone takes six. In both field filters the two taps
// of each such pair have the same sign. Each term M = u*a + v*b
// (pmaddubsw: the unsigned samples a, b of its two rows, u and v signed
// bytes) is counted at scale 1 or 2, the taps being its weights times the
// scale, and each row keeps two 16-bit sums, in any order (additions that
// wrap modulo 2^16 leave a sum exact that ends inside 16 bits):
//   A = ca + the M of scale 1,   C = cc + the M of scale 2,
//   H = A >> 1 (arithmetic), S' = H + C, saturating (paddsw),
// and ends as the interleaved plan does: pmulhrsw(S', 128) is
// floor((S' + 128) / 256), packsswb clamps it to -128..127 and a xor of
// 0x80 adds 128. With ca + 2 cc = -128 * 512 that is the result
//   floor((A + 2 C + 256) / 512) = floor((floor(A / 2) + C + 128) / 256) + 128
// (nested floors), clipped: sum_right checks, as for the interleaved plan,
// every sum that saturation can change. The constants keep A and C inside
// 16 bits; shared_exact checks it all at compile time. Two sums a row,
// whatever the order of the terms, let the kernel walk the eight pairs
// once in order: a staged plan adds its stages in turn, and no order of
// the pairs suits the stages of both rows.
struct shared_term {
    int row0;   // the pair (row0, row0 + 6) of the filter's taps
    int u, v;   // the weights, signed bytes
    int scale;  // 1 (A) or 2 (C)
};

struct shared_plan {
    shared_term term[6];
    int ca, cc;
};

// Top field: 8 = 2 * 4 and 192 = 2 * 96, 242 = 2 * 121 and 2 = 2 * 1; the
// negative pair -30, -38 at scale 2 too, so that A and C each span less
// than 2^16 (A: -7140..41820, C: -8670..56610, before the constants).
constexpr shared_plan top_shared = {{{0, 4, 96, 2},
                                     {1, 5, 35, 1},
                                     {2, -15, -19, 2},
                                     {3, -18, -10, 1},
                                     {4, 113, 11, 1},
                                     {5, 121, 1, 2}},
                                    -17536,
                                    -24000};
// The bottom-field filter is the top-field one mirrored (tap k is tap
// 11 - k), and so is its plan: pair (k, k + 6) becomes (5 - k, 11 - k).
constexpr shared_plan mirrored(shared_plan plan) {
    for (shared_term& t : plan.term) {
        t.row0 = 5 - t.row0;
        const int u = t.u;
        t.u = t.v, t.v = u;
    }
    return plan;
}
constexpr shared_plan bottom_shared = mirrored(top_shared);

constexpr range bytes_term(int u, int v) {  // pmaddubsw of unsigned bytes by u, v
    return {255L * ((u < 0 ? u : 0) + (v < 0 ? v : 0)), 255L * ((u > 0 ? u : 0) + (v > 0 ? v : 0))};
}

constexpr bool shared_exact(const shared_plan& plan, const filter& f) {
    int used[6] = {};
    range a{plan.ca, plan.ca}, c{plan.cc, plan.cc};
    for (const shared_term& t : plan.term) {
        if (t.row0 < 0 || t.row0 > 5 || (t.scale != 1 && t.scale != 2)) return false;
        if (t.u < -128 || t.u > 127 || t.v < -128 || t.v > 127) return false;
        if (t.scale * t.u != f.taps[t.row0] || t.scale * t.v != f.taps[t.row0 + 6]) return false;
        used[t.row0]++;
        const range m = bytes_term(t.u, t.v);
        if (!signed_16(m)) return false;  // no pmaddubsw saturates
        (t.scale == 1 ? a : c) = plus(t.scale == 1 ? a : c, m);
    }
    for (int u : used)
        if (u != 1) return false;
    if (!signed_16(a) || !signed_16(c)) return false;  // each sum ends inside 16 bits
    if (plan.ca + 2L * plan.cc != -128L * 512) return false;
    return saturated_sum_exact(plus({a.lo >> 1, a.hi >> 1}, c));
}
static_assert(shared_exact(top_shared, top_filter));
static_assert(shared_exact(bottom_shared, bottom_filter));
// The frame filter has no such plan: its pair (tap 0, tap 6) is 5 and
// 228, and 228 is no signed byte at scale 1, nor 5 an even number.
static_assert(frame_filter.taps[0] == 5 && frame_filter.taps[6] == 228);

// The shared plan of a field filter, by its index in a kernel table.
constexpr const shared_plan& shared_of(filter_kind kind) { return kind == top_kind ? top_shared : bottom_shared; }

// Words: the filters on samples of up to 16 bits work in 32-bit lanes.
// A sample s (0..65535) is taken biased, y = s - 32768 (a xor of 0x8000
// makes it a signed 16-bit word), so that, the weights summing to 512,
//   sum of w_k s_k = sum of w_k y_k + 32768 * 512
// and the result floor((sum of w_k s_k + 256) / 512) is q + 32768 for
//   q = (256 + sum of w_k y_k) >> 9   (arithmetic shift: a floor).
// Taps go two at a time into 32-bit sums (pmaddwd: w_a y_a + w_b y_b), in
// any order and grouping: every partial sum lies within 256 plus or minus
// 32768 times the sum of the weights' magnitudes (744 for the frame filter,
// 704 for the field filters: at most 24,379,648), far inside 32 bits, and
// no pmaddwd can meet its one overflow (both products -32768 * -32768).
// Clipping: a signed saturating pack of q to 16 bits, a signed minimum with
// max - 32768, and the xor of 0x8000 that adds 32768 back. The pack changes
// only a q below -32768 (a result below 0, which is clipped to 0 anyway)
// or above 32767 (a result above 65535, clipped to max anyway).
// A level may instead sum the unbiased samples in unsigned 32-bit lanes,
// adding the products of positive weights and subtracting the others
// (modulo 2^32): the true sum lies within -65535 * 116 and 65535 * 628 + 256
// (the frame filter's negative and positive weights; the field filters'
// are 96 and 608), so it reads back exactly as a signed 32-bit value.
constexpr long weight_magnitudes(const filter& f) {
    long m = 0;
    for (int16_t t : f.taps) m += t < 0 ? -t : t;
    return m;
}
constexpr bool words_exact(const filter& f) {
    const long most = 256 + 32768 * weight_magnitudes(f);
    if (most > 2147483647L) return false;  // every partial sum of biased samples
    long positive = 0, negative = 0;
    for (int16_t t : f.taps) (t > 0 ? positive : negative) += t > 0 ? t : -t;
    if (65535 * positive + 256 > 2147483647L || 65535 * negative > 2147483647L) return false;  // unsigned sums
    long largest = 0;  // any two taps in one pmaddwd: weights that fit words, their two products 32 bits
    for (int16_t t : f.taps) largest = t < 0 && -t > largest ? -t : t > largest ? t : largest;
    return largest < 32768 && 2 * 32768 * largest <= 2147483647L;
}
static_assert(words_exact(frame_filter) && words_exact(top_filter) && words_exact(bottom_filter));
static_assert(weight_magnitudes(frame_filter) == 744 && weight_magnitudes(top_filter) == 704 &&
              weight_magnitudes(bottom_filter) == 704);

constexpr bool signed_32(range r) { return r.lo >= -2147483648L && r.hi <= 2147483647L; }

// The SSE2 word filter (sse2.cpp) takes the taps in pairs, pair p = rows
// 2p and 2p+1, and adds the pairs' pmaddwd in the order p = 0..5, then the
// 256 of the rounding.
struct word_pair {
    int row0, row1;
    int w0, w1;
};
constexpr word_pair word_pair_of(const filter& f, int p) {
    return {2 * p, 2 * p + 1, f.taps[2 * p], f.taps[2 * p + 1]};
}

// One pmaddwd over biased samples y (-32768..32767).
constexpr range biased_term(const word_pair& p) {
    range r{0, 0};
    const long weights[2] = {p.w0, p.w1};
    for (long w : weights) {
        r.lo += w > 0 ? -32768 * w : 32767 * w;
        r.hi += w > 0 ? 32767 * w : -32768 * w;
    }
    return r;
}
// The 32-bit sum after the last pair and the 256, or {1, 0} when a pair's
// weights are no words, both are -32768 (pmaddwd's one overflow), or a
// partial sum leaves 32 bits.
constexpr range biased_sum(const filter& f) {
    range sum{0, 0};
    for (int p = 0; p < 6; p++) {
        const word_pair q = word_pair_of(f, p);
        if (q.w0 < -32768 || q.w0 > 32767 || q.w1 < -32768 || q.w1 > 32767 || (q.w0 == -32768 && q.w1 == -32768))
            return {1, 0};
        sum = plus(sum, biased_term(q));
        if (!signed_32(sum)) return {1, 0};
    }
    sum = plus(sum, {256, 256});
    return signed_32(sum) ? sum : range{1, 0};
}
constexpr range shifted_9(range r) { return {r.lo >> 9, r.hi >> 9}; }  // arithmetic: floors

// The SSE2 word filter's clip of q = (sum + 256) >> 9: a signed saturating
// pack to words (packssdw), a signed minimum with max - 32768 (pminsw) and
// the xor of 0x8000 that adds 32768, against clip(q + 32768, 0, max). Both
// are piecewise linear in q with breaks at -32768, 32767 and max - 32768
// only, so the q around those and around the ends of the range are tried,
// for the extreme maxima and those of 8 to 16 bits.
constexpr long biased_clip(long q, long max) {
    const long s = clamp(q, -32768, 32767);
    return (s < max - 32768 ? s : max - 32768) + 32768;
}
constexpr bool biased_clip_exact(range q) {
    const long maxima[] = {0, 1, 255, 511, 1023, 4095, 32767, 32768, 65535};
    for (long max : maxima) {
        const long points[] = {q.lo, q.hi, -32768, 32767, max - 32768};
        for (long at : points)
            for (long v = at - 64; v <= at + 64; v++)
                if (v >= q.lo && v <= q.hi && biased_clip(v, max) != clamp(v + 32768, 0, max)) return false;
    }
    return true;
}
constexpr bool biased_words_exact(const filter& f) {
    const range sum = biased_sum(f);
    return sum.lo <= sum.hi && biased_clip_exact(shifted_9(sum));
}
static_assert(biased_words_exact(frame_filter) && biased_words_exact(top_filter) && biased_words_exact(bottom_filter));
// The ranges sse2.cpp states.
static_assert(biased_sum(frame_filter).lo == -24379020 && biased_sum(frame_filter).hi == 24379020 &&
              shifted_9(biased_sum(frame_filter)).lo == -47616 && shifted_9(biased_sum(frame_filter)).hi == 47615);
static_assert(biased_sum(top_filter).lo == -23068320 && biased_sum(top_filter).hi == 23068320 &&
              biased_sum(bottom_filter).lo == -23068320 && biased_sum(bottom_filter).hi == 23068320);
// The AVX2 word filter (avx2.cpp) sums as the SSE2 one does, and states
// besides the largest pmaddwd term: pair 2 or 3 of the frame filter (70 +
// 228), pair 2 of the top field's and pair 3 of the bottom field's (113 +
// 242), and the ends of q.
constexpr long biased_term_most(const filter& f) {
    long most = 0;
    for (int p = 0; p < 6; p++) {
        const range r = biased_term(word_pair_of(f, p));
        most = -r.lo > most ? -r.lo : r.hi > most ? r.hi : most;
    }
    return most;
}
static_assert(biased_term_most(frame_filter) == 32768L * 298 && biased_term_most(top_filter) == 32768L * 355 &&
              biased_term_most(bottom_filter) == 32768L * 355);
static_assert(shifted_9(biased_sum(top_filter)).lo == -45056 && shifted_9(biased_sum(top_filter)).hi == 45055 &&
              shifted_9(biased_sum(bottom_filter)).lo == -45056 && shifted_9(biased_sum(bottom_filter)).hi == 45055);

// The NEON word filter (neon.cpp) multiplies the unbiased samples (0..65535)
// by each tap's magnitude, which must fit the u16 scalar of vmlal_n_u16,
// adding the products of positive taps and subtracting the others in u32
// lanes, modulo 2^32, in two chains (taps 0-5 and 6-11) added at the end.
// Every step is exact modulo 2^32, and the true sum lies within the range
// below, inside 32 bits signed, so the lanes read as signed hold it
// exactly. vqrshrun_n_s32 then adds the 256, shifts by 9 (a floor) and
// saturates to 0..65535 at full precision, and vminq_u16 takes max (at
// most 65535): clip(q, 0, max).
constexpr range unsigned_sum(const filter& f) {
    range r{0, 0};
    for (long t : f.taps) (t > 0 ? r.hi : r.lo) += 65535 * t;
    return r;
}
constexpr bool unsigned_words_exact(const filter& f) {
    for (int t : f.taps)
        if (t < -65535 || t > 65535) return false;
    return signed_32(unsigned_sum(f));
}
static_assert(unsigned_words_exact(frame_filter) && unsigned_words_exact(top_filter) &&
              unsigned_words_exact(bottom_filter));
// The ranges neon.cpp states.
static_assert(unsigned_sum(frame_filter).lo == -7602060 && unsigned_sum(frame_filter).hi == 41155980 &&
              shifted_9(plus(unsigned_sum(frame_filter), {256, 256})).lo == -14848 &&
              shifted_9(plus(unsigned_sum(frame_filter), {256, 256})).hi == 80383);
static_assert(unsigned_sum(top_filter).lo == -6291360 && unsigned_sum(top_filter).hi == 39845280 &&
              unsigned_sum(bottom_filter).lo == -6291360 && unsigned_sum(bottom_filter).hi == 39845280);

}  // namespace chromdn::plans
