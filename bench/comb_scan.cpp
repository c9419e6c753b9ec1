// SPDX-License-Identifier: BSD-2-Clause
// Runs the library's interlace watch (chromdn_watch_look) over a 4:2:2
// YUV4MPEG2 stream and prints what it saw, for bench/comb_rates.py:
//   comb_scan [-v] FILE.y4m
//   -> combed|not_combed frames=N moving=M combed=K order=t|b|-
// (pictures looked at, of them pictures that moved enough to tell, of those
// pictures that showed two moments; the field order found). With -v, first
// a line a picture with the three weaves' sums a sample looked at (the
// picture's own, the top field after the bottom one before, the bottom
// after the top), for tuning the watch's thresholds.
#include <chromdn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "interlace.h"
#include "y4m.h"

int main(int argc, char** argv) {
    const bool verbose = argc == 3 && std::strcmp(argv[1], "-v") == 0;
    if (argc != 2 && !verbose) {
        std::fputs("usage: comb_scan [-v] FILE.y4m\n", stderr);
        return 2;
    }
    const char* name = argv[argc - 1];
    FILE* in = std::fopen(name, "rb");
    if (!in) {
        std::perror(name);
        return 1;
    }
    auto line = [&](std::string& out) {
        out.clear();
        for (int c; (c = std::fgetc(in)) != EOF && c != '\n';) out += static_cast<char>(c);
        return !out.empty();
    };
    std::string text;
    chromdn::y4m::stream_header header;
    if (!line(text) || !chromdn::y4m::parse_stream_header(text, header).empty() || header.format != CHROMDN_I422) {
        std::fprintf(stderr, "%s: not an 8-bit C422 YUV4MPEG2 stream\n", name);
        return 1;
    }
    const int w = header.width, h = header.height, cw = (w + 1) / 2;
    std::vector<uint8_t> frame(size_t(w) * h + 2 * size_t(cw) * h);
    chromdn_watch* watch = nullptr;
    if (chromdn_watch_new(w, h, &watch) != CHROMDN_OK) {
        std::fprintf(stderr, "%s: no watch for %dx%d\n", name, w, h);
        return 1;
    }
    const chromdn_picture pic{CHROMDN_I422, w, h, {frame.data(), frame.data() + size_t(w) * h,
                                                   frame.data() + size_t(w) * h + size_t(cw) * h}, {w, cw, cw}};
    int verdict = CHROMDN_WATCH_LOOKING;
    while (verdict == CHROMDN_WATCH_LOOKING && line(text) && std::fread(frame.data(), 1, frame.size(), in) == frame.size()) {
        verdict = chromdn_watch_look(watch, &pic);
        const chromdn::weave_sums& s = chromdn::last_weaves(watch);
        if (verbose && s.samples > 0)
            std::printf("picture %d: own %.3f top_first %.3f bottom_first %.3f\n", chromdn_watch_seen(watch)->pictures - 1,
                        double(s.own) / s.samples, double(s.top_first) / s.samples, double(s.bottom_first) / s.samples);
    }
    const chromdn_watch_tally* seen = chromdn_watch_seen(watch);
    std::printf("%s frames=%d moving=%d combed=%d order=%c\n", verdict == CHROMDN_WATCH_COMBED ? "combed" : "not_combed",
                seen->pictures, seen->moving, seen->combed, seen->field_order ? seen->field_order : '-');
    chromdn_watch_free(watch);
    std::fclose(in);
    return 0;
}
