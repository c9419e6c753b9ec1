// SPDX-License-Identifier: BSD-2-Clause
// The pass over a picture: source rows in (unpacked, or read where they
// lie), chroma filtered as soon as its taps are in, 4:2:0 rows out.
#include "convert.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "chroma.h"
#include "kernels.h"

namespace chromdn {

namespace {

ptrdiff_t offset(int row, ptrdiff_t stride) { return static_cast<ptrdiff_t>(row) * stride; }

// Sample `column` of row `row` of a plane of T.
template <typename T>
T* sample_at(uint8_t* plane, ptrdiff_t stride, int row, size_t column) {
    return reinterpret_cast<T*>(plane + offset(row, stride)) + column;
}

// Sources that are not planar go through a ring of chroma rows, in strips
// of chroma columns: each ring has room for 32 rows of 1024 bytes, so that
// the two are 64 KiB, small enough for any thread's stack and for the
// cache. A strip of bytes is 1024 columns. A strip of words is as wide as
// the ring's rows allow, a multiple of 96 columns (of three: a v210 strip
// starts on a block of six pixels; and of 32): 480 columns in field mode,
// 960 where the ring has 16 rows (frame mode, a field alone). A picture
// wider than a strip is read strip after strip, a part of every row each
// time: a 1920-wide v210 picture in frame mode took 1.65 ms a frame from
// memory in two strips of 480, 1.10 ms in one of 960.
constexpr size_t ring_room = chroma_ring_rows_max * 1024;  // bytes, each ring
template <typename T>
constexpr size_t strip_columns(int mode) {
    return sizeof(T) == 1 ? 1024 : ring_room / (chroma_ring_rows(mode) * sizeof(T)) / 96 * 96;
}
template <typename T>
constexpr size_t strip_most = strip_columns<T>(mode_frame);
constexpr size_t rounded_row(size_t bytes) { return (bytes + 63) / 64 * 64; }
constexpr bool strips_fit(int mode) {
    return chroma_ring_rows(mode) * rounded_row(strip_columns<uint16_t>(mode) * 2) <= ring_room &&
           chroma_ring_rows(mode) * rounded_row(strip_columns<uint8_t>(mode)) <= ring_room &&
           strip_columns<uint16_t>(mode) <= strip_most<uint16_t> && strip_columns<uint16_t>(mode) % 96 == 0;
}
static_assert(strips_fit(mode_frame) && strips_fit(mode_fields) && strips_fit(mode_top_field) &&
              strips_fit(mode_bottom_field));
static_assert(strip_columns<uint16_t>(mode_frame) == 960 && strip_columns<uint16_t>(mode_fields) == 480);

// n luma samples of one row from one alignment to another: from `src`
// whose samples sit `from` bits up, to `dst` whose samples sit `to` bits up.
// MSB-aligned words lose their low bits on the way, even between two such
// formats: what lies below a sample is never read.
template <typename T>
void move_luma(const kernel_table& k, const T* src, T* dst, size_t n, int from, int to) {
    if (from == 0 && to == 0) {
        std::memcpy(dst, src, n * sizeof(T));
    } else if constexpr (sizeof(T) == 2) {
        k.shift16(src, n, dst, from, to);
    }
}

// How a pass writes its result: in place, or (streamed) with the level's
// streaming copy, rows that need a kernel first made in `room`
// (room_samples of T, in the L1 cache) a part at a time.
template <typename T>
struct result_out {
    stream_copy_fn copy;  // null: in place
    T* room;
    size_t room_samples;

