// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// One conversion through the descriptor door against the plain model of
// the formats: source planes of chosen bytes, each plane against an
// inaccessible page, padded strides, guard bytes in the padding,
// bottom-up pictures, whole or in bands. Shared by the unit tests and the
// library fuzzer.

#include <chromdn.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "format_model.h"
#include "guarded.h"

namespace fcheck {

using fmodel::bytes;
using fmodel::format;

constexpr uint8_t guard = 0xa5;

// Source bytes for a tight plane of `n` bytes of format f: every sample at
// the depth's extremes (0 or its largest), every sample anywhere in range,
// or (words) any word at all. MSB-aligned words get random low bits, and
// v210's words random top bits: neither may be read.
enum class fill { extremes, in_range, any_word };

template <typename Rng>
bytes source_bytes(const format& f, fill how, Rng& rng, size_t n) {
    bytes v(n);
    const unsigned top = (1u << f.bits) - 1;
    auto value = [&] { return how == fill::extremes ? (rng() & 1) * top : rng() % (top + 1); };
    if (f.word_bytes == 1) {
        for (auto& b : v) b = static_cast<uint8_t>(value());
    } else if (f.word_bytes == 2) {
        for (size_t i = 0; i + 1 < n; i += 2) {
            unsigned w = how == fill::any_word ? rng() & 0xffff : value() << f.shift;
            if (f.shift) w |= rng() & ((1u << f.shift) - 1);
            v[i] = static_cast<uint8_t>(w), v[i + 1] = static_cast<uint8_t>(w >> 8);
        }
    } else {  // v210
        for (size_t i = 0; i + 3 < n; i += 4) {
            const uint32_t w = value() | value() << 10 | value() << 20 | (rng() & 3u) << 30;
            for (int k = 0; k < 4; k++) v[i + static_cast<size_t>(k)] = static_cast<uint8_t>(w >> (8 * k));
        }
    }
    return v;
}

// One plane of a picture in a guarded region: `rows` rows of `width` bytes,
// `stride` apart, stored top-down or bottom-up.
struct placed {
    uint8_t* at = nullptr;  // the first stored row
    size_t width = 0, stride = 0;
    int rows = 0;
    bool up = false;
    uint8_t* row(int r) { return at + static_cast<size_t>(up ? rows - 1 - r : r) * stride; }
    size_t extent() const { return rows == 0 || width == 0 ? 0 : static_cast<size_t>(rows - 1) * stride + width; }
};

struct regions {
    std::vector<std::unique_ptr<guarded::region>> src, dst;
    explicit regions(size_t capacity) {
        for (int i = 0; i < 3; i++) {
            src.push_back(std::make_unique<guarded::region>(capacity));
            dst.push_back(std::make_unique<guarded::region>(capacity));
        }
    }
};

struct shape {
    int w, h, mode;
    bool src_up, dst_up, at_end;
    size_t pad_in, pad_out;  // added to each stride (even for words)
    fill how;
    bool lines = false;  // each result stride then rounded up to whole 64-byte lines
};

// Converts one source picture of format s into format d, whole (band of
// rows -1) or in bands of `band` rows, and holds every plane against the
// model. "" when all agrees.
template <typename Rng>
std::string check_pair(regions& g, const format& s, const format& d, const shape& c, Rng& rng, int band = -1) {
    const int w = c.w, h = c.h;
    std::vector<bytes> tight;
    chromdn_picture in{s.id, w, c.src_up ? -h : h, {}, {}};
    for (int p = 0; p < fmodel::planes(s); p++) {
        const size_t rb = fmodel::row_bytes(s, w, p);
        const int rows = fmodel::plane_rows(s, h, p);
        tight.push_back(source_bytes(s, c.how, rng, rb * static_cast<size_t>(rows)));
        placed pl{nullptr, rb, rb + c.pad_in, rows, c.src_up};
        pl.at = g.src[static_cast<size_t>(p)]->place(rb, static_cast<size_t>(rows), pl.stride, c.at_end);
        if (!pl.at) return "a source plane too large for its region";
        for (int r = 0; r < rows && rb > 0; r++)
            std::memcpy(pl.row(r), tight.back().data() + static_cast<size_t>(r) * rb, rb);
        in.data[p] = pl.at;
        in.stride[p] = static_cast<int>(pl.stride);
    }
    std::vector<placed> outs;
    chromdn_picture out{d.id, w, c.dst_up ? -h : h, {}, {}};
    for (int p = 0; p < fmodel::planes(d); p++) {
        const size_t rb = fmodel::row_bytes(d, w, p);
        const int rows = fmodel::plane_rows(d, h, p);
        placed pl{nullptr, rb, c.lines ? (rb + c.pad_out + 63) / 64 * 64 : rb + c.pad_out, rows, c.dst_up};
        pl.at = g.dst[static_cast<size_t>(p)]->place(rb, static_cast<size_t>(rows), pl.stride, c.at_end);
        if (!pl.at) return "a result plane too large for its region";
        std::memset(pl.at, guard, pl.extent());
        out.data[p] = pl.at;
        out.stride[p] = static_cast<int>(pl.stride);
        outs.push_back(pl);
    }
    if (band < 0) {
        if (const int e = chromdn_convert(&in, &out, c.mode)) return std::string("refused: ") + chromdn_error_text(e);
    } else {
        const int rows = (h + 1) / 2;
        for (int first = 0; first < rows; first += band)
            if (const int e = chromdn_convert_rows(&in, &out, c.mode, first, std::min(band, rows - first)))
                return std::string("a band refused: ") + chromdn_error_text(e);
    }
    const std::vector<bytes> want = fmodel::write(d, fmodel::convert(fmodel::read(s, tight, w, h), c.mode & ~CHROMDN_COLD_RESULT, s.bits));
    for (size_t p = 0; p < outs.size(); p++) {
        placed& pl = outs[p];
        for (int r = 0; r < pl.rows && pl.width > 0; r++) {
            if (std::memcmp(pl.row(r), want[p].data() + static_cast<size_t>(r) * pl.width, pl.width) != 0) {
                size_t x = 0;
                while (pl.row(r)[x] == want[p][static_cast<size_t>(r) * pl.width + x]) x++;
                return "plane " + std::to_string(p) + " row " + std::to_string(r) + " differs from byte " +
                       std::to_string(x) + ": " + std::to_string(pl.row(r)[x]) + ", not " +
                       std::to_string(want[p][static_cast<size_t>(r) * pl.width + x]);
            }
        }
        for (size_t i = 0; i < pl.extent(); i++)
            if (i % pl.stride >= pl.width && pl.at[i] != guard)
                return "plane " + std::to_string(p) + ": a byte of the padding was written";
    }
    return "";
}

inline bool same_depth(const format& s, const format& d) { return s.source && !d.source && s.bits == d.bits; }

}  // namespace fcheck
