// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// YUV4MPEG2 streams for the tests of chromdn-stream: made from planes,
// split back into frames, and what the library and the model of every
// layout (format_model.h) make of each frame.

#include <chromdn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "format_model.h"
#include "run.h"

namespace y4m_test {

using e2e::bytes;

inline size_t chroma_width(int w) { return static_cast<size_t>(w + 1) / 2; }
inline size_t planar422_bytes(int w, int h) { return size_t(w) * size_t(h) + 2 * chroma_width(w) * size_t(h); }
inline size_t packed422_bytes(int w, int h) { return 4 * chroma_width(w) * size_t(h); }
inline size_t i420_bytes(int w, int h) { return size_t(w) * size_t(h) + 2 * chroma_width(w) * size_t((h + 1) / 2); }

// The library's conversion of one planar 4:2:2 frame (Y, Cb, Cr planes
// back to back) or packed one, as planar 4:2:0 planes back to back.
inline bytes library_convert(const bytes& src, int w, int h, bool field, bool packed = false) {
    bytes out(i420_bytes(w, h));
    const int cw = static_cast<int>(chroma_width(w));
    uint8_t* u = out.data() + size_t(w) * size_t(h);
    uint8_t* v = u + size_t(cw) * size_t((h + 1) / 2);
    if (packed) {
        chromdn_uyvy_to_i420(src.data(), 4 * cw, out.data(), w, u, cw, v, cw, w, h, field);
    } else {
        const uint8_t* su = src.data() + size_t(w) * size_t(h);
        chromdn_i422_to_i420(src.data(), w, su, cw, su + size_t(cw) * size_t(h), cw, out.data(), w, u, cw, v, cw, w, h,
                             field);
    }
    return out;
}

inline void append(bytes& to, const std::string& s) { to.insert(to.end(), s.begin(), s.end()); }
inline void append(bytes& to, const bytes& b) { to.insert(to.end(), b.begin(), b.end()); }

// Frames of any layout, as the model lays them out: planes back to back,
// tight rows.
inline const fmodel::format& model_format(int id) {
    for (const fmodel::format& f : fmodel::formats())
        if (f.id == id) return f;
    throw std::invalid_argument("no such format in the model: " + std::to_string(id));
}

inline size_t frame_bytes(int format, int w, int h) {
    const fmodel::format& f = model_format(format);
    size_t n = 0;
    for (int p = 0; p < fmodel::planes(f); p++) n += fmodel::row_bytes(f, w, p) * size_t(fmodel::plane_rows(f, h, p));
    return n;
}

inline std::vector<bytes> frame_planes(const fmodel::format& f, const bytes& frame, int w, int h) {
    std::vector<bytes> planes;
    size_t at = 0;
    for (int p = 0; p < fmodel::planes(f); p++) {
        const size_t n = fmodel::row_bytes(f, w, p) * size_t(fmodel::plane_rows(f, h, p));
        planes.emplace_back(frame.begin() + static_cast<long>(at), frame.begin() + static_cast<long>(at + n));
        at += n;
    }
    return planes;
}

// A frame of random samples: in LSB-aligned words below 2^bits, as a
// real source holds them (MSB-aligned words and v210 keep random bits the
// format leaves unread). For 8-bit layouts e2e::random_bytes as it is.
inline bytes random_frame(int format, int w, int h, unsigned seed) {
    const fmodel::format& f = model_format(format);
    bytes b = e2e::random_bytes(frame_bytes(format, w, h), seed);
    if (f.word_bytes == 2 && f.shift == 0 && f.bits < 16)
        for (size_t i = 1; i < b.size(); i += 2) b[i] &= static_cast<uint8_t>((1 << (f.bits - 8)) - 1);
    return b;
}

// The model's conversion of one frame of `src` into `dst` in `mode`
// (a chromdn_mode).
inline bytes model_convert(const bytes& frame, int src, int dst, int w, int h, int mode) {
    const fmodel::format& s = model_format(src);
    const fmodel::format& d = model_format(dst);
    const fmodel::picture in = fmodel::read(s, frame_planes(s, frame, w, h), w, h);
    bytes out;
    for (const bytes& p : fmodel::write(d, fmodel::convert(in, mode, s.bits))) append(out, p);
    return out;
}

// The luma samples of a frame, as the model reads them.
inline fmodel::samples luma_of(const bytes& frame, int format, int w, int h) {
    const fmodel::format& f = model_format(format);
    if (!f.source) {  // a result: read its luma plane as that of a planar source of its depth
        fmodel::samples y;
        for (size_t i = 0; i < size_t(w) * size_t(h); i++)
            y.push_back(f.word_bytes == 1 ? frame[i] : fmodel::word(frame, 2 * i) >> f.shift);
        return y;
    }
    return fmodel::read(f, frame_planes(f, frame, w, h), w, h).y;
}

// A stream: its header line, then each frame's header line and planes.
struct stream {
    std::string header;  // without its newline
    std::vector<std::string> frame_headers;
    std::vector<bytes> frames;

    bytes encode() const {
        bytes b;
        append(b, header + "\n");
        for (size_t i = 0; i < frames.size(); i++) {
            append(b, (i < frame_headers.size() ? frame_headers[i] : std::string("FRAME")) + "\n");
            append(b, frames[i]);
        }
        return b;
    }
};

// Random frames of w x h in a stream with the given header tags, of the
// layout its C tag names (planar 8-bit for C422).
inline stream random_stream(int w, int h, const std::string& tags, int frames, unsigned seed,
                            int format = CHROMDN_I422) {
    stream s{"YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + (tags.empty() ? "" : " " + tags), {}, {}};
    for (int n = 0; n < frames; n++) s.frames.push_back(random_frame(format, w, h, seed + static_cast<unsigned>(n)));
    return s;
}

// Splits a stream of frames of n bytes each; false if it is not one.
inline bool split(const bytes& b, size_t n, stream& out) {
    out = {};
    size_t at = 0;
    auto line = [&](std::string& l) {
        const auto nl = std::find(b.begin() + static_cast<long>(at), b.end(), '\n');
        if (nl == b.end()) return false;
        l.assign(b.begin() + static_cast<long>(at), nl);
        at = static_cast<size_t>(nl - b.begin()) + 1;
        return true;
    };
    if (!line(out.header)) return false;
    while (at < b.size()) {
        std::string l;
        if (!line(l) || b.size() - at < n) return false;
        out.frame_headers.push_back(l);
        out.frames.emplace_back(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
        at += n;
    }
    return true;
}

}  // namespace y4m_test
