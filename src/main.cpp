#include "main.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "chroma.h"
#include "frame.h"

namespace {

// Reads an integer as atoi does: leading white space, one optional sign,
// digits up to the first other character, 0 when there are none. Values
// beyond 32 bits wrap around modulo 2^32.
int parse_int(const char* s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) s++;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    uint32_t v = 0;
    for (; *s >= '0' && *s <= '9'; s++) v = v * 10 + static_cast<uint32_t>(*s - '0');
    return static_cast<int32_t>(negative ? 0u - v : v);
}

std::string frame_name(const char* prefix, long long n) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%05lld", n);
    return std::string(prefix) + digits + ".zfr";
}

}  // namespace

int chromdn_run(int argc, char** argv) {
    if (argc != 6) {
        std::fputs("usage: chromdn <horz> <vert> <prefix> <outfile> <interlace>\n", stderr);
        return -1;
    }
    const int w = parse_int(argv[1]);
    const int h = parse_int(argv[2]);
    const char* prefix = argv[3];
    const char* outfile = argv[4];
    const int mode = parse_int(argv[5]);

    if (w < 0 || h < 0 || int64_t{w} * h > max_samples) {
        std::fprintf(stderr,
                     "Unsupported picture size <%d x %d>: width and height must be 0 or more, "
                     "width times height at most %lld\n",
                     w, h, static_cast<long long>(max_samples));
        return -1;
    }

    const int out = open(outfile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        std::fprintf(stderr, "Cannot open output file <%s>\n", outfile);
        return -1;
    }

    std::optional<frame_bufs> bufs;
    if (build_clip_tab()) {
        try {
            bufs.emplace(w, h);
        } catch (const std::bad_alloc&) {
        }
    }
    if (!bufs) {
        std::fputs("malloc failed\n", stderr);
        close(out);
        return -1;
    }
    frame_bufs& b = *bufs;
    const size_t packed_size = b.packed.size();

    const size_t cw = static_cast<unsigned>(w) >> 1;
    for (long long n = 0;; n++) {
        const std::string name = frame_name(prefix, n);
        // The frame is unpacked and its chroma filtered a read step at a
        // time, while the step is still in the cache. The rest of a short
        // file (the previous frame's bytes) goes in steps of the same size.
        size_t unpacked = 0;
        int rows_done = 0;
        bool written = true;
        const auto step = [&](size_t valid) {
            while (unpacked < valid) {
                const size_t end = valid - unpacked > read_step ? unpacked + read_step : valid;
                // Chroma samples go to the ring (or the whole planes), split
                // where the ring wraps.
                const size_t ring_size = static_cast<size_t>(b.ring) * cw;
                for (size_t from = unpacked; from < end;) {
                    const size_t at = ring_size ? from / 4 % ring_size : from / 4;
                    const size_t to =
                        ring_size && end - from > 4 * (ring_size - at) ? from + 4 * (ring_size - at) : end;
                    unpack_part(b.packed.data() + from, to - from, b.luma.data() + (from - unpacked) / 2,
                                b.cb422.data() + at, b.cr422.data() + at);
                    from = to;
                }
                written = written && write_bytes(out, b.luma.data(), end / 2 - unpacked / 2);
                unpacked = end;
                const int rows_in = end == packed_size || cw == 0 ? h : static_cast<int>(end / 4 / cw);
                const int ready = chroma_rows_ready(h, mode, rows_in);
                chroma_decimate_rows(b.cb422.data(), b.cb420.data(), w, h, mode, rows_done, ready, b.ring);
                chroma_decimate_rows(b.cr422.data(), b.cr420.data(), w, h, mode, rows_done, ready, b.ring);
                rows_done = ready;
            }
        };
        const read_result got = read_frame(name.c_str(), b.packed.data(), packed_size, step);
        if (got == read_result::cannot_open) {
            std::fprintf(stderr, "Cannot open input file <%s>\n", name.c_str());
            break;
        }
        if (got == read_result::cannot_read) {
            std::fprintf(stderr, "Cannot read input file <%s>\n", name.c_str());
            close(out);
            return -1;
        }
        const size_t c = sizes_of(w, h).chroma420;
        if (!written || !write_bytes(out, b.cb420.data(), c) || !write_bytes(out, b.cr420.data(), c)) {
            std::fprintf(stderr, "Cannot write output file <%s>\n", outfile);
            close(out);
            return -1;
        }
    }
    if (close(out) != 0) {
        std::fprintf(stderr, "Cannot write output file <%s>\n", outfile);
        return -1;
    }
    return 0;
}

#ifndef CHROMDN_NO_MAIN
int main(int argc, char** argv) { return chromdn_run(argc, argv); }
#endif
