// SPDX-License-Identifier: BSD-2-Clause
// The rows of the filters: which source rows each output row reads, with
// the clamps at the edges (geometry.h), in a ring or a whole plane, and
// when a row's taps are all in. The arithmetic is the kernels'.
#include "chroma.h"

#include "in_use.h"

namespace chromdn {

namespace {

// The tap rows of output row q, and of its partner when `two` (14 rows:
// q's are the first 12, the partner's the last 12), clamped to the plane
// and placed in the ring (ring 0: a whole plane). True when no tap of
// those rows was clamped.
template <typename T>
bool tap_pointers(int mode, int q, const T* src, ptrdiff_t stride, int h, int ring, bool two, const T* rows[14]) {
    const filter& f = filter_of(mode, q);
    const int j = position_of(mode, q), count = two ? 14 : 12;
    const auto* base = reinterpret_cast<const uint8_t*>(src);
    const int r0 = j + f.first, slot = ring > 0 ? ring - 1 : -1;  // a row's place: r & slot
    auto row = [&](int r) { return reinterpret_cast<const T*>(base + static_cast<ptrdiff_t>(r & slot) * stride); };
    if (r0 >= 0 && r0 + (count - 1) * f.step < h) {
        for (int k = 0; k < count; k++) rows[k] = row(r0 + f.step * k);
        return true;
    }
    for (int k = 0; k < 12; k++) rows[k] = row(tap_row(f, h, j, k));
    return false;
}

// Output row q with the kernel of its filter (words: clipped to 0..max).
template <typename T>
void filter_one(const kernel_table& kernels, filter_kind kind, const filter& f, const T* const rows[12], T* dst,
                size_t cw, unsigned max) {
    if constexpr (sizeof(T) == 1) {
        (void)max;
        kernels.filter[kind](rows, f.taps, dst, cw);
    } else {
        kernels.filter16[kind](rows, f.taps, dst, cw, max);
    }
}

// A streamed result's room: two rows of stream_row_bytes, which the
// kernels fill a part of a row at a time, and the copy that moves each part
// to its place (null: the kernels write in place).
// The passes below take one or the other as a type, so that the one that
// writes in place has no test of its own for streaming, which cost
// measurably at run time (doc/performance.md, "Streaming stores").
struct stream_room {
    static constexpr bool streams = true;
    stream_copy_fn copy = nullptr;
    uint8_t* rows = nullptr;
};
struct in_place {
    static constexpr bool streams = false;
};

// Row `row` of a plane whose rows lie `stride` bytes apart.
template <typename T>
T* row_of(T* plane, ptrdiff_t stride, int row) {
    return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(plane) + static_cast<ptrdiff_t>(row) * stride);
}

// Output row q into d0, and its partner q + partner_step(mode) into d1 when
// `two`: in one pass of the level's two-row kernel when it has one and no
// tap of either row is clamped (the partner's rows are then q's moved on by
// two taps), else one row at a time. Streamed, the same kernels over parts
// of the rows, each made in the room and copied out.
template <typename T, typename Room>
void filter_rows_at(const kernel_table& kernels, int mode, int q, bool two, const T* src, ptrdiff_t stride, T* d0,
                    T* d1, size_t cw, int h, int ring, unsigned max, const Room& room) {
    const filter_kind kind = kind_of(mode, q);
    const filter& f = filter_of(mode, q);
    const int p = q + partner_step(mode);
    const T* rows[14];
    const T* partner[12];
    const bool whole = tap_pointers(mode, q, src, stride, h, ring, two, rows);
    bool both = false;  // the two rows in one pass
    if (two && whole) {
        if constexpr (sizeof(T) == 1) both = static_cast<bool>(kernels.filter2[kind]);
        else both = static_cast<bool>(kernels.filter2_16[kind]);
    }
    if (two && !whole) tap_pointers(mode, p, src, stride, h, ring, false, partner);
    const T* const* partner_rows = whole ? rows + 2 : partner;
    // Columns x .. x+n-1 of the rows into out0 and out1 (the partner's).
    auto run = [&](const T* const* r, const T* const* pr, T* out0, T* out1, size_t n) {
        if (both) {
            if constexpr (sizeof(T) == 1) return kernels.filter2[kind](r, out0, out1, n);
            else return kernels.filter2_16[kind](r, out0, out1, n, max);
        }
        filter_one(kernels, kind, f, r, out0, n, max);
        if (two) filter_one(kernels, kind, f, pr, out1, n, max);
    };
    if constexpr (!Room::streams) {
        (void)room;
        return run(rows, partner_rows, d0, two ? d1 : nullptr, cw);
    } else {
        constexpr size_t part = stream_row_bytes / sizeof(T);
        T* const made0 = reinterpret_cast<T*>(room.rows);
        T* const made1 = reinterpret_cast<T*>(room.rows + stream_row_bytes);
        const int count = both ? 14 : 12;
        for (size_t x = 0; x < cw; x += part) {
            const size_t n = cw - x < part ? cw - x : part;
            const T* r[14];
            const T* pr[12];
            for (int k = 0; k < count; k++) r[k] = rows[k] + x;
            if (two && !both)
                for (int k = 0; k < 12; k++) pr[k] = partner_rows[k] + x;
            run(r, pr, made0, made1, n);
            room.copy(reinterpret_cast<const uint8_t*>(made0), reinterpret_cast<uint8_t*>(d0 + x), n * sizeof(T));
            if (two) room.copy(reinterpret_cast<const uint8_t*>(made1), reinterpret_cast<uint8_t*>(d1 + x), n * sizeof(T));
        }
    }
}

// The rows that output row q + ahead adds, columns 0 .. width-1 of a whole
// plane (no ring), fetched while row q is filtered: the source comes from
// memory once, in order, and the kernel does not wait for it. Its last row
// is the one chroma_rows_ready names (clamped: the plane's last), worked
// out here for every row, on the hot path, without the clamps' walk; the
// row before that is the previous one of its field (two rows up in field
// mode, where the row between belongs to the other field's next row).
[[gnu::always_inline]] inline void fetch_ahead(const uint8_t* src, ptrdiff_t src_stride, size_t width, int h,
                                               int mode, int q) {
    constexpr int ahead = 4;
    const int p = q + ahead;
    if (p >= chroma_rows(h)) return;
    const bool fields = mode == mode_fields;
    const int last = !fields ? 2 * p + 6 : p % 2 == 0 ? 2 * p + 12 : 2 * p + 11, hi = last < h ? last : h - 1;
    for (int r = hi - (fields ? 2 : 1); r <= hi; r += fields ? 2 : 1)
        for (size_t x = 0; x < width; x += 64) __builtin_prefetch(src + static_cast<ptrdiff_t>(r) * src_stride + x);
}

// Rows from .. to-1 as the row filters take them, two rows of one filter a
// pass where both are in the range: a row and the next (a frame, a field
// alone), or, in groups of four, rows q and q+2, q+1 and q+3 (interleaved
// fields). fetch(q, n) comes before the n rows from q on, and at(q, two)
// makes row q (and its partner, with `two`).
template <typename Fetch, typename At>
[[gnu::always_inline]] inline void in_groups(int mode, int from, int to, Fetch&& fetch, At&& at) {
    const int step = partner_step(mode), group = 2 * step;
    for (int q = from; q < to;) {
        const int n = to - q >= group ? group : 1;
        fetch(q, n);
        if (n == 1) {
            at(q, false);
        } else {
            for (int i = 0; i < step; i++) at(q + i, true);
        }
        q += n;
    }
}

// Whether whole planes of rows of `row_bytes` fetch their rows ahead: a
// ring is in the cache, and rows of 960 bytes and more came in faster by
// the CPU's own prefetching alone, while shorter rows (576) were faster
// fetched. The pair path of frame mode fetches ahead at every width, where
// that measured faster throughout (doc/performance.md, "Streaming stores").
constexpr bool fetches_ahead(int ring, size_t row_bytes) { return ring == 0 && row_bytes < 960; }

// Output rows from .. to-1 by the row filters, in groups (in_groups).
template <typename T, typename Room>
void filter_range(const kernel_table& kernels, int mode, const T* src, ptrdiff_t stride, T* dst, ptrdiff_t dst_stride,
                  size_t cw, int h, int from, int to, int ring, unsigned max, const Room& room) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(src);
    const bool ahead = fetches_ahead(ring, cw * sizeof(T));
    in_groups(
        mode, from, to,
        [&](int q, int n) {
            if (ahead)
                for (int i = 0; i < n; i++) fetch_ahead(bytes, stride, cw * sizeof(T), h, mode, q + i);
        },
        [&](int q, bool two) {
            T* const d1 = two ? row_of(dst, dst_stride, q + partner_step(mode)) : nullptr;
            filter_rows_at(kernels, mode, q, two, src, stride, row_of(dst, dst_stride, q), d1, cw, h, ring, max, room);
        });
}

