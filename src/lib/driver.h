// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The one pass of the filter over a picture's rows, which the library's
// conversion and the program both feed: source rows come into rings (or lie
// in whole planes), and each output row is filtered into the sink as soon
// as all its taps are in. The sink is the one place that writes a result's
// rows, luma and chroma.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "chroma.h"
#include "convert.h"
#include "in_use.h"

namespace chromdn {

inline ptrdiff_t offset(int row, ptrdiff_t stride) { return static_cast<ptrdiff_t>(row) * stride; }

// Sample `column` of row `row` of a plane of T.
template <typename T>
T* sample_at(uint8_t* plane, ptrdiff_t stride, int row, size_t column) {
    return reinterpret_cast<T*>(plane + offset(row, stride)) + column;
}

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

// Where a pass's chroma rows are: rows of Cb and of Cr, or (cr null) rows
// of Cb Cr pairs as NV12 holds them, of chroma columns x0 .. x0+n-1 from
// their first sample on; rows cb_stride and cr_stride bytes apart, in a
// ring of `ring` rows (chroma.h), or whole planes with ring 0. Frame mode's pairs of
// bytes are kept from call to call in the rooms, when given.
template <typename T>
struct chroma_rows_in {
    const T* cb;
    const T* cr;
    ptrdiff_t cb_stride, cr_stride;
    int ring;
    size_t x0, n;
    pair_room* cb_room = nullptr;
    pair_room* cr_room = nullptr;
};

// The result's planes, written row by row: luma where a reader puts it or
// copied in, chroma filtered from the rows in, in the groups the level's
// kernels take (two rows a pass, four for interleaved fields), also into
// interleaved chroma: words of both planes filtered and put together at
// once (chroma.h), bytes through rows of the sink's own (for each of Cb and
// Cr, room_for(the strip's columns) samples).
//
// The planes in `streamed` (bit p for plane p; convert.h) are written with
// the level's streaming stores: copied luma by its streaming copy (moved
// between alignments first in the stream room, stream_room_samples of T, a
// part of a row at a time), chroma by the filters' own streamed rows
// (chroma.h), interleaved chroma of bytes merged in the stream room and
// copied out.
// A reader that streams luma itself (luma_streamed()) puts it at luma_at.
template <typename T>
class row_sink {
public:
    static constexpr size_t stream_room_samples = stream_row_bytes / sizeof(T);

    row_sink(const plane_set& dst, int h, int mode, unsigned max, T* room_cb = nullptr, T* room_cr = nullptr,
             unsigned streamed = 0, T* stream_room = nullptr)
        : dst_(dst), k_(kernels_in_use()), h_(h), mode_(mode), max_(max),
          group_(chroma_rows_group(mode, sizeof(T) == 2)), room_cb_(room_cb), room_cr_(room_cr),
          streamed_(k_.stream_copy && stream_room ? streamed : 0), stream_room_(stream_room) {}

    // Whether plane p goes out with streaming stores.
    bool streams(int p) const { return (streamed_ >> p & 1) != 0; }

    // The rows a ring hands out at a time (chroma.h: chroma_rows_group).
    int group() const { return group_; }

    // Where a reader puts luma sample x of row r.
    T* luma_at(int r, size_t x) const { return sample_at<T>(dst_.p[0], dst_.s[0], r, x); }
    // n luma samples of row r from luma sample x on, from `src` whose
    // samples sit `shift` bits up.
    void luma(int r, size_t x, const T* src, size_t n, int shift) const {
        T* const dst = luma_at(r, x);
        const int to = dst_.f->info.shift;
        if (!streams(0)) return move_luma<T>(k_, src, dst, n, shift, to);
        if (shift == 0 && to == 0) return copy_out(src, dst, n);
        for (size_t i = 0; i < n; i += stream_room_samples) {
            const size_t part = n - i < stream_room_samples ? n - i : stream_room_samples;
            move_luma<T>(k_, src + i, stream_room_, part, shift, to);
            copy_out(stream_room_, dst + i, part);
        }
    }

    // Chroma output rows from .. to-1 of the columns `in` holds.
    void chroma(const chroma_rows_in<T>& in, int from, int to) const {
        if (!in.cr) {  // interleaved throughout: one filter over both planes' columns
            return filter(in.cb, in.cb_stride, sample_at<T>(dst_.p[1], 0, 0, 2 * in.x0), dst_.s[1], 2 * in.n, from, to,
                          in.ring, in.cb_room, streams(1));
        }
        if (dst_.f->kind != layout::semi_planar) {
            filter(in.cb, in.cb_stride, sample_at<T>(dst_.p[1], 0, 0, in.x0), dst_.s[1], in.n, from, to, in.ring,
                   in.cb_room, streams(1));
            filter(in.cr, in.cr_stride, sample_at<T>(dst_.p[2], 0, 0, in.x0), dst_.s[2], in.n, from, to, in.ring,
                   in.cr_room, streams(2));
            return;
        }
        if constexpr (sizeof(T) == 2) {  // interleaved words: both planes filtered and put together at once
            chroma_decimate_rows(in.cb, in.cb_stride, in.cr, in.cr_stride, sample_at<T>(dst_.p[1], 0, 0, 2 * in.x0),
                                 dst_.s[1], in.n, h_, mode_, from, to, max_, dst_.f->info.shift, in.ring, streams(1));
        } else {
            interleave(in, from, to);
        }
    }

