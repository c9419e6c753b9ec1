// SPDX-License-Identifier: BSD-2-Clause
#include "engine.h"

#include <csetjmp>
#include <cstdio>
#include <functional>
#include <new>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ahead.h"
#include "chroma.h"
#include "driver.h"
#include "frame.h"
#include "output.h"
#include "platform.h"

namespace chromdn {

namespace {

// True when a w x h picture can be converted.
bool picture_size_ok(int w, int h) { return w >= 0 && h >= 0 && int64_t{w} * h <= max_samples; }

// Sets `name` to the file name of frame n, reusing its storage.
void set_frame_name(std::string& name, const char* prefix, long long n) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%05lld", n);
    name.assign(prefix).append(digits).append(".zfr");
}

// Converts one frame while its file is read: each read step is unpacked
// (its luma straight into the output), and the library's driver filters the
// chroma rows it completes while the step is still in the cache, into the
// frame's 4:2:0 chroma planes. The rest of a short file (the previous
// frame's bytes) goes in steps of the same size.
class frame_job {
public:
    frame_job(frame_bufs& bufs, output_sink& sink, int w, int h, int mode)
        : b(bufs), out(sink), h(h), mode(mode), cw(static_cast<unsigned>(w) >> 1),
          chroma420{format_of(CHROMDN_I420),
                    {nullptr, b.cb420.data(), b.cr420.data()},
                    {0, static_cast<ptrdiff_t>(cw), static_cast<ptrdiff_t>(cw)}},
          rows_out(chroma420, h, mode, 255),
          driver(rows_out, {}, h, mode, 0, 0) {}

    // A frame whose packed bytes are at src (the buffer, or a mapped file).
    void start(const uint8_t* src) {
        packed = src;
        unpacked = 0;
        rows_in = 0;
        written = true;
        cb_pairs = {pair_room::aligned(b.cb_pairs.data()), cw, -1};
        cr_pairs = {pair_room::aligned(b.cr_pairs.data()), cw, -1};
        const auto ring_stride = static_cast<ptrdiff_t>(cw);
        driver = ring_driver<uint8_t>(
            rows_out, {b.cb422.data(), b.cr422.data(), ring_stride, ring_stride, b.ring, 0, cw, &cb_pairs, &cr_pairs},
            h, mode, 0, h / 2);
    }

    // The first `valid` packed bytes hold the frame.
    void take(size_t valid) {
        while (written && unpacked < valid) {
            const size_t end = valid - unpacked > read_step ? unpacked + read_step : valid;
            unpack_step(end, out.room());
            written = out.commit(end / 2 - unpacked / 2);
            unpacked = end;
            // Rows of cw samples: an odd width puts samples past row h-1.
            const size_t rows = end == b.packed.size() || cw == 0 ? h : end / 4 / cw;
            const int now = rows < static_cast<size_t>(h) ? static_cast<int>(rows) : h;
            driver.arrived(now - rows_in);
            rows_in = now;
        }
    }

    // False once a write failed.
    bool writing() const { return written; }

    // Puts the chroma planes after the luma; false when a write failed.
    bool finish() {
        const size_t n = b.cb420.size();
        return written && out.put(b.cb420.data(), n) && out.put(b.cr420.data(), n);
    }

private:
    // Packed bytes from `unpacked` to `end`: luma to `luma`, chroma into the
    // ring (or the whole planes), split where the ring wraps.
    void unpack_step(size_t end, uint8_t* luma) {
        const size_t ring_size = static_cast<size_t>(b.ring) * cw;
        for (size_t from = unpacked; from < end;) {
            const size_t at = ring_size ? from / 4 % ring_size : from / 4;
            const size_t to = ring_size && end - from > 4 * (ring_size - at) ? from + 4 * (ring_size - at) : end;
            unpack_part(packed + from, to - from, luma + (from - unpacked) / 2, b.cb422.data() + at,
                        b.cr422.data() + at);
            from = to;
        }
    }

