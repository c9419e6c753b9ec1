// SPDX-License-Identifier: BSD-2-Clause
#include "frame.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "chroma.h"
#include "platform.h"

namespace chromdn {


frame_sizes sizes_of(int w, int h) {
    const size_t samples = static_cast<size_t>(w) * static_cast<size_t>(h);
    // Halves round down, so an odd last column or row has no 4:2:0 sample. For 3 x 3: 9 samples,
    // 18 packed bytes, Cb at bytes 0, 4, 8, 12, 16 (5), Cr at 2, 6, 10, 14 (4), and 1 sample in
    // each decimated plane.
    const size_t cw = static_cast<unsigned>(w) >> 1, ch = static_cast<unsigned>(h) >> 1;
    return {2 * samples, samples, (samples + 1) / 2, samples / 2, cw * ch};
}

frame_bufs::frame_bufs(int w, int h) {
    const frame_sizes s = sizes_of(w, h);
    packed.resize(s.packed);
    size_t chroma = s.cb422;
    // A width of 0 or 1 gives no chroma columns to divide by, so the whole plane is kept.
    if (const size_t cw = static_cast<unsigned>(w) >> 1; cw > 0) {
        // A step adds up to read_step/4 samples, a row more when it ends
        // mid-row; below them the ring keeps the rows the filters still
        // read (a filter ring's worth); an odd width puts samples past row
        // h-1, which come in the last step.
        const size_t rows = (s.cb422 + cw - 1) / cw;
        // At width 1920, cw is 960 and a step adds 65536 / 960 = 68 rows, plus one, so 64 rows are
        // never enough there. The last term cannot wrap: cb422 is at least cw * h, so rows is at
        // least h.
        const size_t kept = read_step / 4 / cw + 1 + chroma_ring_rows_max + (rows - static_cast<size_t>(h));
        size_t ring_rows = 64;
        while (ring_rows < kept) ring_rows *= 2;
        if (ring_rows < rows) {
            ring = static_cast<int>(ring_rows);
            chroma = ring_rows * cw;
        }
    }
    cb422.resize(chroma);
    // Without a ring, Cr is one sample shorter than Cb when w * h is odd.
    cr422.resize(chroma < s.cr422 ? chroma : s.cr422);
    cb420.resize(s.chroma420);
    cr420.resize(s.chroma420);
    cb_pairs.resize(pair_room::bytes(static_cast<unsigned>(w) >> 1) + 63);  // pair_room::aligned
    cr_pairs.resize(cb_pairs.size());
}

namespace {
file_stamp stamp_from(const struct stat& st) {
    return {st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0, st.st_ctim.tv_sec, st.st_ctim.tv_nsec,
            st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}
}  // namespace

bool stamp_of(int fd, file_stamp& stamp) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    stamp = stamp_from(st);
    return true;
}

frame_file open_frame(const char* name) {
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {errno == ENOENT || errno == ENOTDIR || errno == EISDIR ? frame_file::missing : frame_file::failed,
                -1, 0, 0, false, {}};
    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    // A read-only open of a folder can succeed, so the errno test above does not catch it.
    if (!known || S_ISDIR(st.st_mode)) {
        close(fd);
        return {known ? frame_file::missing : frame_file::failed, -1, 0, 0, false, {}};
    }
    return {frame_file::ok, fd, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            S_ISREG(st.st_mode), stamp_from(st)};
}

read_result read_frame(const char* name, uint8_t* packed, size_t n,
                       const std::function<void(size_t valid)>& progress) {
    const frame_file f = open_frame(name);
    // The descriptor passes to read_open_frame, which closes it on every path.
    return f.state == frame_file::ok ? read_open_frame(f.fd, packed, n, progress) : read_result::cannot_open;
}

read_result read_open_frame(int fd, uint8_t* packed, size_t n, const std::function<void(size_t valid)>& progress,
                            const std::function<bool(size_t got)>& rest, bool unchanged) {
    file_stamp before{}, after{};
    if (unchanged && !stamp_of(fd, before)) {
        close(fd);
        return read_result::cannot_read;
    }
    size_t got = 0;
    bool more = true;
    while (got < n && more) {
        // With n = 600000 the steps end at 262144, 524288 and 600000. A read may return less than
        // asked, so the inner loop fills the step before progress runs, which keeps `valid` a
        // multiple of 4.
        const size_t step_end = n - got > read_step ? got + read_step : n;
        while (got < step_end) {
            const long r = platform::read_some(fd, packed + got, step_end - got);
            if (r < 0) {
                close(fd);
                return read_result::cannot_read;
            }
            if (r == 0) {
                more = false;  // a short file: the rest of packed is the frame's too
                break;
            }
            got += static_cast<size_t>(r);
        }
        // This must come before progress(n), which hands the tail over as frame data. A file of
        // exactly n bytes ends the loop without reaching here.
        if (!more && rest && !rest(got)) {
            close(fd);
            return read_result::cannot_read;
        }
        if (progress) progress(more ? got : n);
    }
    // The second stamp needs fd still open. Progress has already seen the whole frame by now, so a
    // caller must be ready to drop its results on cannot_read.
    const bool same = !unchanged || (stamp_of(fd, after) && after == before);
    close(fd);
    return same ? read_result::ok : read_result::cannot_read;
}

void unpack_frame(const uint8_t* packed, int w, int h, uint8_t* luma, uint8_t* cb, uint8_t* cr) {
    unpack_part(packed, sizes_of(w, h).packed, luma, cb, cr);
}

bool write_bytes(int fd, const uint8_t* data, size_t n) { return platform::write_all(fd, data, n) == n; }

bool write_chroma(int fd, int w, int h, const uint8_t* cb, const uint8_t* cr) {
    const size_t n = sizes_of(w, h).chroma420;
    // A failed Cb write skips Cr.
    return write_bytes(fd, cb, n) && write_bytes(fd, cr, n);
}

}  // namespace chromdn