// The two planes of words that interleaved chroma comes from.
struct word_planes {
    const uint16_t* cb;
    ptrdiff_t cb_stride;
    const uint16_t* cr;
    ptrdiff_t cr_stride;
};

// The widest rows (in columns) that the merging two-row filters take:
// both planes' 28 rows at once came in from memory slower than each
// plane's 14 in turn where rows are wider (doc/performance.md,
// "Interleaved results two rows a pass"). Wider rows go plane by plane,
// up to merged_part columns of a row at a time, and are merged after.
constexpr size_t merged_most = 1024, merged_part = 2048;

// Output row q of interleaved chroma, and its partner q + partner_step(mode)
// when `two`: in one pass of the level's merging two-row filter when it has
// one, no tap of either row is clamped and the rows are no wider than
// merged_most; else each plane filtered by the row filters (filter_rows_at)
// into rows of its own and merged. Streamed, the rows of pairs are made in
// the room, a room's row at a time, and copied out.
template <typename Room>
void merged_rows_at(const kernel_table& k, int mode, int q, bool two, const word_planes& in, uint16_t* dst,
                    ptrdiff_t dst_stride, size_t cw, int h, int ring, unsigned max, int shift, const Room& room) {
    constexpr size_t room_part = stream_row_bytes / (2 * sizeof(uint16_t));  // columns: a room's row of pairs
    const int p = q + partner_step(mode);
    auto out = [&](int row, size_t x) { return row_of(dst, dst_stride, row) + 2 * x; };
    // n columns of rows of pairs made by make(x, n, d0, d1) from column x on
    // into their places: straight there, or through the room.
    auto put = [&](size_t x, size_t n, auto&& make) {
        if constexpr (!Room::streams) {
            (void)room;
            make(x, n, out(q, x), two ? out(p, x) : nullptr);
        } else {
            auto* const made0 = reinterpret_cast<uint16_t*>(room.rows);
            auto* const made1 = reinterpret_cast<uint16_t*>(room.rows + stream_row_bytes);
            for (size_t i = 0; i < n; i += room_part) {
                const size_t m = n - i < room_part ? n - i : room_part;
                make(x + i, m, made0, made1);
                const size_t bytes = 2 * m * sizeof(uint16_t);
                room.copy(reinterpret_cast<const uint8_t*>(made0), reinterpret_cast<uint8_t*>(out(q, x + i)), bytes);
                if (two)
                    room.copy(reinterpret_cast<const uint8_t*>(made1), reinterpret_cast<uint8_t*>(out(p, x + i)),
                              bytes);
            }
        }
    };
    const filter2_16_merge_fn fused = two && cw <= merged_most ? k.filter2_16_merge[kind_of(mode, q)].f : nullptr;
    const uint16_t* a[14];
    const uint16_t* b[14];
    if (fused && tap_pointers(mode, q, in.cb, in.cb_stride, h, ring, true, a)) {
        tap_pointers(mode, q, in.cr, in.cr_stride, h, ring, true, b);  // the same rows of the other plane
        return put(0, cw, [&](size_t x, size_t n, uint16_t* d0, uint16_t* d1) {
            const uint16_t* ra[14];
            const uint16_t* rb[14];
            for (int i = 0; i < 14; i++) ra[i] = a[i] + x, rb[i] = b[i] + x;
            fused(ra, rb, d0, d1, n, max, shift);
        });
    }
    alignas(64) uint16_t made[4][merged_part];  // Cb and Cr of row q, then of its partner
    for (size_t x0 = 0; x0 < cw; x0 += merged_part) {
        const size_t n = cw - x0 < merged_part ? cw - x0 : merged_part;
        filter_rows_at(k, mode, q, two, in.cb + x0, in.cb_stride, made[0], made[2], n, h, ring, max, in_place{});
        filter_rows_at(k, mode, q, two, in.cr + x0, in.cr_stride, made[1], made[3], n, h, ring, max, in_place{});
        put(x0, n, [&](size_t x, size_t m, uint16_t* d0, uint16_t* d1) {
            k.merge16(made[0] + (x - x0), made[1] + (x - x0), m, d0, shift);
            if (two) k.merge16(made[2] + (x - x0), made[3] + (x - x0), m, d1, shift);
        });
    }
}