    frame_bufs& b;
    output_sink& out;
    const uint8_t* packed = nullptr;
    const int h, mode;
    const size_t cw;
    size_t unpacked = 0;  // packed bytes of this frame done
    int rows_in = 0;      // chroma rows of this frame unpacked
    bool written = true;
    pair_room cb_pairs, cr_pairs;
    const plane_set chroma420;  // the frame's chroma planes, which the driver fills
    const row_sink<uint8_t> rows_out;
    ring_driver<uint8_t> driver;
};

struct file_id {
    uint64_t dev, ino;
    bool operator==(const file_id&) const = default;
};

// The frame of the sequence that is the existing regular file `outfile`,
// by stat alone, frame 0 up to the first that does not exist; "" if none.
std::string frame_that_is(const char* outfile, const char* prefix) {
    struct stat st;
    if (stat(outfile, &st) != 0 || !S_ISREG(st.st_mode)) return {};
    const file_id out{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    std::string name;
    for (long long n = 0;; n++) {
        set_frame_name(name, prefix, n);
        if (stat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
        if (file_id{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)} == out) return name;
    }
}

run_outcome convert_into(const run_request& req, int fd);

// Converts a frame from its mapping; false when the file was cut short
// under it (a SIGBUS on a page past its new end), with the frame not
// finished. Apart so that nothing the jump returns to was changed after
// sigsetjmp.
[[gnu::noinline]] bool convert_mapped(frame_job& job, const uint8_t* map, size_t len) {
    job.start(map);
    if (sigsetjmp(platform::bus_jump(), 0) != 0) {
        platform::unwatch_mapping();
        return false;
    }
    platform::watch_mapping(map, len);
    job.take(len);
    platform::unwatch_mapping();
    return true;
}

// Where the bytes of the frame before are, which the rest of a short frame
// takes. A frame read with read() left them in the buffer (zeros before the
// first). A frame converted from its mapping left them in its file only,
// kept open with the stamp it had all through its conversion: they are read
// from there again when a short frame needs them, and count only if the
// stamp is still the same after that read, so that they are the bytes that
// were converted. Otherwise they are lost.
struct previous_frame {
    bool in_buffer = true;
    int fd = -1;  // the file of a mapped frame, or -1
    file_stamp stamp{};

    // Puts bytes [from, len) of the frame before into packed; false when
    // they can no longer be known.
    bool fill(uint8_t* packed, size_t from, size_t len) const {
        if (in_buffer) return true;
        file_stamp now;
        return fd >= 0 && platform::read_all_at(fd, packed + from, len - from, from) && stamp_of(fd, now) &&
               now == stamp;
    }
    // The frame just converted, from its mapping (fd) or, with -1, read.
    void becomes(int file, const file_stamp& st) {
        let_go();
        in_buffer = file < 0, fd = file, stamp = st;
    }
    void let_go() {
        if (fd >= 0) close(fd);
        fd = -1;
        in_buffer = false;
    }
};

}  // namespace

run_outcome convert_sequence(const run_request& req) {
    const int w = req.w, h = req.h;
    if (!picture_size_ok(w, h)) return {run_end::bad_size, {}};
    if (std::string same = frame_that_is(req.outfile, req.prefix); !same.empty())
        return {run_end::output_is_input, same};

    // A standard descriptor that was closed at start holds a placeholder:
    // opening it by name would write the frames into nothing.
    const int std_fd = platform::std_fd_named(req.outfile);
    if (std_fd >= 0 && platform::std_fd_was_closed(std_fd)) return {run_end::output_unopenable, {}};
    int fd = open(req.outfile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // A socket cannot be opened again by name: write to the descriptor itself.
    if (fd < 0 && std_fd >= 0) fd = fcntl(std_fd, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return {run_end::output_unopenable, {}};
    // When the error stream is the output (> out 2>&1, or one pipe), a
    // message would land among the frames: the run then says nothing.
    const bool quiet = platform::same_stream(2, fd);
    run_outcome r = convert_into(req, fd);
    r.quiet = quiet;
    return r;
}

namespace {

// The run once its output is open as fd.
run_outcome convert_into(const run_request& req, int fd) {
    const int w = req.w, h = req.h;
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const file_id out_id{regular ? static_cast<uint64_t>(st.st_dev) : 0, regular ? static_cast<uint64_t>(st.st_ino) : 0};

    const frame_sizes sizes = sizes_of(w, h);
    std::optional<frame_bufs> bufs;
    std::optional<output_sink> out;
    const uint64_t frame_out = sizes.luma + 2 * sizes.chroma420;
    try {
        bufs.emplace(w, h);
        out.emplace(fd, frame_out, read_step / 2);
    } catch (const std::bad_alloc&) {
        close(fd);
        return {run_end::no_memory, {}};
    }

    frame_job job(*bufs, *out, w, h, mode_of_switch(req.mode));
    const std::function<void(size_t)> progress = [&job](size_t valid) { job.take(valid); };
    const size_t frame_bytes = sizes.packed;
    previous_frame previous;
    const std::function<bool(size_t)> rest = [&](size_t got) {
        return previous.fill(bufs->packed.data(), got, frame_bytes);
    };
    // The next frame, opened early; when it is a whole regular file, the
    // mapper maps it meanwhile (else the system is asked to read it in).
    frame_file ahead{frame_file::missing, -1, 0, 0, false, {}};
    map_ahead mapper;
    const bool use_mapper = map_ahead::worth_it(frame_bytes);
    bool ahead_mapping = false;  // the mapper is mapping `ahead`
    const uint8_t* map = nullptr;  // this frame's mapping
    const uint8_t* done_with = nullptr;  // the mapping of the frame before, to be unmapped
    auto fail = [&](run_end end, std::string which) {
        platform::unmap_input(map, frame_bytes);
        platform::unmap_input(done_with, frame_bytes);
        previous.let_go();
        if (ahead_mapping) mapper.drop();
        if (ahead.state == frame_file::ok) close(ahead.fd);
        out->abandon();
        return run_outcome{end, std::move(which)};
    };
    std::string name, next, after;
    for (long long n = 0;; n++) {
        set_frame_name(name, req.prefix, n);
        frame_file f = ahead.state == frame_file::ok ? ahead : open_frame(name.c_str());
        map = ahead_mapping ? mapper.take() : nullptr;
        ahead.state = frame_file::missing;
        ahead_mapping = false;
        if (f.state == frame_file::missing) {
            platform::unmap_input(done_with, frame_bytes);
            previous.let_go();
            return out->finish() ? run_outcome{run_end::done, name} : run_outcome{run_end::cannot_write, {}};
        }
        if (f.state == frame_file::failed) return fail(run_end::cannot_read, name);
        if (regular && file_id{f.dev, f.ino} == out_id) {  // an output named as a later frame
            close(f.fd);
            return fail(run_end::output_is_input, name);
        }
        // Its stamp now, whatever it was when it was opened ahead: a file
        // cut since is read, and a mapping's bytes are held against it.
        if (f.regular && !stamp_of(f.fd, f.stamp)) f.regular = false;
        // The next frame is opened now (a regular file only: opening a
        // FIFO would disturb its writer), and read in while this one is
        // converted.
        set_frame_name(next, req.prefix, n + 1);
        struct stat next_st;
        if (stat(next.c_str(), &next_st) == 0 && S_ISREG(next_st.st_mode)) {
            // Kept only when it is still a regular file; anything else is
            // opened again, and judged, at its turn.
            const frame_file opened = open_frame(next.c_str());
            if (opened.state == frame_file::ok && opened.regular) ahead = opened;
            else if (opened.state == frame_file::ok) close(opened.fd);
        }
        const bool next_whole = ahead.state == frame_file::ok && ahead.stamp.size >= frame_bytes;
        // A whole regular file is converted from its mapping when the next
        // frame looks whole too. Anything else (short, empty, not a regular
        // file, not mappable), and a frame whose bytes a short frame after
        // it may need, is read into the buffer over the previous frame's
        // bytes, where its own then stay as they were converted.
        if (!(f.regular && f.stamp.size >= frame_bytes && next_whole)) {
            platform::unmap_input(map, frame_bytes);
            map = nullptr;
        } else if (!map) {
            map = platform::map_input(f.fd, frame_bytes);
        }
        // The mapper maps the next frame meanwhile, unmapping what is done
        // with on its way.
        if (ahead.state == frame_file::ok) {
            if (use_mapper) set_frame_name(after, req.prefix, n + 2);
            ahead_mapping = use_mapper && next_whole && mapper.start(ahead.fd, frame_bytes, done_with, next, after);
            if (ahead_mapping) done_with = nullptr;
            else platform::will_need(ahead.fd, frame_bytes);
        }
        platform::unmap_input(done_with, frame_bytes);
        done_with = nullptr;
        if (!out->begin_frame(frame_out)) {
            close(f.fd);
            return fail(run_end::cannot_write, {});
        }
        if (map) {
            // The bytes converted are the file's only if it was the same
            // all through: a file cut under its mapping faults (SIGBUS), or,
            // cut inside a page, reads zeros past its end without a fault;
            // either way it is converted again below, as read() finds it.
            const bool converted = convert_mapped(job, map, frame_bytes);
            file_stamp now;
            if (converted && stamp_of(f.fd, now) && now == f.stamp) {
                previous.becomes(f.fd, f.stamp);
                done_with = map;  // unmapped by the mapper on its next job
                map = nullptr;
                if (!job.finish() || !out->end_frame()) return fail(run_end::cannot_write, {});
                continue;
            }
            platform::unmap_input(map, frame_bytes);
            map = nullptr;
            if (!job.writing() || !out->restart_frame()) {
                close(f.fd);
                return fail(run_end::cannot_write, {});
            }
        }
        job.start(bufs->packed.data());
        const read_result got =
            read_open_frame(f.fd, bufs->packed.data(), bufs->packed.size(), progress, rest, f.regular);
        previous.becomes(-1, {});
        if (got != read_result::ok) return fail(run_end::cannot_read, name);
        if (!job.finish() || !out->end_frame()) return fail(run_end::cannot_write, {});
    }
}

}  // namespace

}  // namespace chromdn
