// SPDX-License-Identifier: BSD-2-Clause
// The pass over a picture: source rows in (unpacked, or read where they
// lie), chroma filtered as soon as its taps are in, 4:2:0 rows out.
#include "convert.h"

#include <algorithm>
#include <initializer_list>

#include "chroma.h"
#include "driver.h"
#include "in_use.h"

namespace chromdn {

namespace {

// Sources that are not planar go through a ring of chroma rows, in strips
// of chroma columns: each ring has room for 32 rows of 2048 bytes, so that
// the two are 128 KiB, on the stack. A strip of bytes is at most 2048
// columns. A strip of words is at most as wide as the ring's rows allow, a
// multiple of 96 columns (of three: a v210 strip starts on a block of six
// pixels; and of 32): 960 columns in field mode, 2016 where the ring has
// 16 rows (frame mode, a field alone). A picture wider than a strip is
// read strip after strip, a part of every row each time, which is slower
// from memory than one strip over the whole row (doc/performance.md,
// "Strips"): the strips are as wide as a quarter of the L2 cache allows.
// Where the rings would fill more than that, strips are narrower, down to
// half (strip_width).
constexpr size_t ring_room = chroma_ring_rows_max * 2048;  // bytes, each ring
template <typename T>
constexpr size_t strip_columns(int mode) {
    return sizeof(T) == 1 ? 2048 : ring_room / (chroma_ring_rows(mode) * sizeof(T)) / 96 * 96;
}
// A mode's strip on this machine: strip_columns, or as much of it as a
// quarter of the L2 cache holds in both rings, in steps of `unit` columns
// (96 for words, 32 for bytes), and never below half of it.
template <typename T>
size_t strip_width(int mode) {
    const size_t most = strip_columns<T>(mode), unit = sizeof(T) == 1 ? 32 : 96;
    const size_t budget = cache_sizes_of_cpu().l2 / 4;
    if (budget >= 2 * ring_room) return most;
    return std::max(most / 2 / unit * unit, most * budget / (2 * ring_room) / unit * unit);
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
static_assert(strip_columns<uint16_t>(mode_frame) == 2016 && strip_columns<uint16_t>(mode_fields) == 960);
// The columns of a picture's strips, at most `most` (a multiple of
// `unit`): as many strips as it takes, of one width, a multiple of `unit`
// (32 for bytes: frame mode's pairs need 32 columns, and a last strip of a
// few columns would go row by row; 96 for words, as strip_columns).
constexpr size_t even_strip(size_t cw, size_t most, size_t unit) {
    const size_t strips = (cw + most - 1) / most, even = (cw + strips - 1) / strips;
    return std::min(most, (even + unit - 1) / unit * unit);
}
static_assert(even_strip(1024, 1024, 32) == 1024 && even_strip(1050, 1024, 32) == 544 &&
              even_strip(8192, 1024, 32) == 1024 && even_strip(8193, 1024, 32) == 928 &&
              even_strip(3840, 2048, 32) == 1920 && even_strip(2048, 2016, 96) == 1056);
// A picture's strips in a mode, on this machine.
template <typename T>
size_t strip_of(size_t cw, int mode) {
    return even_strip(cw, strip_width<T>(mode), sizeof(T) == 1 ? 32 : 96);
}
// Chroma interleaved in Cb Cr pairs is filtered as it lies: the filter
// takes each column on its own, so one filter over 2n columns gives both
// planes' samples in the order of NV12. Bytes only: MSB-aligned words
// would have to be moved down first.
bool interleaved_throughout(const plane_set& src, const plane_set& dst) {
    return src.f->sample_bytes == 1 && dst.f->kind == layout::semi_planar &&
           (src.f->kind == layout::semi_planar || src.f->kind == layout::packed);
}

// Planar sources, and interleaved bytes into interleaved bytes: luma
// copied (or moved between alignments), each chroma plane filtered where
// it lies, all its rows in at once. Interleaved bytes from separate planes
// (`through_rows`) go through the sink's rows, in strips (of the rows
// above: no ring here), each plane's pairs of frame mode kept from row to
// row; the rest has no use for the room.
template <typename T, bool through_rows>
[[gnu::noinline]] void planar_pass(const plane_set& src, const plane_set& dst, int w, int h, int mode, int first,
                                   int end, unsigned max, unsigned streamed, T* stream_room) {
    constexpr size_t room = through_rows ? row_sink<T>::room_for(strip_most<T>, mode_fields) : 1;
    alignas(64) T room_cb[room], room_cr[room];
    const row_sink<T> sink{dst, h, mode, max, room_cb, room_cr, streamed, stream_room};
    const int y_end = std::min(2 * end, h);
    for (int r = 2 * first; r < y_end; r++)
        sink.luma(r, 0, sample_at<T>(src.p[0], src.s[0], r, 0), static_cast<size_t>(w), src.f->info.shift);
    auto filter = [&](const chroma_rows_in<T>& in) {
        ring_driver<T> driver(sink, in, h, mode, first, end);
        driver.arrived(driver.hi() - driver.lo() + 1);
    };
    const size_t cw = static_cast<size_t>(chroma_width(w));
    const T* cb = sample_at<T>(src.p[1], 0, 0, 0);
    if (src.f->kind == layout::semi_planar) return filter({cb, nullptr, src.s[1], 0, 0, 0, cw});
    const T* cr = sample_at<T>(src.p[2], 0, 0, 0);
    if constexpr (!through_rows) {
        filter({cb, cr, src.s[1], src.s[2], 0, 0, cw});
    } else {
        const size_t strip = strip_of<T>(cw, mode_frame);
        alignas(64) uint8_t pairs[2][pair_room::bytes(strip_most<T>)];
        for (size_t x0 = 0; x0 < cw; x0 += strip) {
            pair_room cb_room{pairs[0], strip, -1}, cr_room{pairs[1], strip, -1};
            filter({cb + x0, cr + x0, src.s[1], src.s[2], 0, x0, std::min(strip, cw - x0), &cb_room, &cr_room});
        }
    }
}

// Where a strip of chroma columns from x0 on starts in each row of the
// source's planes (bytes from the row's start), as the format's blocks
// place it: found once a strip, for every row of it.
struct strip_start {
    size_t at[2];
    strip_start(const format_def& f, size_t x0)
        : at{f.block_offset(0, 2 * x0), f.info.planes > 1 ? f.block_offset(1, 2 * x0) : 0} {}
};

// Plane p of row r, from the strip's start on.
const uint8_t* row_at(const plane_set& src, const strip_start& strip, int p, int r) {
    return src.p[p] + offset(r, src.s[p]) + strip.at[p];
}

// Unpacks the chroma columns x0 .. x0+n-1 of source row r (and the luma
// that goes with them, when `y` is not null) into y, cb, cr, each from its
// first sample on, as LSB-aligned samples; but a separate luma plane's
// samples go to y `y_shift` bits up. `pad`: the row's last group is cut by
// an odd width. `stream_luma`: packed bytes' luma goes to y with the
// level's streaming unpack.
template <typename T>
[[gnu::always_inline]] inline void read_row(const kernel_table& k, const plane_set& src, const strip_start& strip, int w,
                                            int r, size_t x0, size_t n, bool pad, T* y, int y_shift, T* cb, T* cr,
                                            bool stream_luma = false) {
    const format_def& f = *src.f;
    const size_t whole = pad ? n - 1 : n;  // groups whose two luma samples are both in the picture
    const uint8_t* g = row_at(src, strip, 0, r);
    switch (f.kind) {
    case layout::packed:
        if constexpr (sizeof(T) == 1) {
            if (stream_luma) (f.luma_first ? k.unpack_yuy2_stream : k.unpack_stream)(g, 4 * whole, y, cb, cr);
            else (f.luma_first ? k.unpack_yuy2 : k.unpack)(g, 4 * whole, y, cb, cr);
            if (pad) {
                const uint8_t* last = g + 4 * whole;
                y[2 * whole] = last[f.luma_first ? 0 : 1];
                cb[whole] = last[f.luma_first ? 1 : 0];
                cr[whole] = last[f.luma_first ? 3 : 2];
            }
        } else {
            const auto* words = reinterpret_cast<const uint16_t*>(g);
            k.unpack_y210(words, whole, y, cb, cr, f.info.shift);
            if (pad) {
                const uint16_t* last = words + 4 * whole;
                y[2 * whole] = static_cast<uint16_t>(last[0] >> f.info.shift);
                cb[whole] = static_cast<uint16_t>(last[1] >> f.info.shift);
                cr[whole] = static_cast<uint16_t>(last[3] >> f.info.shift);
            }
        }
        break;
    case layout::v210:
        if constexpr (sizeof(T) == 2) k.unpack_v210(g, 2 * n, y, cb, cr);
        break;
    case layout::semi_planar:
        if (y) {
            const size_t luma = std::min(2 * n, static_cast<size_t>(w) - 2 * x0);
            move_luma<T>(k, reinterpret_cast<const T*>(g), y, luma, f.info.shift, y_shift);
        }
        if constexpr (sizeof(T) == 1) k.split(row_at(src, strip, 1, r), n, cb, cr);
        else k.split16(reinterpret_cast<const uint16_t*>(row_at(src, strip, 1, r)), n, cb, cr, f.info.shift);
        break;
    case layout::planar: break;  // read where they lie: planar_pass
    }
}

// Packed bytes into luma and chroma left interleaved (Cb Cr pairs), for
// chroma columns x0 .. x0+n-1 of source row r: the even and the odd bytes
// of the row apart, which is all UYVY and YUY2 are.
void read_interleaved_row(const kernel_table& k, const plane_set& src, const strip_start& strip, int r, size_t n,
                          bool pad, uint8_t* y, uint8_t* chroma) {
    const bool luma_first = src.f->luma_first;
    const size_t whole = pad ? n - 1 : n;
    const uint8_t* g = row_at(src, strip, 0, r);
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
//
// `streams`: whether any plane is streamed, a constant, so that a pass
// that streams nothing has none of its tests, which cost measurably where
// they ran (doc/performance.md, "Streaming stores").
template <typename T, bool streams>
[[gnu::noinline]] void ring_pass(const plane_set& src, const plane_set& dst, int w, int h, int mode, int first,
                                 int end, unsigned max, unsigned streamed, T* stream_room) {
    const kernel_table& k = kernels_in_use();
    const int y_lo = 2 * first, y_end = std::min(2 * end, h);  // the band's luma rows
    const int ring = chroma_ring_rows(mode);
    const size_t cw = static_cast<size_t>(chroma_width(w));
    const size_t strip = strip_of<T>(cw, mode);
    // Rows that start on cache lines: no 32-byte load of a row or a pair
    // splits one. Two rings, of Cb and of Cr; or one of interleaved chroma
    // in the room of both.
    alignas(64) uint8_t rings[2 * ring_room];
    uint8_t* const cb = rings;
    uint8_t* const cr = rings + ring_room;
    alignas(64) T spare_y[2 * strip_most<T>];  // luma no one wants, or luma to be moved up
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
    // Streamed luma of packed bytes goes out from the level's streaming
    // unpack where it has one, and luma of a separate plane by the sink's
    // streaming copy from where it lies. Packed luma that would have to be
    // unpacked into spare_y first and copied out from there is not
    // streamed: the extra pass through the room measured slower than
    // ordinary stores (doc/performance.md, "Streaming stores"), while its
    // chroma still gains.
    const bool packed_luma = src.f->kind != layout::semi_planar;
    const bool unpack_streams = streams && (streamed & 1) && sizeof(T) == 1 && src.f->kind == layout::packed && !interleaved &&
                                static_cast<bool>(k.unpack_stream);
    const unsigned planes = packed_luma && !unpack_streams ? streamed & ~1u : streamed;
    // Interleaved chroma of bytes here is filtered as it lies in one ring,
    // and words go to the sink's words filter: the sink needs no rows.
    const row_sink<T> sink{dst, h, mode, max, nullptr, nullptr, planes, stream_room};
    const bool stream_luma = streams && sink.streams(0);
    // Unpacked words are LSB-aligned: luma for MSB-aligned words is moved up after.
    const bool luma_moved = packed_luma && dst.f->info.shift != 0;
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
        const chroma_rows_in<T> in{reinterpret_cast<const T*>(cb),
                                   interleaved ? nullptr : reinterpret_cast<const T*>(cr),
                                   ring_stride, ring_stride, ring, x0, n, &cb_pairs, &cr_pairs};
        ring_driver<T> driver(sink, in, h, mode, first, end);
        const strip_start start(*src.f, x0);
        for (int r = driver.lo(); r <= driver.hi(); r++) {
            const size_t slot = static_cast<size_t>(r & (ring - 1)) * row_bytes;
            const bool band_luma = r >= y_lo && r < y_end;
            T* y = band_luma && !luma_moved ? sink.luma_at(r, 2 * x0) : spare_y;
            if (!packed_luma && (!band_luma || stream_luma)) y = nullptr;  // a separate plane: not read here
            if constexpr (sizeof(T) == 1) {
                if (interleaved) read_interleaved_row(k, src, start, r, n, pad, y, rings + slot);
                else read_row<T>(k, src, start, w, r, x0, n, pad, y, dst.f->info.shift, cb + slot, cr + slot,
                                 unpack_streams && band_luma);
            } else {
                read_row<T>(k, src, start, w, r, x0, n, pad, y, dst.f->info.shift, reinterpret_cast<T*>(cb + slot),
                            reinterpret_cast<T*>(cr + slot));
            }
            if (band_luma && luma_moved) sink.luma(r, 2 * x0, spare_y, luma, 0);
            else if (band_luma && stream_luma && !packed_luma)
                sink.luma(r, 2 * x0, reinterpret_cast<const T*>(row_at(src, start, 0, r)), luma, src.f->info.shift);
            driver.arrived(1);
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

template <typename T>
void pass(const plane_set& src, const plane_set& dst, int w, int h, int mode, int first, int end, unsigned streamed,
          T* stream_room) {
    const unsigned max = (1u << src.f->info.bits) - 1;
    const bool planar = src.f->kind == layout::planar ||
                        (src.f->kind == layout::semi_planar && interleaved_throughout(src, dst));
    if (!planar) {
        if (streamed) return ring_pass<T, true>(src, dst, w, h, mode, first, end, max, streamed, stream_room);
        return ring_pass<T, false>(src, dst, w, h, mode, first, end, max, 0, nullptr);
    }
    // Interleaved bytes from separate planes go through the sink's rows.
    const bool through_rows =
        sizeof(T) == 1 && dst.f->kind == layout::semi_planar && !interleaved_throughout(src, dst);
    through_rows ? planar_pass<T, true>(src, dst, w, h, mode, first, end, max, streamed, stream_room)
                 : planar_pass<T, false>(src, dst, w, h, mode, first, end, max, streamed, stream_room);
}

// A pass that streams, with the sink's stream room on a frame of its own:
// the frames of passes that do not stream stay as they were.
template <typename T>
[[gnu::noinline]] void streamed_pass(const plane_set& src, const plane_set& dst, int w, int h, int mode, int first,
                                     int end, unsigned streamed) {
    alignas(64) T stream_room[row_sink<T>::stream_room_samples];
    pass<T>(src, dst, w, h, mode, first, end, streamed, stream_room);
    stream_fence();
}

}  // namespace

unsigned streamed_planes(const plane_set& dst, int w, int h, bool cold) {
    if (!kernels_in_use().stream_copy) return 0;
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
    if (!kernels_in_use().stream_copy) streamed = 0;
    if (src.f->sample_bytes == 1) {
        if (streamed) return streamed_pass<uint8_t>(src, dst, w, h, mode, first, end, streamed);
        pass<uint8_t>(src, dst, w, h, mode, first, end, 0, nullptr);
    } else {
        if (streamed) return streamed_pass<uint16_t>(src, dst, w, h, mode, first, end, streamed);
        pass<uint16_t>(src, dst, w, h, mode, first, end, 0, nullptr);
    }
}

}  // namespace chromdn