// The pair path, in frame mode: a ring of pair rows in which each pair is
// made once and serves the six output rows that read it. Pair p holds the
// tap rows 0 and 1 of position 2p, source rows 2p-5 and 2p-4, clamped as
// every tap is; output row q reads pairs q .. q+5. In field mode (two
// rings, one a field, and a seven-term plan) it measured at best 2-4 %
// faster than the row filters on planes from memory, while the two rings'
// bookkeeping made frame mode 3-5 % slower, so fields keep the row path.
static_assert(pair_room::slots >= 7 && (pair_room::slots & (pair_room::slots - 1)) == 0,
              "a power of two above the six pairs a row reads, and the one it makes");

// Output rows from .. to-1 of columns x .. x+width-1 (width >= 32,
// streamed: at most stream_row_bytes) through `room`, whose pairs up to
// room.built are in.
template <typename Room>
void decimate_by_pairs(const kernel_table& kernels, const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                       ptrdiff_t dst_stride, size_t x, size_t width, int h, int from, int to, int ring,
                       pair_room& room, const Room& streamed) {
    const int slot = ring > 0 ? ring - 1 : -1;  // a source row's place: r & slot
    auto row = [&](int r) { return src + static_cast<ptrdiff_t>(r & slot) * src_stride + x; };
    const size_t pair_bytes = pair_row_bytes(width);
    auto pair_row = [&](int p) { return room.rows + static_cast<size_t>(p & (pair_room::slots - 1)) * pair_bytes; };
    for (int q = from; q < to; q++) {
        if (ring == 0) fetch_ahead(src + x, src_stride, width, h, 0, q);  // a ring is in the cache already
        for (int p = room.built + 1 > q ? room.built + 1 : q; p <= q + 5; p++)
            kernels.pair(row(tap_row(frame_filter, h, 2 * p, 0)), row(tap_row(frame_filter, h, 2 * p, 1)), pair_row(p),
                         width);
        room.built = q + 5;
        const uint8_t* pairs[6];
        for (int i = 0; i < 6; i++) pairs[i] = pair_row(q + i);
        uint8_t* const out = dst + static_cast<ptrdiff_t>(q) * dst_stride + x;
        if constexpr (!Room::streams) {
            (void)streamed;
            kernels.pair_frame(pairs, out, width);
        } else {
            kernels.pair_frame(pairs, streamed.rows, width);
            streamed.copy(streamed.rows, out, width);
        }
    }
}

