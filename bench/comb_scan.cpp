// SPDX-License-Identifier: BSD-2-Clause
// Runs chromdn-stream's comb watch (src/stream/comb.h) over a 4:2:2
// YUV4MPEG2 stream and prints what it saw, for bench/comb_rates.py:
//   comb_scan FILE.y4m
//   -> combed|not_combed frames=N moving=M combed=K last=C/S
// (frames looked at, of them frames that moved enough to judge, of those
// frames that showed the comb; the comb's samples among the moving ones
// in the last frame that moved).
#include <cstdio>
#include <string>
#include <vector>

#include "comb.h"
#include "y4m.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: comb_scan FILE.y4m\n", stderr);
        return 2;
    }
    FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    auto line = [&](std::string& out) {
        out.clear();
        for (int c; (c = std::fgetc(in)) != EOF && c != '\n';) out += static_cast<char>(c);
        return !out.empty();
    };
    std::string text;
    chromdn::y4m::stream_header header;
    if (!line(text) || !chromdn::y4m::parse_stream_header(text, header).empty()) {
        std::fprintf(stderr, "%s: not a C422 YUV4MPEG2 stream\n", argv[1]);
        return 1;
    }
    const int w = header.width, h = header.height;
    std::vector<uint8_t> frame(size_t(w) * h + 2 * size_t((w + 1) / 2) * h);
    chromdn::comb_watch watch(w, h);
    chromdn::comb_watch::verdict v = chromdn::comb_watch::verdict::looking;
    while (!watch.done() && line(text) && std::fread(frame.data(), 1, frame.size(), in) == frame.size())
        v = watch.look({frame.data(), w, w, h, 1, 8});
    const auto& seen = watch.seen();
    std::printf("%s frames=%d moving=%d combed=%d last=%lld/%lld\n",
                v == chromdn::comb_watch::verdict::combed ? "combed" : "not_combed", seen.frames, seen.moving,
                seen.combed, seen.combed_samples, seen.samples);
    std::fclose(in);
    return 0;
}
