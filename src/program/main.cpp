// SPDX-License-Identifier: BSD-2-Clause
#include "main.h"

#include <cstdint>
#include <cstdio>

#include "engine.h"
#include "frame.h"
#include "platform.h"

namespace chromdn {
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

}  // namespace

int run_program(int argc, char** argv) {
    // With a standard stream closed, the output would be opened as it and
    // receive the messages.
    if (!platform::ensure_std_fds()) return -1;
    if (argc != 6) {
        std::fputs("usage: chromdn <horz> <vert> <prefix> <outfile> <interlace>\n", stderr);
        return -1;
    }
    const run_request req{parse_int(argv[1]), parse_int(argv[2]), parse_int(argv[5]), argv[3], argv[4]};
    const run_outcome r = convert_sequence(req);
    if (r.quiet) return r.end == run_end::done ? 0 : -1;  // the error stream is the output
    const char* name = r.name.c_str();
    switch (r.end) {
    case run_end::done:
        std::fprintf(stderr, "Cannot open input file <%s>\n", name);
        return 0;
    case run_end::bad_size:
        std::fprintf(stderr,
                     "Unsupported picture size <%d x %d>: width and height must be 0 or more, "
                     "width times height at most %lld\n",
                     req.w, req.h, static_cast<long long>(max_samples));
        break;
    case run_end::output_unopenable:
        std::fprintf(stderr, "Cannot open output file <%s>\n", req.outfile);
        break;
    case run_end::output_is_input:
        std::fprintf(stderr, "Output file <%s> is also input file <%s>\n", req.outfile, name);
        break;
    case run_end::no_memory:
        std::fputs("malloc failed\n", stderr);
        break;
    case run_end::cannot_read:
        std::fprintf(stderr, "Cannot read input file <%s>\n", name);
        break;
    case run_end::cannot_write:
        std::fprintf(stderr, "Cannot write output file <%s>\n", req.outfile);
        break;
    }
    return -1;
}

}  // namespace chromdn

#ifndef CHROMDN_NO_MAIN
int main(int argc, char** argv) { return chromdn::run_program(argc, argv); }
#endif
