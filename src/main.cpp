#include "main.h"

#include <cstdint>
#include <cstdio>
#include <functional>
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

// Sets `name` to the file name of frame n, reusing its storage.
void set_frame_name(std::string& name, const char* prefix, long long n) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%05lld", n);
    name.assign(prefix).append(digits).append(".zfr");
}

// Converts one frame while its file is read: each read step is unpacked,
// its luma written and the chroma rows it completes filtered while the step
// is still in the cache. The rest of a short file (the previous frame's
// bytes) goes in steps of the same size.
class frame_job {
public:
    frame_job(frame_bufs& bufs, int fd, int w, int h, int mode)
        : b(bufs), out(fd), w(w), h(h), mode(mode), cw(static_cast<unsigned>(w) >> 1) {}

    void start() {
        unpacked = 0;
        rows_done = 0;
        written = true;
    }

    // The first `valid` packed bytes hold the frame.
    void take(size_t valid) {
        while (unpacked < valid) {
            const size_t end = valid - unpacked > read_step ? unpacked + read_step : valid;
            unpack_step(end);
            written = written && write_bytes(out, b.luma.data(), end / 2 - unpacked / 2);
            unpacked = end;
            const int rows_in = end == b.packed.size() || cw == 0 ? h : static_cast<int>(end / 4 / cw);
            const int ready = chroma_rows_ready(h, mode, rows_in);
            chroma_decimate_rows(b.cb422.data(), b.cb420.data(), w, h, mode, rows_done, ready, b.ring);
            chroma_decimate_rows(b.cr422.data(), b.cr420.data(), w, h, mode, rows_done, ready, b.ring);
            rows_done = ready;
        }
    }

    // Writes the chroma planes after the luma; false when a write failed.
    bool finish() { return written && write_chroma(out, w, h, b.cb420.data(), b.cr420.data()); }

private:
    // Packed bytes from `unpacked` to `end`: luma into the step buffer,
    // chroma into the ring (or the whole planes), split where the ring wraps.
    void unpack_step(size_t end) {
        const size_t ring_size = static_cast<size_t>(b.ring) * cw;
        for (size_t from = unpacked; from < end;) {
            const size_t at = ring_size ? from / 4 % ring_size : from / 4;
            const size_t to = ring_size && end - from > 4 * (ring_size - at) ? from + 4 * (ring_size - at) : end;
            unpack_part(b.packed.data() + from, to - from, b.luma.data() + (from - unpacked) / 2, b.cb422.data() + at,
                        b.cr422.data() + at);
            from = to;
        }
    }

    frame_bufs& b;
    const int out, w, h, mode;
    const size_t cw;
    size_t unpacked = 0;  // packed bytes of this frame done
    int rows_done = 0;    // output chroma rows done
    bool written = true;
};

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
    frame_job job(*bufs, out, w, h, mode);
    const std::function<void(size_t)> progress = [&job](size_t valid) { job.take(valid); };
    std::string name;
    for (long long n = 0;; n++) {
        set_frame_name(name, prefix, n);
        job.start();
        const read_result got = read_frame(name.c_str(), bufs->packed.data(), bufs->packed.size(), progress);
        if (got == read_result::cannot_open) {
            std::fprintf(stderr, "Cannot open input file <%s>\n", name.c_str());
            break;
        }
        if (got == read_result::cannot_read) {
            std::fprintf(stderr, "Cannot read input file <%s>\n", name.c_str());
            close(out);
            return -1;
        }
        if (!job.finish()) {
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
