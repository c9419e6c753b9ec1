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

    for (long long n = 0;; n++) {
        const std::string name = frame_name(prefix, n);
        const read_result got = read_frame(name.c_str(), b.packed.data(), packed_size);
        if (got == read_result::cannot_open) {
            std::fprintf(stderr, "Cannot open input file <%s>\n", name.c_str());
            break;
        }
        if (got == read_result::cannot_read) {
            std::fprintf(stderr, "Cannot read input file <%s>\n", name.c_str());
            close(out);
            return -1;
        }
        unpack_frame(b.packed.data(), w, h, b.luma.data(), b.cb422.data(), b.cr422.data());
        chroma_decimate(b.cb422.data(), b.cb420.data(), w, h, mode);
        chroma_decimate(b.cr422.data(), b.cr420.data(), w, h, mode);
        if (!write_frame(out, w, h, b.luma.data(), b.cb420.data(), b.cr420.data())) {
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