// Whole planes: strips of columns, each with its pairs on the stack. A
// last strip too narrow for the kernels moves left, over columns done
// already. Strips of 2048 columns, 32 KiB of pairs (1024 where the core's
// L2 cache is smaller than 512 KiB): a strip reads a part of every row,
// which from memory is slower than one strip over the row. The width is a
// constant of each instance: one chosen at run time measured slower
// (doc/performance.md, "Strips").
// A frame of its own: its pairs are on the stack only while a whole plane
// is filtered, never under a ring pass's rings (inlined into a streamed
// call, they took 32 KiB more there, past the stack the header gives).
template <size_t strip, typename Room>
[[gnu::noinline]] void decimate_plane_in_strips(const kernel_table& kernels, const uint8_t* src, ptrdiff_t src_stride,
                                                uint8_t* dst, ptrdiff_t dst_stride, size_t cw, int h, int from, int to,
                                                const Room& streamed) {
    static_assert(strip <= stream_row_bytes);
    alignas(64) uint8_t rows[pair_room::bytes(strip)];  // no 32-byte load of a pair splits a cache line
    for (size_t x0 = 0; x0 < cw; x0 += strip) {
        const size_t n = cw - x0 < strip ? cw - x0 : strip;
        pair_room room{rows, strip, -1};
        decimate_by_pairs(kernels, src, src_stride, dst, dst_stride, n >= 32 ? x0 : cw - 32, n >= 32 ? n : 32, h, from,
                          to, 0, room, streamed);
    }
}
template <typename Room>
void decimate_plane_by_pairs(const kernel_table& kernels, const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                             ptrdiff_t dst_stride, size_t cw, int h, int from, int to, const Room& streamed) {
    if (cache_sizes_of_cpu().l2 >= 512 * 1024)
        return decimate_plane_in_strips<2048>(kernels, src, src_stride, dst, dst_stride, cw, h, from, to, streamed);
    decimate_plane_in_strips<1024>(kernels, src, src_stride, dst, dst_stride, cw, h, from, to, streamed);
}

