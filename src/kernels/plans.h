// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// How the SIMD kernels compute each filter exactly in 16-bit arithmetic:
// the plans, and the compile-time proof that no intermediate overflows.

#include "chroma.h"
#include "kernels.h"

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

}  // namespace chromdn::plans