    // move_luma, streamed.
    void luma(const kernel_table& k, const T* src, T* dst, size_t n, int from, int to) const {
        if (!copy) return move_luma<T>(k, src, dst, n, from, to);
        if (from == 0 && to == 0)
            return copy(reinterpret_cast<const uint8_t*>(src), reinterpret_cast<uint8_t*>(dst), n * sizeof(T));
        for (size_t x = 0; x < n; x += room_samples) {
            const size_t part = std::min(room_samples, n - x);
            move_luma<T>(k, src + x, room, part, from, to);
            copy(reinterpret_cast<const uint8_t*>(room), reinterpret_cast<uint8_t*>(dst + x), part * sizeof(T));
        }
    }
    // n Cb Cr pairs into dst (shift: MSB-aligned words), streamed through
    // the room, which then holds 2n samples.
    void merged(const kernel_table& k, const T* cb, const T* cr, size_t n, T* dst, int shift) const {
        T* const out = copy ? room : dst;
        if constexpr (sizeof(T) == 1) k.merge(cb, cr, n, out);
        else k.merge16(cb, cr, n, out, shift);
        if (copy) copy(reinterpret_cast<const uint8_t*>(room), reinterpret_cast<uint8_t*>(dst), 2 * n * sizeof(T));
    }
};

// Output rows from .. to-1 of one chroma plane, columns 0 .. n-1 of `src`
// (a ring, or a whole plane with ring 0) into dst rows dst_stride apart.
void filter_rows(const uint8_t* src, ptrdiff_t stride, uint8_t* dst, ptrdiff_t dst_stride, size_t n, int h, int mode,
                 int from, int to, unsigned, int ring, pair_room* room, bool stream) {
    chroma_decimate_rows(src, stride, dst, dst_stride, n, h, mode, from, to, ring, room, stream);
}
void filter_rows(const uint16_t* src, ptrdiff_t stride, uint16_t* dst, ptrdiff_t dst_stride, size_t n, int h,
                 int mode, int from, int to, unsigned max, int ring, pair_room*, bool stream) {
    chroma_decimate_rows(src, stride, dst, dst_stride, n, h, mode, from, to, max, ring, stream);
}

// Where filtered chroma goes: straight into planar chroma, or through a
// row of each plane into interleaved chroma (moved up by the format's
// shift for MSB-aligned words).
template <typename T>
struct chroma_sink {
    const plane_set& dst;
    const kernel_table& k;
    int h, mode;
    unsigned max;
    T* row_cb;  // strip_most<T> samples each, for interleaved chroma
    T* row_cr;
    result_out<T> out;  // interleaved chroma streamed: a room of 2 * strip_most<T> samples
    unsigned streamed;  // the planes streamed, bit p for plane p

