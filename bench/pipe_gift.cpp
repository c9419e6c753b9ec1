// SPDX-License-Identifier: BSD-2-Clause
// What handing fresh pages to a pipe costs against copying into it: writes
// 100 frames' worth of 1920 x 1080 output (311,040,000 bytes) in 1 MiB
// pieces to the standard output, which should be a pipe into a reader.
//
//   pipe_gift [0|1] | cat >/dev/null
//
// 0 (the default): each piece is filled in one reused buffer and written
// with write(). 1: each piece is filled in freshly mapped pages, handed over
// with vmsplice(SPLICE_F_GIFT) and unmapped, so that no page the pipe holds
// is ever written again (the only way such pages are safe with a reader that
// passes them on with splice()). Prints the time taken on stderr.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const bool gift = argc > 1 && std::atoi(argv[1]) != 0;
    constexpr size_t piece = size_t{1} << 20, total = size_t{311040000};
    fcntl(1, F_SETPIPE_SZ, static_cast<int>(piece));
    void* reused = std::aligned_alloc(4096, piece);
    if (!reused) return 1;
    const auto start = std::chrono::steady_clock::now();
    for (size_t done = 0; done < total;) {
        const size_t n = total - done < piece ? total - done : piece;
        if (!gift) {
            std::memset(reused, static_cast<int>(done >> 20), n);
            for (size_t at = 0; at < n;) {
                const ssize_t r = write(1, static_cast<char*>(reused) + at, n - at);
                if (r <= 0) return 1;
                at += static_cast<size_t>(r);
            }
        } else {
            void* fresh = mmap(nullptr, piece, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (fresh == MAP_FAILED) return 1;
            std::memset(fresh, static_cast<int>(done >> 20), n);
            iovec v{fresh, n};
            while (v.iov_len > 0) {
                const ssize_t r = vmsplice(1, &v, 1, SPLICE_F_GIFT);
                if (r <= 0) return 1;
                v.iov_base = static_cast<char*>(v.iov_base) + r;
                v.iov_len -= static_cast<size_t>(r);
            }
            munmap(fresh, piece);
        }
        done += n;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "%s: %.3f s\n", gift ? "fresh pages, vmsplice(SPLICE_F_GIFT)" : "write() from one buffer",
                 took.count());
    std::free(reused);
}
