// SPDX-License-Identifier: BSD-2-Clause
// The filters on words of the levels above AVX2, written once for each of
// them: a file that includes this defines first, for its level,
//   CHROMDN_WIDE            the target attribute of its kernels,
//   wide                    its vector type (of 32-bit lanes, in 128-bit lanes),
//   wide_load, wide_store   unaligned loads and stores of words,
//   wide_xor, wide_set32, wide_unpacklo16, wide_unpackhi16, wide_srai32,
//   wide_packs32 (the signed saturating pack), wide_min16 (signed),
//   wide_dot(acc, a, w)     acc + the products of the words of a and w,
//                           each lane's two summed (pmaddwd and an add,
//                           or one vpdpwssd),
// each with its attribute, and then includes this within its namespace;
// its header declares the two kernels, whose instances this makes.
// The arithmetic is plans.h's "Words" argument (words_exact): samples
// biased by a xor of 0x8000, taps two at a time into 32-bit sums from 256,
// an arithmetic shift by 9, the signed pack, a minimum with max - 32768 and
// the xor that adds 32768 back. Taps pair as k and k + 6, any pairing
// being exact there; two rows of a filter (q and its partner, whose tap
// rows are q's moved on by two) then share four of their six interleaved
// pairs. The unpacks and the pack work per 128-bit lane, which puts the
// columns back in order.

static_assert(plans::words_exact(frame_filter) && plans::words_exact(top_filter) &&
              plans::words_exact(bottom_filter));

constexpr size_t wide_step = sizeof(wide) / 2;  // words a step

// The weights of tap pair k (taps k and k + 6), low word first.
template <filter_kind K, int k>
constexpr int pair_weights() {
    constexpr const filter& f = filter_of(K);
    return static_cast<int>(static_cast<uint16_t>(f.taps[k]) | static_cast<uint32_t>(static_cast<uint16_t>(f.taps[k + 6])) << 16);
}

struct wide_sums {
    wide lo, hi;
};

template <filter_kind K, int k>
CHROMDN_WIDE inline void add_pair(wide_sums& s, wide lo, wide hi) {
    const wide w = wide_set32(pair_weights<K, k>());
    s.lo = wide_dot(s.lo, lo, w);
    s.hi = wide_dot(s.hi, hi, w);
}

CHROMDN_WIDE inline wide biased(const uint16_t* p) { return wide_xor(wide_load(p), wide_set32(static_cast<int>(0x80008000u))); }

CHROMDN_WIDE inline wide result(const wide_sums& s, wide top) {
    const wide q = wide_packs32(wide_srai32(s.lo, 9), wide_srai32(s.hi, 9));
    return wide_xor(wide_min16(q, top), wide_set32(static_cast<int>(0x80008000u)));
}

// max - 32768 as a signed word, in every word.
CHROMDN_WIDE inline wide clip_top(unsigned max) {
    const uint32_t w = (max ^ 0x8000u) & 0xffffu;
    return wide_set32(static_cast<int>(w | w << 16));
}

// Pair k of a row's twelve rows and the ones after it.
template <filter_kind K, int k>
CHROMDN_WIDE inline void add_pairs(const uint16_t* const r[12], size_t x, wide_sums& s) {
    if constexpr (k < 6) {
        const wide a = biased(r[k] + x), b = biased(r[k + 6] + x);
        add_pair<K, k>(s, wide_unpacklo16(a, b), wide_unpackhi16(a, b));
        add_pairs<K, k + 1>(r, x, s);
    }
}

// Pair m (rows m, m + 6) of two rows' fourteen and the ones after it: row
// q's pair m, its partner's pair m - 2.
template <filter_kind K, int m>
CHROMDN_WIDE inline void add_shared_pairs(const uint16_t* const r[14], size_t x, wide_sums& s0, wide_sums& s1) {
    if constexpr (m < 8) {
        const wide a = biased(r[m] + x), b = biased(r[m + 6] + x);
        const wide lo = wide_unpacklo16(a, b), hi = wide_unpackhi16(a, b);
        if constexpr (m < 6) add_pair<K, m>(s0, lo, hi);
        if constexpr (m >= 2) add_pair<K, m - 2>(s1, lo, hi);
        add_shared_pairs<K, m + 1>(r, x, s0, s1);
    }
}

// Rows narrower than a step go to the AVX2 level's kernels; a row that is
// not a whole number of steps ends with a step that overlaps the one
// before. Reads and writes stay within the n columns.
template <filter_kind K>
CHROMDN_WIDE void filter16_wide(const uint16_t* const rows[12], const int16_t taps[12], uint16_t* dst, size_t n,
                                unsigned max) {
    if (n < wide_step) return avx2_kernels.filter16[K](rows, taps, dst, n, max);
    const uint16_t* r[12];
    for (int k = 0; k < 12; k++) r[k] = rows[k];
    const wide top = clip_top(max);
    const auto block = [&](size_t x) CHROMDN_WIDE {
        wide_sums s{wide_set32(256), wide_set32(256)};
        add_pairs<K, 0>(r, x, s);
        wide_store(dst + x, result(s, top));
    };
    in_steps<wide_step>(n, true, block, [](size_t) {});
}

template <filter_kind K>
CHROMDN_WIDE void filter2_16_wide(const uint16_t* const rows[14], uint16_t* dst0, uint16_t* dst1, size_t n,
                                  unsigned max) {
    if (n < wide_step) return avx2_kernels.filter2_16[K](rows, dst0, dst1, n, max);
    const uint16_t* r[14];
    for (int k = 0; k < 14; k++) r[k] = rows[k];
    const wide top = clip_top(max);
    const auto block = [&](size_t x) CHROMDN_WIDE {
        wide_sums s0{wide_set32(256), wide_set32(256)}, s1 = s0;
        add_shared_pairs<K, 0>(r, x, s0, s1);
        wide_store(dst0 + x, result(s0, top));
        wide_store(dst1 + x, result(s1, top));
    };
    in_steps<wide_step>(n, true, block, [](size_t) {});
}

// The instances the level's table (its header) names.
template kernel_of<filter16_fn> filter16_wide<frame_kind>;
template kernel_of<filter16_fn> filter16_wide<top_kind>;
template kernel_of<filter16_fn> filter16_wide<bottom_kind>;
template kernel_of<filter2_16_fn> filter2_16_wide<frame_kind>;
template kernel_of<filter2_16_fn> filter2_16_wide<top_kind>;
template kernel_of<filter2_16_fn> filter2_16_wide<bottom_kind>;