template <typename Room>
void decimate_rows(const kernel_table& kernels, const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                   ptrdiff_t dst_stride, size_t cw, int h, int mode, int from, int to, int ring, pair_room* room,
                   const Room& streamed) {
    // A ring's rows are in the cache already: where the level filters two
    // frame rows a pass, that beats the pairs there, while whole planes
    // from memory are faster by pairs, which read each row once
    // (doc/performance.md, two rows a pass).
    const bool two_rows = ring > 0 && kernels.filter2[frame_kind];
    if (mode == mode_frame && kernels.pair && cw >= 32 && !two_rows) {
        if (room && room->width >= cw && (!Room::streams || cw <= stream_row_bytes))
            return decimate_by_pairs(kernels, src, src_stride, dst, dst_stride, 0, cw, h, from, to, ring, *room,
                                     streamed);
        if (ring == 0)
            return decimate_plane_by_pairs(kernels, src, src_stride, dst, dst_stride, cw, h, from, to, streamed);
    }
    filter_range(kernels, mode, src, src_stride, dst, dst_stride, cw, h, from, to, ring, 0u, streamed);
}

// A streamed call's room, on a stack frame of its own: the frames of calls
// that do not stream stay as they were.
template <typename Run>
[[gnu::noinline]] void streamed(const kernel_table& kernels, Run&& run) {
    alignas(64) uint8_t rows[2 * stream_row_bytes];
    run(stream_room{kernels.stream_copy, rows});
}

// run(room) with the room of a streamed call where `stream` asks for one
// and the level streams, else in place.
template <typename Run>
void in_room(const kernel_table& kernels, bool stream, Run&& run) {
    if (!stream || !kernels.stream_copy) return run(in_place{});
    streamed(kernels, run);
}

}  // namespace

void chroma_decimate_rows(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, ptrdiff_t dst_stride, size_t cw,
                          int h, int mode, int from, int to, int ring, pair_room* room, bool stream) {
    if (to > chroma_rows(h)) to = chroma_rows(h);
    if (cw == 0 || from >= to) return;
    const kernel_table& kernels = kernels_in_use();
    in_room(kernels, stream, [&](const auto& r) {
        decimate_rows(kernels, src, src_stride, dst, dst_stride, cw, h, mode, from, to, ring, room, r);
    });
}

void chroma_decimate_rows(const uint16_t* src, ptrdiff_t src_stride, uint16_t* dst, ptrdiff_t dst_stride, size_t cw,
                          int h, int mode, int from, int to, unsigned max, int ring, bool stream) {
    if (to > chroma_rows(h)) to = chroma_rows(h);
    if (cw == 0 || from >= to) return;
    const kernel_table& kernels = kernels_in_use();
    in_room(kernels, stream, [&](const auto& r) {
        filter_range(kernels, mode, src, src_stride, dst, dst_stride, cw, h, from, to, ring, max, r);
    });
}