    // The samples of room that interleaved chroma of n columns a strip
    // takes in a mode, for each of Cb and Cr: the largest group that
    // chroma_rows_group gives (two rows of a filter; of each field for
    // interleaved fields), each row on its own cache lines (bytes: words
    // take none).
    static constexpr size_t room_for(size_t n, int mode) {
        return (mode == mode_fields ? 4 : 2) * ((n * sizeof(T) + 63) / 64 * 64 / sizeof(T));
    }

private:
    // Interleaved bytes of separate planes, output rows from .. to-1: a
    // group of rows of each plane into the room, then row by row together.
    void interleave(const chroma_rows_in<T>& in, int from, int to) const {
        const size_t row = (in.n * sizeof(T) + 63) / 64 * 64 / sizeof(T);  // each on its own cache lines
        for (int q = from; q < to; q += group_) {
            const int rows = to - q < group_ ? to - q : group_;
            const auto stride = static_cast<ptrdiff_t>(row * sizeof(T));
            filter(in.cb, in.cb_stride, row_origin(room_cb_, stride, q), stride, in.n, q, q + rows, in.ring, in.cb_room,
                   false);
            filter(in.cr, in.cr_stride, row_origin(room_cr_, stride, q), stride, in.n, q, q + rows, in.ring, in.cr_room,
                   false);
            for (int i = 0; i < rows; i++) {
                T* out = sample_at<T>(dst_.p[1], dst_.s[1], q + i, 2 * in.x0);
                const size_t at = static_cast<size_t>(i) * row;
                if (!streams(1)) {
                    k_.merge(room_cb_ + at, room_cr_ + at, in.n, out);
                    continue;
                }
                constexpr size_t pairs = stream_room_samples / 2;
                for (size_t x = 0; x < in.n; x += pairs) {
                    const size_t part = in.n - x < pairs ? in.n - x : pairs;
                    k_.merge(room_cb_ + at + x, room_cr_ + at + x, part, stream_room_);
                    copy_out(stream_room_, out + 2 * x, 2 * part);
                }
            }
        }
    }

    // Where output row 0 would lie for output row q to land on `room`'s
    // first row: the filters address row q at q strides on.
    static T* row_origin(T* room, ptrdiff_t stride, int q) {
        return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(room) - static_cast<uintptr_t>(offset(q, stride)));
    }
    void filter(const T* src, ptrdiff_t src_stride, T* dst, ptrdiff_t dst_stride, size_t n, int from, int to,
                int ring, pair_room* room, bool stream) const {
        if constexpr (sizeof(T) == 1)
            chroma_decimate_rows(src, src_stride, dst, dst_stride, n, h_, mode_, from, to, ring, room, stream);
        else chroma_decimate_rows(src, src_stride, dst, dst_stride, n, h_, mode_, from, to, max_, ring, stream);
    }
    void copy_out(const T* src, T* dst, size_t n) const {
        k_.stream_copy(reinterpret_cast<const uint8_t*>(src), reinterpret_cast<uint8_t*>(dst), n * sizeof(T));
    }

    const plane_set& dst_;
    const kernel_table& k_;
    int h_, mode_;
    unsigned max_;
    int group_;
    T* room_cb_;
    T* room_cr_;
    unsigned streamed_;
    T* stream_room_;
};

// Output chroma rows first .. end-1 of an h-row picture in filter_mode
// `mode`, from the rows `in` holds, into `sink`. Source rows come in order
// from lo() on; row hi() is the last that any of the rows' taps reads.
template <typename T>
class ring_driver {
public:
    ring_driver(const row_sink<T>& sink, const chroma_rows_in<T>& in, int h, int mode, int first, int end)
        : sink_(&sink), in_(in), h_(h), mode_(mode), done_(first), end_(end) {
        if (end > first) band_rows(h, mode, first, end - first, lo_, hi_);
        rows_ = lo_;
    }

    int lo() const { return lo_; }
    int hi() const { return hi_; }

    // n more source rows have arrived: rows lo() .. lo()+(all so far)-1 are
    // in. Filters into the sink what is ready, in whole groups, and the
    // rest once the last row is in.
    void arrived(int n) {
        rows_ += n;
        if (done_ >= end_) return;
        const int group = sink_->group();
        const int ready = rows_ > hi_ ? end_ : chroma_rows_ready(h_, mode_, rows_, end_);
        const int to = chroma_rows_batch(group, done_, ready, end_);
        if (to <= done_) return;
        sink_->chroma(in_, done_, to);
        done_ = to;
    }

private:
    const row_sink<T>* sink_;
    chroma_rows_in<T> in_;
    int h_, mode_;
    int done_, end_;
    int lo_ = 0, hi_ = -1;
    int rows_ = 0;
};

}  // namespace chromdn
