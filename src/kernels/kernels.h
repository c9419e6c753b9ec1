// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The kernels of every instruction set, one file per level, behind one
// table per level. Every level computes exactly the bytes of the scalar
// kernels; only the speed differs.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "geometry.h"
#include "simd.h"

#if defined(CHROMDN_SIMD_X86)
#include <xmmintrin.h>
#endif

namespace chromdn {

// One output row of a 12-tap vertical filter, for n columns:
//   dst[x] = clip((256 + sum of taps[k] * rows[k][x]) >> 9), clipped to 0..255.
// Reads and writes stay within the n columns of each row.
using filter_fn = void (*)(const uint8_t* const rows[12], const int16_t taps[12], uint8_t* dst, size_t n);

// One output row of a 12-tap vertical filter over samples of up to 16
// bits, for n columns:
//   dst[x] = (256 + sum of taps[k] * rows[k][x]) >> 9, clipped to 0..max.
// Every word is filtered as its value (0..65535). Reads and writes stay
// within the n columns of each row.
using filter16_fn = void (*)(const uint16_t* const rows[12], const int16_t taps[12], uint16_t* dst, size_t n,
                             unsigned max);

// Splits the first n bytes of packed 4:2:2 (Cb Y Cr Y) by byte position: odd
// bytes to y, bytes at 0, 4, 8, ... to cb, bytes at 2, 6, 10, ... to cr,
// each from its first byte on. Reads and writes stay within those bytes.
using unpack_fn = void (*)(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr);

// The same for Y Cb Y Cr (YUY2): even bytes to y, bytes at 1, 5, 9, ... to
// cb, bytes at 3, 7, 11, ... to cr; n a multiple of 4.
using unpack_yuy2_fn = void (*)(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr);

// n interleaved pairs apart, and back together: a[i] = src[2i],
// b[i] = src[2i+1] (split); dst[2i] = a[i], dst[2i+1] = b[i] (merge).
using split_fn = void (*)(const uint8_t* src, size_t n, uint8_t* a, uint8_t* b);
using merge_fn = void (*)(const uint8_t* a, const uint8_t* b, size_t n, uint8_t* dst);

// The same for words, moved by `shift` bits on the way: a[i] = src[2i] >> shift
// (split), dst[2i] = a[i] << shift (merge, the high bits lost).
using split16_fn = void (*)(const uint16_t* src, size_t n, uint16_t* a, uint16_t* b, int shift);
using merge16_fn = void (*)(const uint16_t* a, const uint16_t* b, size_t n, uint16_t* dst, int shift);

// n words moved by shifts: dst[i] = min(src[i] >> right, 0xFFFF >> left) << left
// (a word too wide for its new place clipped, no bit lost).
using shift16_fn = void (*)(const uint16_t* src, size_t n, uint16_t* dst, int right, int left);

// v210: the first `pixels` pixels (even) of a row of 16-byte blocks, each
// four 32-bit little-endian words of three 10-bit samples (bits 0-9,
// 10-19, 20-29): Cb0 Y0 Cr0 | Y1 Cb1 Y2 | Cr1 Y3 Cb2 | Y4 Cr2 Y5, six
// pixels a block. Reads the blocks that hold them whole, writes `pixels`
// luma and pixels / 2 of each chroma.
using unpack_v210_fn = void (*)(const uint8_t* src, size_t pixels, uint16_t* y, uint16_t* cb, uint16_t* cr);

// Packed words Y Cb Y Cr (Y210), `groups` groups, each word moved down by
// `shift`: 2 * groups luma, groups of each chroma.
using unpack_y210_fn = void (*)(const uint16_t* src, size_t groups, uint16_t* y, uint16_t* cb, uint16_t* cr,
                                int shift);

// Rows a and b, n >= 32 columns each, interleaved for the pair filters in
// the level's own layout, in pair_row_bytes(n) bytes (geometry.h).
using pair_fn = void (*)(const uint8_t* a, const uint8_t* b, uint8_t* pairs, size_t n);

// One output row of the frame filter, n >= 32 columns, from the six pair
// rows of its twelve tap rows (pair i: tap rows 2i and 2i+1, made by the
// level's pair_fn); the same bytes as its filter_fn.
using pair_filter_fn = void (*)(const uint8_t* const pairs[6], uint8_t* dst, size_t n);

// Two output rows of one filter in one pass, for n columns: dst0 from tap
// rows rows[0..11], dst1 from rows[2..13], the same filter's next output
// row (in every mode the next row of a filter reads the same rows moved on
// by two taps), with the bytes two filter_fn calls give. Ten of the rows
// are shared, so that a kernel may load and unpack them once.
using filter2_fn = void (*)(const uint8_t* const rows[14], uint8_t* dst0, uint8_t* dst1, size_t n);
using filter2_16_fn = void (*)(const uint16_t* const rows[14], uint16_t* dst0, uint16_t* dst1, size_t n,
                               unsigned max);

// Two output rows of one filter over two planes of words at once, put
// together as merge16 puts them (P010's chroma): for n columns, dst0[2x]
// is column x of the filter of a's rows 0..11, clipped to 0..max and moved
// up by `shift` bits, dst0[2x+1] the same of b's, and dst1 the same from
// rows 2..13 of each: the words that filter2_16 on each plane and merge16
// give, without the rows in between. Reads n columns of each row, writes
// 2n words of each dst.
using filter2_16_merge_fn = void (*)(const uint16_t* const a[14], const uint16_t* const b[14], uint16_t* dst0,
                                     uint16_t* dst1, size_t n, unsigned max, int shift);

// n bytes from src to dst, the 64-byte lines of dst that they cover whole
// with streaming (non-temporal) stores, which write a line without reading
// it first and leave it out of the cache; the bytes before the first such
// line and after the last with ordinary stores. Any alignment of either.
// The streamed bytes reach memory in order with other stores only after a
// stream_fence().
using stream_copy_fn = void (*)(const uint8_t* src, uint8_t* dst, size_t n);

// Orders the streaming stores made so far before every later store, and
// makes them visible to other threads: what a conversion that streamed
// does before it returns. Nothing where no level streams.
inline void stream_fence() {
#if defined(CHROMDN_SIMD_X86)
    _mm_sfence();
#endif
}

// A table entry: a kernel (called as the kernel is), and whether the level
// set it, which completed() reads at compile time: a function's address
// compared with null is no constant expression where null pointer checks
// are kept (-fno-delete-null-pointer-checks, as the sanitizers have it).
template <typename F>
struct entry {
    F f = nullptr;
    bool set = false;
    constexpr entry() = default;
    constexpr entry(std::nullptr_t) {}
    constexpr entry(F kernel) : f(kernel), set(true) {}
    constexpr operator F() const { return f; }
};

// A level's kernels. Every entry is set, but for the pair filter, the
// two-row filters (with or without merge16) and the streaming copy: a level without a kernel of its own for something has
// the next lower level's, one without a pair filter (pair null) filters
// rows only, and one without a two-row filter of a kind filters its rows
// one at a time; a level without a streaming copy (scalar, NEON) keeps
// ordinary stores for every result. Every level's table is a constant, complete at compile
// time (completed() below), made in its level's header (scalar.h, sse2.h,
// ...) from the kernels that header declares: a higher level completes
// its table from a lower one's in any file, and a caller finds every
// table whole from the first instruction of the program on, even from a
// static constructor. Choosing one is all the dispatcher does. A level
// names its entries (designated initializers, in the order below) and
// leaves out what it takes from the lower level.
struct kernel_table {
    entry<filter_fn> filter[3] = {};  // by filter_kind; each is called with its own filter's taps
    entry<unpack_fn> unpack = {};
    entry<pair_fn> pair = {};
    entry<pair_filter_fn> pair_frame = {};
    entry<filter16_fn> filter16[3] = {};  // by filter_kind
    entry<unpack_yuy2_fn> unpack_yuy2 = {};
    entry<split_fn> split = {};
    entry<merge_fn> merge = {};
    entry<split16_fn> split16 = {};
    entry<merge16_fn> merge16 = {};
    entry<shift16_fn> shift16 = {};
    entry<unpack_v210_fn> unpack_v210 = {};
    entry<unpack_y210_fn> unpack_y210 = {};
    entry<filter2_fn> filter2[3] = {};  // by filter_kind
    entry<filter2_16_fn> filter2_16[3] = {};
    // filter2_16 and merge16 in one pass, by filter_kind; only beside a
    // filter2_16 of the same level.
    entry<filter2_16_merge_fn> filter2_16_merge[3] = {};
    entry<stream_copy_fn> stream_copy = {};
    // unpack and unpack_yuy2 with their luma's whole 64-byte lines written
    // with streaming stores; where a level has none, streamed luma is
    // unpacked into a room and moved out by stream_copy.
    entry<unpack_fn> unpack_stream = {};
    entry<unpack_yuy2_fn> unpack_yuy2_stream = {};
};

// The table of a level (the scalar one for a level this build lacks), and
// of the level in use.
const kernel_table& kernels_for(simd level);
inline const kernel_table& active_kernels() { return kernels_for(simd_active()); }

// A filter's twelve row pointers (fourteen for two rows of one filter),
// copied once a row so that they stay in registers: a store to dst might
// alias the caller's array and force the compiler to load them again after
// every store.
template <typename T = uint8_t, int count = 12>
struct tap_rows {
    const T* r[count];
    explicit tap_rows(const T* const rows[count]) {
        for (int k = 0; k < count; k++) r[k] = rows[k];
    }
};
template <typename T>
tap_rows(const T* const*) -> tap_rows<T>;

// Calls block(x) for x = 0, step, 2*step, ... while a whole step fits in n.
// A rest goes to one more block at n - step, overlapping the one before
// (it writes the same bytes again), when `overlap` allows it and n holds a
// step; else to rest(x), x where the steps ended. Inlined, so that a SIMD
// level's block is compiled into its own kernel.
template <size_t step, typename Block, typename Rest>
[[gnu::always_inline]] inline void in_steps(size_t n, bool overlap, Block&& block, Rest&& rest) {
    size_t x = 0;
    for (; x + step <= n; x += step) block(x);
    if (x == n) return;
    if (overlap && n >= step) block(n - step);
    else rest(x);
}

// A kernel's function type. A level's header declares its kernels by it
// (with the level's target attribute, as the definitions have it):
//   CHROMDN_AVX2 kernel_of<split_fn> split_avx2;
// and its file makes the instances of the kernel templates the table
// names, which any file may then call:
//   template kernel_of<filter_fn> filter_row_avx2<frame_kind>;
// A level's file keeps its kernels and their helpers, whose names the
// other levels' files repeat, in a namespace of the level's (sse2, avx2,
// neon, ...); the scalar kernels and SSE2's layout and word kernels, which
// the higher levels call by name, are chromdn's.
template <typename F>
using kernel_of = std::remove_pointer_t<F>;

// A level's table with every entry it leaves empty taken from `lower`, so
// that a level need only give the kernels it does better. A two-row filter
// comes along only with the row filter of its kind: a lower level's pair of
// rows would be slower than two rows of this level's own filter, which is
// what a level with a filter of its own and no two-row kernel gets. A
// merging two-row filter comes along only with the two-row filter it
// fuses with merge16, for the same reason: a level with a two-row filter
// of its own and no merging one filters and merges apart. The pair filter
// comes with its pair layout, both or neither. Evaluated at compile time:
// every table is a constant.
constexpr kernel_table completed(kernel_table t, const kernel_table& lower) {
    for (int k = 0; k < 3; k++) {
        if (!t.filter[k].set) {
            t.filter[k] = lower.filter[k];
            if (!t.filter2[k].set) t.filter2[k] = lower.filter2[k];
        }
        if (!t.filter16[k].set) {
            t.filter16[k] = lower.filter16[k];
            if (!t.filter2_16[k].set) {
                t.filter2_16[k] = lower.filter2_16[k];
                if (!t.filter2_16_merge[k].set) t.filter2_16_merge[k] = lower.filter2_16_merge[k];
            }
        }
    }
    if (!t.pair.set && !t.pair_frame.set) t.pair = lower.pair, t.pair_frame = lower.pair_frame;
    if (!t.unpack.set) t.unpack = lower.unpack;
    if (!t.unpack_yuy2.set) t.unpack_yuy2 = lower.unpack_yuy2;
    if (!t.split.set) t.split = lower.split;
    if (!t.merge.set) t.merge = lower.merge;
    if (!t.split16.set) t.split16 = lower.split16;
    if (!t.merge16.set) t.merge16 = lower.merge16;
    if (!t.shift16.set) t.shift16 = lower.shift16;
    if (!t.unpack_v210.set) t.unpack_v210 = lower.unpack_v210;
    if (!t.unpack_y210.set) t.unpack_y210 = lower.unpack_y210;
    if (!t.stream_copy.set) t.stream_copy = lower.stream_copy;
    if (!t.unpack_stream.set) t.unpack_stream = lower.unpack_stream;
    if (!t.unpack_yuy2_stream.set) t.unpack_yuy2_stream = lower.unpack_yuy2_stream;
    return t;
}

// Whether a table has every entry that completed() gives a level: all but
// the pair filter and the two-row filters, the pair filter and its layout
// both or neither, and no merging two-row filter without its two-row one.
constexpr bool complete(const kernel_table& t) {
    for (int k = 0; k < 3; k++)
        if (!t.filter[k].set || !t.filter16[k].set || (t.filter2_16_merge[k].set && !t.filter2_16[k].set))
            return false;
    return t.pair.set == t.pair_frame.set && t.unpack.set && t.unpack_yuy2.set && t.split.set && t.merge.set &&
           t.split16.set && t.merge16.set && t.shift16.set && t.unpack_v210.set && t.unpack_y210.set;
}

#if defined(CHROMDN_SIMD_X86)
// The streaming copy's frame: the ordinary bytes before dst's first whole
// 64-byte line and after its last, line(x) for each whole line from x on.
template <typename Line>
[[gnu::always_inline]] inline void in_lines(const uint8_t* src, uint8_t* dst, size_t n, Line&& line) {
    const size_t head = -reinterpret_cast<uintptr_t>(dst) & 63;
    if (n < head + 64) return static_cast<void>(std::memcpy(dst, src, n));
    std::memcpy(dst, src, head);
    size_t x = head;
    for (; x + 64 <= n; x += 64) line(x);
    std::memcpy(dst + x, src + x, n - x);
}
#endif

}  // namespace chromdn