    // Rows from .. to-1 of chroma columns x0 .. x0+n-1, from Cb and Cr
    // planes (ring rows or whole planes) that hold those columns from 0.
    void put(const T* cb, ptrdiff_t cb_stride, const T* cr, ptrdiff_t cr_stride, int ring, size_t x0, size_t n,
             int from, int to, pair_room* cb_room, pair_room* cr_room) const {
        if (dst.f->kind != layout::semi_planar) {
            filter_rows(cb, cb_stride, sample_at<T>(dst.p[1], 0, 0, x0), dst.s[1], n, h, mode, from, to, max, ring,
                        cb_room, (streamed & 2) != 0);
            filter_rows(cr, cr_stride, sample_at<T>(dst.p[2], 0, 0, x0), dst.s[2], n, h, mode, from, to, max, ring,
                        cr_room, (streamed & 4) != 0);
            return;
        }
        for (int q = from; q < to; q++) {
            filter_rows(cb, cb_stride, row_cb, 0, n, h, mode, q, q + 1, max, ring, cb_room, false);
            filter_rows(cr, cr_stride, row_cr, 0, n, h, mode, q, q + 1, max, ring, cr_room, false);
            out.merged(k, row_cb, row_cr, n, sample_at<T>(dst.p[1], dst.s[1], q, 2 * x0), dst.f->info.shift);
        }
    }
};

// Chroma interleaved in Cb Cr pairs is filtered as it lies: the filter
// takes each column on its own, so one filter over 2n columns gives both
// planes' samples in the order of NV12. Bytes only: MSB-aligned words
// would have to be moved down first.
bool interleaved_throughout(const plane_set& src, const plane_set& dst) {
    return src.f->info.bits == 8 && dst.f->kind == layout::semi_planar &&
           (src.f->kind == layout::semi_planar || src.f->kind == layout::packed);
}

// Planar sources, and interleaved bytes into interleaved bytes: luma
// copied (or moved between alignments), each chroma plane filtered where
// it lies.
template <typename T>
[[gnu::noinline]] void planar_pass(const plane_set& src, const plane_set& dst, int w, int h, int mode, int first,
                                   int end, unsigned max, unsigned streamed, T* room) {
    const kernel_table& k = active_kernels();
    const int y_end = std::min(2 * end, h);
    auto out = [&](int plane) {
        return result_out<T>{streamed >> plane & 1 ? k.stream_copy : nullptr, room, 2 * strip_most<T>};
    };
    for (int r = 2 * first; r < y_end; r++)
        out(0).luma(k, sample_at<T>(src.p[0], src.s[0], r, 0), sample_at<T>(dst.p[0], dst.s[0], r, 0),
                 static_cast<size_t>(w), src.f->info.shift, dst.f->info.shift);
    const size_t cw = static_cast<size_t>(chroma_width(w));
    if (src.f->kind == layout::semi_planar)
        return filter_rows(sample_at<const T>(src.p[1], 0, 0, 0), src.s[1], sample_at<T>(dst.p[1], 0, 0, 0), dst.s[1],
                           2 * cw, h, mode, first, end, max, 0, nullptr, (streamed & 2) != 0);
    const T* cb = sample_at<T>(src.p[1], 0, 0, 0);
    const T* cr = sample_at<T>(src.p[2], 0, 0, 0);
    alignas(64) T row_cb[strip_most<T>], row_cr[strip_most<T>];
    const chroma_sink<T> sink{dst, k, h, mode, max, row_cb, row_cr, out(1), streamed};
    if (dst.f->kind != layout::semi_planar)
        return sink.put(cb, src.s[1], cr, src.s[2], 0, 0, cw, first, end, nullptr, nullptr);
    // Interleaved chroma goes a row at a time, in strips (of the rows
    // above: no ring here), each plane's pairs of frame mode kept from row
    // to row.
    constexpr size_t strip = strip_most<T>;
    alignas(64) uint8_t pairs[2][sizeof(T) == 1 ? pair_room::bytes(strip) : 1];
    for (size_t x0 = 0; x0 < cw; x0 += strip) {
        const size_t n = std::min(strip, cw - x0);
        pair_room cb_room{pairs[0], strip, -1}, cr_room{pairs[1], strip, -1};
        sink.put(cb + x0, src.s[1], cr + x0, src.s[2], 0, x0, n, first, end, &cb_room, &cr_room);
    }
}

// Unpacks the chroma columns x0 .. x0+n-1 of source row r (and the luma
// that goes with them, when `y` is not null) into y, cb, cr, each from its
// first sample on, as LSB-aligned samples; but a separate luma plane's
// samples go to y `y_shift` bits up. `pad`: the row's last group is cut by
// an odd width. `stream_luma`: packed bytes' luma goes to y with streaming
// stores.
template <typename T>
void read_row(const kernel_table& k, const plane_set& src, int w, int r, size_t x0, size_t n, bool pad, T* y,
              int y_shift, T* cb, T* cr, bool stream_luma = false) {
    const format_def& f = *src.f;
    const size_t whole = pad ? n - 1 : n;  // groups whose two luma samples are both in the picture
    switch (f.kind) {
    case layout::packed:
        if constexpr (sizeof(T) == 1) {
            const uint8_t* g = src.p[0] + offset(r, src.s[0]) + 4 * x0;
            if (stream_luma) (f.luma_first ? k.unpack_yuy2_stream : k.unpack_stream)(g, 4 * whole, y, cb, cr);
            else (f.luma_first ? k.unpack_yuy2 : k.unpack)(g, 4 * whole, y, cb, cr);
            if (pad) {
                const uint8_t* last = g + 4 * whole;
                y[2 * whole] = last[f.luma_first ? 0 : 1];
                cb[whole] = last[f.luma_first ? 1 : 0];
                cr[whole] = last[f.luma_first ? 3 : 2];
            }
        } else {
            const uint16_t* g = sample_at<const uint16_t>(src.p[0], src.s[0], r, 4 * x0);
            k.unpack_y210(g, whole, y, cb, cr, f.info.shift);
            if (pad) {
                const uint16_t* last = g + 4 * whole;
                y[2 * whole] = static_cast<uint16_t>(last[0] >> f.info.shift);
                cb[whole] = static_cast<uint16_t>(last[1] >> f.info.shift);
                cr[whole] = static_cast<uint16_t>(last[3] >> f.info.shift);
            }
        }
        break;
    case layout::v210:
        if constexpr (sizeof(T) == 2) k.unpack_v210(src.p[0] + offset(r, src.s[0]) + 2 * x0 / 6 * 16, 2 * n, y, cb, cr);
        break;
    case layout::semi_planar:
        if (y) {
            const size_t luma = std::min(2 * n, static_cast<size_t>(w) - 2 * x0);
            move_luma<T>(k, sample_at<T>(src.p[0], src.s[0], r, 2 * x0), y, luma, f.info.shift, y_shift);
        }
        if constexpr (sizeof(T) == 1) k.split(src.p[1] + offset(r, src.s[1]) + 2 * x0, n, cb, cr);
        else k.split16(sample_at<const uint16_t>(src.p[1], src.s[1], r, 2 * x0), n, cb, cr, f.info.shift);
        break;
    case layout::planar: break;  // read where they lie: planar_pass
    }
}

// Packed bytes into luma and chroma left interleaved (Cb Cr pairs), for
// chroma columns x0 .. x0+n-1 of source row r: the even and the odd bytes
// of the row apart, which is all UYVY and YUY2 are.
void read_interleaved_row(const kernel_table& k, const plane_set& src, int r, size_t x0, size_t n, bool pad,
                          uint8_t* y, uint8_t* chroma) {
    const bool luma_first = src.f->luma_first;
    const size_t whole = pad ? n - 1 : n;
    const uint8_t* g = src.p[0] + offset(r, src.s[0]) + 4 * x0;
    luma_first ? k.split(g, 2 * whole, y, chroma) : k.split(g, 2 * whole, chroma, y);
    if (pad) {
        const uint8_t* last = g + 4 * whole;
        y[2 * whole] = last[luma_first ? 0 : 1];
        chroma[2 * whole] = last[luma_first ? 1 : 0];
        chroma[2 * whole + 1] = last[luma_first ? 3 : 2];
    }
}

// Other sources: in strips of chroma columns, each source row unpacked once
// over the strip, its luma to its place (when the band writes it), its
// chroma into a ring of rows, from which each output row is filtered as
// soon as its taps are in.
template <typename T>
[[gnu::noinline]] void ring_pass(const plane_set& src, const plane_set& dst, int w, int h, int mode, int first,
                                 int end, unsigned max, unsigned streamed) {
    const kernel_table& k = active_kernels();
    int lo, hi;
    band_rows(h, mode, first, end - first, lo, hi);
    const int y_lo = 2 * first, y_end = std::min(2 * end, h);  // the band's luma rows
    const int ring = chroma_ring_rows(mode);
    const size_t cw = static_cast<size_t>(chroma_width(w));
    const size_t strip = strip_columns<T>(mode);
    // Rows that start on cache lines: no 32-byte load of a row or a pair
    // splits one. Two rings, of Cb and of Cr; or one of interleaved chroma
    // in the room of both.
    alignas(64) uint8_t rings[2 * ring_room];
    uint8_t* const cb = rings;
    uint8_t* const cr = rings + ring_room;
    alignas(64) T spare_y[2 * strip_most<T>];  // luma no one wants, or luma to be moved up
    // Rows for interleaved chroma of words (P010); bytes go through one ring
    // instead. Left out where unused: a stack frame 2 KiB larger measured 5 %
    // slower (UYVY at 576 from memory, AVX2).
    constexpr size_t sink_rows = sizeof(T) == 1 ? 1 : strip_most<T>;
    alignas(64) T row_cb[sink_rows], row_cr[sink_rows];
    // Frame mode's ring of bytes is half the size of field mode's: its pairs take the other half.
    static_assert(chroma_ring_rows(mode_frame) * strip_columns<uint8_t>(mode_frame) +
                      pair_room::bytes(strip_columns<uint8_t>(mode_frame)) <=
                  ring_room);
    // An interleaved ring's rows are twice as wide, in the room of both rings.
    static_assert(chroma_ring_rows(mode_fields) * 2 * strip_columns<uint8_t>(mode_fields) <= 2 * ring_room &&
                  chroma_ring_rows(mode_frame) * 2 * strip_columns<uint8_t>(mode_frame) +
                          pair_room::bytes(2 * strip_columns<uint8_t>(mode_frame)) <=
                      2 * ring_room);
    const bool interleaved = interleaved_throughout(src, dst);
    if (!k.stream_copy) streamed = 0;
    const bool stream = (streamed & 1) != 0;  // the luma
    // Streamed, packed bytes' luma goes out from the level's streaming
    // unpack where it has one (going through spare_y measured 1.17 against
    // 0.99 x libyuv, UYVY to I420 at 1080 from memory into results from
    // memory, AVX2, AMD EPYC of the Zen 3 class); other luma is unpacked
    // into spare_y and copied out from there, by way of row_cb where it is
    // moved up; interleaved chroma is merged into spare_y, which is free
    // again by then.
    const bool unpack_streamed =
        stream && sizeof(T) == 1 && src.f->kind == layout::packed && !interleaved_throughout(src, dst) && k.unpack_stream;
    const result_out<T> luma_out{stream ? k.stream_copy : nullptr, row_cb, sink_rows};
    const chroma_sink<T> sink{dst,    k,       h,
                              mode,   max,     row_cb,
                              row_cr, {streamed & 2 ? k.stream_copy : nullptr, spare_y, 2 * strip_most<T>},
                              streamed};
    // Unpacked words are LSB-aligned: luma for MSB-aligned words is moved up after.
    const bool packed_luma = src.f->kind != layout::semi_planar;
    const bool luma_moved = packed_luma && (dst.f->info.shift != 0 || (stream && !unpack_streamed));
    const int group = chroma_rows_group(mode, sizeof(T) == 2);
    for (size_t x0 = 0; x0 < cw; x0 += strip) {
        const size_t n = std::min(strip, cw - x0);
        const bool pad = w % 2 != 0 && x0 + n == cw;
        const size_t luma = std::min(2 * n, static_cast<size_t>(w) - 2 * x0);
        // The ring's rows as narrow as the strip allows, each on its own
        // cache lines: a narrow picture's ring then stays in the L1 cache.
        const size_t columns = interleaved ? 2 * n : n;
        const size_t row_bytes = (columns * sizeof(T) + 63) / 64 * 64;
        const auto ring_stride = static_cast<ptrdiff_t>(row_bytes);
        pair_room cb_pairs, cr_pairs;
        if (sizeof(T) == 1 && mode == mode_frame) {
            cb_pairs = {(interleaved ? rings : cb) + chroma_ring_rows(mode_frame) * row_bytes, columns, -1};
            cr_pairs = {cr + chroma_ring_rows(mode_frame) * row_bytes, n, -1};
        }
        int done = first;
        for (int r = lo; r <= hi; r++) {
            const size_t slot = static_cast<size_t>(r & (ring - 1)) * row_bytes;
            const bool band_luma = r >= y_lo && r < y_end;
            T* y = band_luma && !luma_moved ? sample_at<T>(dst.p[0], dst.s[0], r, 2 * x0) : spare_y;
            if (!packed_luma && (!band_luma || stream)) y = nullptr;  // a separate plane: not read here
            if constexpr (sizeof(T) == 1) {
                if (interleaved) read_interleaved_row(k, src, r, x0, n, pad, y, rings + slot);
                else read_row<T>(k, src, w, r, x0, n, pad, y, dst.f->info.shift, cb + slot, cr + slot,
                                 unpack_streamed && band_luma);
            } else {
                read_row<T>(k, src, w, r, x0, n, pad, y, dst.f->info.shift, reinterpret_cast<T*>(cb + slot),
                            reinterpret_cast<T*>(cr + slot));
            }
            if (band_luma && luma_moved)
                luma_out.luma(k, spare_y, sample_at<T>(dst.p[0], dst.s[0], r, 2 * x0), luma, 0, dst.f->info.shift);
            else if (band_luma && stream && !packed_luma)
                luma_out.luma(k, sample_at<T>(src.p[0], src.s[0], r, 2 * x0), sample_at<T>(dst.p[0], dst.s[0], r, 2 * x0),
                              luma, src.f->info.shift, dst.f->info.shift);
            // Row hi is the last any of the band's taps reads (a clamped tap
            // may read no lower row than that, which rows_ready cannot know).
            const int ready = chroma_rows_batch(group, done, r == hi ? end : chroma_rows_ready(h, mode, r + 1, end), end);
            if (ready > done && interleaved) {
                filter_rows(reinterpret_cast<const T*>(rings), ring_stride, sample_at<T>(dst.p[1], 0, 0, 2 * x0),
                            dst.s[1], columns, h, mode, done, ready, max, ring, &cb_pairs, (streamed & 2) != 0);
            } else if (ready > done) {
                sink.put(reinterpret_cast<const T*>(cb), ring_stride, reinterpret_cast<const T*>(cr), ring_stride,
                         ring, x0, n, done, ready, &cb_pairs, &cr_pairs);
            }
            done = std::max(done, ready);
        }
    }
}

}  // namespace

void band_rows(int h, int mode, int first, int count, int& lo, int& hi) {
    lo = 2 * first;
    hi = 2 * (first + count) < h ? 2 * (first + count) - 1 : h - 1;
    // Within each field (or the frame) the rows a row reads only move down
    // from one output row to the next: the band's first two rows and last
    // two rows bound them all.
    const int last = first + count - 1;
    for (int q : {first, first + 1, last - 1, last}) {
        if (q < first || q > last) continue;
        int a, b;
        chroma_source_rows(h, mode, q, &a, &b);
        lo = a < lo ? a : lo;
        hi = b > hi ? b : hi;
    }
}

namespace {

// A planar pass that streams its result, with a room for the rows it
// makes before copying them out, on a frame of its own.
template <typename T>
[[gnu::noinline]] void streamed_planar_pass(const plane_set& src, const plane_set& dst, int w, int h, int mode,
                                            int first, int end, unsigned max, unsigned streamed) {
    alignas(64) T room[2 * strip_most<T>];
    planar_pass<T>(src, dst, w, h, mode, first, end, max, streamed, room);
}

template <typename T>
void pass(const plane_set& src, const plane_set& dst, int w, int h, int mode, int first, int end, unsigned streamed) {
    const unsigned max = (1u << src.f->info.bits) - 1;
    const bool planar = src.f->kind == layout::planar ||
                        (src.f->kind == layout::semi_planar && interleaved_throughout(src, dst));
    if (!planar) return ring_pass<T>(src, dst, w, h, mode, first, end, max, streamed);
    if (streamed && active_kernels().stream_copy)
        return streamed_planar_pass<T>(src, dst, w, h, mode, first, end, max, streamed);
    planar_pass<T>(src, dst, w, h, mode, first, end, max, 0, nullptr);
}

}  // namespace

unsigned streamed_planes(const plane_set& dst, int w, int h, bool cold) {
    if (!active_kernels().stream_copy) return 0;
    size_t bytes = 0;
    unsigned lined = 0;  // the planes whose rows all start on cache lines
    for (int p = 0; p < dst.f->info.planes; p++) {
        int row_bytes, rows;
        plane_geometry(*dst.f, w, h, p, row_bytes, rows);
        bytes += static_cast<size_t>(row_bytes) * static_cast<size_t>(rows);
        if (((reinterpret_cast<uintptr_t>(dst.p[p]) | static_cast<uintptr_t>(dst.s[p])) & 63) == 0) lined |= 1u << p;
    }
    return cold || bytes > cache_sizes_of_cpu().last / stream_share ? lined : 0;
}

void convert_band(const plane_set& src, const plane_set& dst, int w, int h, int mode, int first, int end,
                  unsigned streamed) {
    if (w == 0 || h == 0 || first >= end) return;
    if (src.f->info.bits == 8) pass<uint8_t>(src, dst, w, h, mode, first, end, streamed);
    else pass<uint16_t>(src, dst, w, h, mode, first, end, streamed);
    if (streamed) stream_fence();
}

}  // namespace chromdn
