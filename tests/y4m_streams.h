// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// YUV4MPEG2 streams for the tests of chromdn-stream: made from planes,
// split back into frames, and what the library makes of each frame.

#include <chromdn.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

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

// Random frames of w x h in a stream with the given header tags.
inline stream random_stream(int w, int h, const std::string& tags, int frames, unsigned seed) {
    stream s{"YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + (tags.empty() ? "" : " " + tags), {}, {}};
    for (int n = 0; n < frames; n++) s.frames.push_back(e2e::random_bytes(planar422_bytes(w, h), seed + n));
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