void chroma_decimate_rows(const uint16_t* cb, ptrdiff_t cb_stride, const uint16_t* cr, ptrdiff_t cr_stride,
                          uint16_t* dst, ptrdiff_t dst_stride, size_t cw, int h, int mode, int from, int to,
                          unsigned max, int shift, int ring, bool stream) {
    if (to > chroma_rows(h)) to = chroma_rows(h);
    if (cw == 0 || from >= to) return;
    const kernel_table& kernels = kernels_in_use();
    const word_planes in{cb, cb_stride, cr, cr_stride};
    const bool ahead = fetches_ahead(ring, cw * sizeof(uint16_t));
    in_room(kernels, stream, [&](const auto& room) {
        in_groups(
            mode, from, to,
            [&](int q, int n) {
                if (ahead)
                    for (int i = 0; i < n; i++) {
                        fetch_ahead(reinterpret_cast<const uint8_t*>(cb), cb_stride, cw * 2, h, mode, q + i);
                        fetch_ahead(reinterpret_cast<const uint8_t*>(cr), cr_stride, cw * 2, h, mode, q + i);
                    }
            },
            [&](int q, bool two) {
                merged_rows_at(kernels, mode, q, two, in, dst, dst_stride, cw, h, ring, max, shift, room);
            });
    });
}

void chroma_source_rows(int h, int mode, int q, int* lo, int* hi) {
    const filter& f = filter_of(mode, q);
    const int j = position_of(mode, q);
    *lo = h, *hi = -1;
    for (int k = 0; k < 12; k++) {
        const int r = tap_row(f, h, j, k);
        *lo = r < *lo ? r : *lo;
        *hi = r > *hi ? r : *hi;
    }
}

// A group of rows waits in the ring until its last row's taps are in: from
// the first row's lowest tap to the last row's highest, 14 rows in a frame
// or a field alone (rows q, q+1: 2q-5 .. 2q+8) and at most 30 for
// interleaved fields (from a bottom-field row q at position j, lowest tap
// j-9, to the top-field row q+3 at j+8, highest tap j+20).
constexpr int frame_group_span = (2 * 1 + 6) - (2 * 0 - 5) + 1, fields_group_span = (8 + 12) - (0 - 9) + 1;
static_assert(frame_group_span == 14 && frame_group_span <= chroma_ring_rows(mode_frame) &&
              frame_group_span <= chroma_ring_rows(mode_top_field));
static_assert(fields_group_span == 30 && fields_group_span <= chroma_ring_rows(mode_fields));

int chroma_rows_group(int mode, bool words) {
    // Only where the level takes rows of this mode two at a time: holding
    // rows back for nothing measured 7 % slower (UYVY, 576, frame mode,
    // AVX2, whose frame rows go through the pairs).
    const kernel_table& k = kernels_in_use();
    const filter_kind kind = kind_of(mode, 0);
    const bool two = words ? static_cast<bool>(k.filter2_16[kind]) : static_cast<bool>(k.filter2[kind]);
    return two ? 2 * partner_step(mode) : 1;
}

int chroma_rows_batch(int group, int done, int ready, int end) {
    if (ready >= end) return end;
    return ready - done >= group ? done + (ready - done) / group * group : done;
}

int chroma_rows_ready(int h, int mode, int rows_in, int out_rows) {
    if (rows_in >= h) return out_rows;
    // Below the clamps, output row q reads up to source row 2q+6 (a frame,
    // a field alone), 2q+12 (top field, even q) or 2q+11 (bottom field, odd
    // q) of interleaved fields.
    int ready;
    if (mode != mode_fields) {
        ready = rows_in >= 7 ? (rows_in - 7) / 2 + 1 : 0;
    } else {
        const int even = rows_in >= 13 ? (rows_in - 13) / 4 + 1 : 0;
        const int odd = rows_in >= 14 ? (rows_in - 14) / 4 + 1 : 0;
        ready = even + odd;
    }
    return ready < out_rows ? ready : out_rows;
}

}  // namespace chromdn
