// SPDX-License-Identifier: BSD-2-Clause
// Runs that fail or are stopped part way leave exactly the frames before
// the failure, whole; and the same stream comes out through every kind of
// output, with or without the system calls that speed it up.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/ioctl.h>
#include <sys/stat.h>

#include "model.h"
#include "run.h"

namespace {

using e2e::bytes;

// A sequence of frames (720 x 576 unless said) in a fresh folder, and what
// the model makes of it.
struct sequence {
    int w = 720, h = 576;
    e2e::temp_dir dir;
    std::vector<bytes> files;  // per frame, as written
    std::vector<bytes> want;   // per frame
    explicit sequence(int frames, int mode = 0, int width = 720, int height = 576) : w(width), h(height) {
        for (int n = 0; n < frames; n++) {
            files.push_back(e2e::random_bytes(2 * static_cast<size_t>(w) * h, 700 + n));
            e2e::write_file(dir / e2e::frame_name("f", n), files.back());
            want.push_back(model::convert(files.back().data(), w, h, mode));
        }
    }
    size_t frame_bytes() const { return 2 * static_cast<size_t>(w) * h; }
    bytes first(size_t k) const {
        bytes all;
        for (size_t n = 0; n < k; n++) all.insert(all.end(), want[n].begin(), want[n].end());
        return all;
    }
    std::vector<std::string> args(const std::string& out = "out.yuv", int mode = 0) const {
        return {std::to_string(w), std::to_string(h), "f", out, std::to_string(mode)};
    }
    e2e::outcome run(const e2e::options& opt = {}, const std::string& out = "out.yuv", int mode = 0) const {
        return e2e::run(CHROMDN_BIN, args(out, mode), dir.path.string(), opt);
    }
};

// The first `keep` bytes of `file`, the rest from `before`: a short frame
// file as the program takes it.
bytes over(const bytes& before, const bytes& file, size_t keep) {
    bytes packed = before;
    std::copy(file.begin(), file.begin() + static_cast<ptrdiff_t>(keep), packed.begin());
    return packed;
}

bytes converted(const std::vector<bytes>& packed, int w, int h, int mode) {
    bytes all;
    for (const bytes& p : packed) {
        const bytes c = model::convert(p.data(), w, h, mode);
        all.insert(all.end(), c.begin(), c.end());
    }
    return all;
}

// A frame whose n-th read fails (the frame is read 256 KiB at a time, so
// read 2 and 4 fail part way through it, read 1 before any of it).
TEST(WholeFrames, ReadErrorInAFrame) {
    const sequence seq(4);
    for (const int nth : {1, 2, 4}) {
        SCOPED_TRACE("read " + std::to_string(nth));
        const e2e::outcome r = seq.run({.env = e2e::shim({{"SHIM_FILE", "f00002.zfr"}, {"SHIM_READ_FAIL", std::to_string(nth)}})});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "Cannot read input file <f00002.zfr>\n");
        EXPECT_TRUE(e2e::read_file(seq.dir / "out.yuv") == seq.first(2));
    }
    // Into a pipe or a socket, which cannot be cut back, no byte of the
    // frame being read may have gone out.
    for (const bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "into a socket" : "into a pipe");
        const e2e::outcome r = seq.run({.stdout_pipe = true, .stdout_socket = socket,
                                        .env = e2e::shim({{"SHIM_FILE", "f00002.zfr"}, {"SHIM_READ_FAIL", "2"}})},
                                       "/dev/stdout");
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "Cannot read input file <f00002.zfr>\n");
        EXPECT_TRUE(r.out == seq.first(2)) << r.out.size() << " bytes";
    }
}

// Whether the system grants a read lease on the file at `path` (a file
// system with leases, and leases on): the program then holds one on each
// frame file for its turn.
bool leases_work(const std::string& path) {
#if defined(CHROMDN_PORTABLE_IO) || !defined(F_SETLEASE)
    (void)path;
    return false;
#else
    const int fd = open(path.c_str(), O_RDONLY);
    const bool granted = fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    if (fd >= 0) close(fd);
    return granted;
#endif
}

// Another process that writes to a frame file, or cuts it, while the frame
// is read (a byte of it changed after its n-th read of 256 KiB, or after
// the last) or converted from its mapping (one CPU: mapped at its turn):
// - where the program holds a read lease on the file, the writer is kept
//   out until the frame is done (here its open(O_NONBLOCK) fails, breaking
//   the lease), and the run goes on with the frame as it was: the break's
//   signal neither ends the run nor spoils the frame; a lease refused for
//   a while (another writer still has the file open) is asked for again;
// - where no lease can be had, a change while the frame is read is a read
//   error, since the program can no longer know which of its versions it
//   read (the frames before it stay, whole), and a cut under the mapping
//   gives the short file the frame became (FileCutWhileMappedIsAShortFile).
TEST(WholeFrames, WriterWhileAFrameIsRead) {
    const sequence seq(4);
    const bytes half_cut = converted({seq.files[0], seq.files[1], over(seq.files[1], seq.files[2], seq.frame_bytes() / 2),
                                      seq.files[3]}, seq.w, seq.h, 0);
    struct writer_case {
        std::string what;
        std::vector<std::pair<std::string, std::string>> shim;
        bool one_cpu;
    };
    std::vector<writer_case> cases;
    for (const int nth : {1, 3, 4})
        cases.push_back({"changed after read " + std::to_string(nth), {{"SHIM_CHANGE_ON_READ", std::to_string(nth)}}, false});
#ifndef CHROMDN_PORTABLE_IO  // which maps no frame
    cases.push_back({"cut when mapped", {{"SHIM_SHRINK_ON_MAP", "1"}}, true});
#endif
    // The lease granted; refused; refused as while another process has the
    // file open for writing, three times (the program waits and asks again)
    // or past the program's wait (it goes on without).
    struct lease_case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> shim;
        bool held;
    };
    const lease_case lease_cases[] = {{"under a lease", {}, true},
                                      {"leases refused", {{"SHIM_NO_LEASE", "1"}}, false},
                                      {"lease busy 3 times", {{"SHIM_LEASE_BUSY", "3"}}, true},
                                      {"lease busy throughout", {{"SHIM_LEASE_BUSY", "1000000"}}, false}};
    const bool leases = leases_work(seq.dir / "f00002.zfr");
    for (const writer_case& c : cases) {
        for (const lease_case& l : lease_cases) {
            SCOPED_TRACE(c.what + ", " + (leases ? l.what : "no leases here"));
            auto env = c.shim;
            env.push_back({"SHIM_FILE", "f00002.zfr"});
            env.insert(env.end(), l.shim.begin(), l.shim.end());
            e2e::write_file(seq.dir / "f00002.zfr", seq.files[2]);  // as it was
            const e2e::outcome r = seq.run({.env = e2e::shim(env), .one_cpu = c.one_cpu});
            const bytes out = e2e::read_file(seq.dir / "out.yuv");
            if (leases && l.held) {
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.err, "Cannot open input file <f00004.zfr>\n");
                EXPECT_TRUE(out == seq.first(4)) << out.size() << " bytes";
                EXPECT_TRUE(e2e::read_file(seq.dir / "f00002.zfr") == seq.files[2]) << "the writer got in";
            } else if (c.one_cpu) {
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.err, "Cannot open input file <f00004.zfr>\n");
                EXPECT_TRUE(out == half_cut) << out.size() << " bytes";
            } else {
                EXPECT_EQ(r.status, 255);
                EXPECT_EQ(r.err, "Cannot read input file <f00002.zfr>\n");
                EXPECT_TRUE(out == seq.first(2)) << out.size() << " bytes";
            }
        }
    }
}

// A file-size limit (ulimit -f 1000) in the middle of frame 1 is a full
// disk: the write fails (the limit's SIGXFSZ does not kill the run with a
// partial frame), whether the frame's range is reserved first or not.
TEST(WholeFrames, FileSizeLimitInAFrame) {
    const sequence seq(4);
    for (const char* refuse : {"0", "1"}) {
        SCOPED_TRACE(std::string("platform calls refused: ") + refuse);
        const e2e::outcome r = seq.run({.file_limit = 1000 * 1024, .env = e2e::shim({{"SHIM_REFUSE", refuse}})});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "Cannot write output file <out.yuv>\n");
        EXPECT_TRUE(e2e::read_file(seq.dir / "out.yuv") == seq.first(1));
    }
}

// Small frames gathered many to one write: a disk that fills in the middle
// of such a write, or a signal while frames wait in it, leaves exactly the
// frames whole in the file, none of those that never reached it.
TEST(WholeFrames, DiskFullInAWriteOfManySmallFrames) {
    e2e::temp_dir dir;
    constexpr int w = 16, h = 6, frames = 150;
    e2e::bytes want;
    for (int n = 0; n < frames; n++) {
        const e2e::bytes b = e2e::random_bytes(2 * w * h, 900 + n);
        e2e::write_file(dir / e2e::frame_name("f", n), b);
        const e2e::bytes c = model::convert(b.data(), w, h, 0);
        want.insert(want.end(), c.begin(), c.end());
    }
    const size_t frame = want.size() / frames;
    for (const size_t space : {frame * 40 + frame / 3, frame * 64, frame * 100 + 1}) {
        SCOPED_TRACE(std::to_string(space) + " bytes of room");
        const e2e::outcome r = e2e::run(CHROMDN_BIN, {"16", "6", "f", "out.yuv", "0"}, dir.path.string(),
                                        {.env = e2e::shim({{"SHIM_FILE", "out.yuv"}, {"SHIM_SPACE", std::to_string(space)},
                                                           {"SHIM_REFUSE", "1"}})});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "Cannot write output file <out.yuv>\n");
        const e2e::bytes out = e2e::read_file(dir / "out.yuv");
        EXPECT_EQ(out.size(), space / frame * frame);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), want.begin()));
    }
}

// When the error stream is the output itself (> all.yuv 2>&1 with the
// output /dev/stdout or /dev/stderr, or one pipe for both), the run writes
// no message, which would land among the frames; its status still tells.
TEST(WholeFrames, ErrorStreamThatIsTheOutputGetsNoMessage) {
    const sequence seq(3);
    const std::string all = seq.dir / "all.yuv";
    for (const char* out : {"/dev/stdout", "/dev/stderr"}) {
        SCOPED_TRACE(out);
        const e2e::outcome r = seq.run({.out_path = all, .err_is_out = true}, out);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(e2e::read_file(all) == seq.first(3)) << e2e::read_file(all).size() << " bytes";
    }
    const e2e::outcome piped = seq.run({.stdout_pipe = true, .err_is_out = true}, "/dev/stdout");
    EXPECT_EQ(piped.status, 0);
    EXPECT_TRUE(piped.out == seq.first(3)) << "one pipe: " << piped.out.size() << " bytes";
    const e2e::outcome failed = seq.run(
        {.out_path = all, .err_is_out = true, .env = e2e::shim({{"SHIM_FILE", "f00001.zfr"}, {"SHIM_READ_FAIL", "2"}})},
        "/dev/stdout");
    EXPECT_EQ(failed.status, 255);
    EXPECT_TRUE(e2e::read_file(all) == seq.first(1)) << "a failed run: " << e2e::read_file(all).size() << " bytes";
}

// The disk fills in the middle of frame 2: found when its range is
// reserved, or, where reserving is refused, by the write that fails.
TEST(WholeFrames, DiskFullInAFrame) {
    const sequence seq(4);
    const size_t frame = seq.want[0].size();
    for (const char* refuse : {"0", "1"}) {
        SCOPED_TRACE(std::string("platform calls refused: ") + refuse);
        const e2e::outcome r = seq.run({.env = e2e::shim({{"SHIM_FILE", "out.yuv"},
                                                          {"SHIM_SPACE", std::to_string(2 * frame + frame / 2)},
                                                          {"SHIM_REFUSE", refuse}})});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "Cannot write output file <out.yuv>\n");
        EXPECT_TRUE(e2e::read_file(seq.dir / "out.yuv") == seq.first(2));
    }
}

// A frame file cut by another process right after the program mapped it,
// to half its size (touching the lost pages faults) or by 440 bytes (its
// last page stays, reading zeros past the new end): the frame is what
// read() finds at its turn, a short file whose rest is the frame before's,
// kept in the buffer after a short frame, or read again from the file of a
// mapped one. So too when the run may use one CPU only, and frames are
// mapped by the converting thread at their turn instead of ahead by the
// mapping thread; into a file, a pipe and a socket.
TEST(WholeFrames, FileCutWhileMappedIsAShortFile) {
#ifdef CHROMDN_PORTABLE_IO
    GTEST_SKIP() << "built with plain POSIX I/O only: no frame is mapped";
#endif
    struct cut_case {
        const char* what;
        int w, h;
        size_t by;          // bytes cut off frame 2 (0: half of it)
        bool short_before;  // frame 1 a third of a frame, so read into the buffer
    };
    const cut_case cases[] = {
        {"cut to half", 720, 576, 0, false},
        {"cut by 440 bytes", 720, 576, 440, false},
        {"cut to half, after a short frame", 720, 576, 0, true},
        {"cut by 440 bytes, after a short frame", 720, 576, 440, true},
        // three quarters of a frame's luma are more than the 1 MiB gathered
        // for a write: what of it went into the file is taken back
        {"cut by a quarter, 1920 x 1080", 1920, 1080, 1920 * 1080 / 2, false},
    };
    for (const cut_case& c : cases) {
        for (const int mode : {0, 1}) {
            sequence seq(4, mode, c.w, c.h);
            const size_t n = seq.frame_bytes(), keep = c.by ? n - c.by : n / 2;
            const bytes& file1 = seq.files[1];
            if (c.short_before) e2e::write_file(seq.dir / "f00001.zfr", bytes(file1.begin(), file1.begin() + n / 3));
            const bytes one = c.short_before ? over(seq.files[0], file1, n / 3) : file1;
            const bytes want =
                converted({seq.files[0], one, over(one, seq.files[2], keep), seq.files[3]}, seq.w, seq.h, mode);
            // Where no lease keeps the cut out (WriterWhileAFrameIsRead).
            const auto shrink = e2e::shim({{"SHIM_FILE", "f00002.zfr"}, {"SHIM_SHRINK_ON_MAP", "1"},
                                           {"SHIM_SHRINK_BY", std::to_string(c.by)}, {"SHIM_NO_LEASE", "1"}});
            for (const bool one_cpu : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + (mode ? ", field mode" : ", frame mode") +
                             (one_cpu ? ", one CPU" : ""));
                e2e::write_file(seq.dir / "f00002.zfr", seq.files[2]);  // whole again
                const e2e::outcome r = seq.run({.env = shrink, .one_cpu = one_cpu}, "out.yuv", mode);
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.err, "Cannot open input file <f00004.zfr>\n");
                EXPECT_TRUE(e2e::read_file(seq.dir / "out.yuv") == want);
            }
            for (const bool socket : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + (socket ? ", into a socket" : ", into a pipe"));
                e2e::write_file(seq.dir / "f00002.zfr", seq.files[2]);
                const e2e::outcome r =
                    seq.run({.stdout_pipe = true, .stdout_socket = socket, .env = shrink}, "/dev/stdout", mode);
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.err, "Cannot open input file <f00004.zfr>\n");
                EXPECT_TRUE(r.out == want) << r.out.size() << " bytes";
            }
        }
    }
}

// Starts the program on seq (with `args`, the sequence's own by default)
// with frame `n` a FIFO that nobody has written yet, so that the run waits
// there; returns once the program has the FIFO open, with its pid, the
// FIFO's writing end (-1 if it never opened it; writes to it block) and
// the reading end of the program's standard error. Unless `opened`, it
// returns once the program waits in open() for a writer instead, leaving
// the FIFO to be opened with open_writer().
struct waiting_run {
    pid_t pid = -1;
    int writer = -1, err = -1;
    std::string fifo;

    void open_writer() { writer = open(fifo.c_str(), O_WRONLY); }

    // Closes the FIFO (if still open) and waits for the end of the run:
    // its status as the shell sees it and its messages.
    e2e::outcome finish() {
        if (writer >= 0) close(writer);
        writer = -1;
        std::string text;
        char buf[4096];
        for (ssize_t got; err >= 0 && (got = read(err, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(got));
        if (err >= 0) close(err);
        err = -1;
        int st = 0;
        waitpid(pid, &st, 0);
        return {WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), text};
    }
};

waiting_run start_waiting(const sequence& seq, int n, std::vector<std::string> args = {}, int ignored_signal = 0,
                          bool opened = true) {
    if (args.empty()) args = seq.args();
    waiting_run run;
    run.fifo = seq.dir / e2e::frame_name("f", n);
    unlink(run.fifo.c_str());
    int err[2];
    if (mkfifo(run.fifo.c_str(), 0644) != 0 || pipe(err) != 0) return run;
    run.pid = fork();
    if (run.pid == 0) {
        if (chdir(seq.dir.path.c_str()) != 0) _exit(120);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(null, 1), dup2(err[1], 2);
        close(err[0]);
        if (ignored_signal) std::signal(ignored_signal, SIG_IGN);
        e2e::exec_program(CHROMDN_BIN, args);
    }
    close(err[1]);
    run.err = err[0];
    if (!opened) {  // opening it for writing would let the program go on
#ifdef __linux__
        const std::string wchan = "/proc/" + std::to_string(run.pid) + "/wchan";
        for (int i = 0; i < 5000; i++) {
            std::string in;
            std::getline(std::ifstream(wchan), in);
            if (in == "wait_for_partner" || in == "fifo_open") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
#else
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
#endif
        return run;
    }
    // Opening the FIFO for writing succeeds once the program has it open.
    for (int i = 0; i < 20000 && run.writer < 0; i++) {
        run.writer = open(run.fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (run.writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (run.writer >= 0) fcntl(run.writer, F_SETFL, fcntl(run.writer, F_GETFL) & ~O_NONBLOCK);
    return run;
}

// Waits (up to 5 s) until process `pid` has the file `path` open, and with
// `mapped` mapped too, as /proc tells; elsewhere, a while.
void wait_until_held(pid_t pid, const std::string& path, bool mapped) {
#ifdef __linux__
    const std::string proc = "/proc/" + std::to_string(pid);
    const auto held = [&] {
        std::error_code ec;
        bool open = false;
        for (const auto& e : std::filesystem::directory_iterator(proc + "/fd", ec))
            open = open || std::filesystem::read_symlink(e.path(), ec) == path;
        if (!open || !mapped) return open;
        std::ifstream maps(proc + "/maps");
        for (std::string line; std::getline(maps, line);)
            if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) return true;
        return false;
    };
    for (int i = 0; i < 5000 && !held(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
#else
    (void)pid, (void)path, (void)mapped;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
#endif
}

// Frame files changed by another process while the run waits at a FIFO
// frame. What the run gives is what reading each file with read() at its
// turn gives, the frames before the FIFO as they were, the FIFO's bytes,
// and the frames after it as changed: a frame whose next one is not a whole
// regular file (here the FIFO) is read into the buffer, so that a short
// frame after it takes the bytes that were converted, whatever its file
// then holds (cut to nothing: no SIGBUS; zeros written over it in place);
// a frame cut after it was opened and mapped ahead, before its turn, is a
// short file, its rest the frame before's (not a zero tail, nor a read
// error). Below and above the size from which the mapping thread maps
// ahead (512 KiB), both modes.
TEST(WholeFrames, FramesChangedWhileTheRunWaits) {
    enum class change { cut_to_nothing, zeros_over_it, cut_by_440, cut_to_half };
    struct change_case {
        const char* what;
        int frames;         // frame files, all whole at first
        int fifo;           // the frame that is a FIFO
        size_t fifo_bytes;  // written into it once the change is made (0: a whole frame)
        int changed;        // the frame whose file changes
        change how;
    };
    // The change comes while the program waits to open the FIFO (after the
    // frames before it), or, for a frame after the FIFO, once the program
    // has opened it (and mapped it ahead) and waits for the FIFO's bytes.
    const change_case cases[] = {
        {"frame 0 cut to nothing once converted, frame 1 a short FIFO", 2, 1, 4, 0, change::cut_to_nothing},
        {"frame 0 overwritten in place with zeros once converted, frame 1 a short FIFO", 2, 1, 4, 0,
         change::zeros_over_it},
        {"frame 1 cut inside its last page before its turn, frame 0 a FIFO", 2, 0, 0, 1, change::cut_by_440},
        {"the same with a whole frame after it", 3, 0, 0, 1, change::cut_by_440},
        {"frame 1 cut to half before its turn, a whole frame after it", 3, 0, 0, 1, change::cut_to_half},
    };
    struct picture {
        int w, h;
    };
    const bool ahead_thread = std::thread::hardware_concurrency() > 1;
    for (const change_case& c : cases) {
        for (const picture p : {picture{352, 288}, picture{720, 576}}) {
            for (const int mode : {0, 1}) {
                SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(p.w) + " x " + std::to_string(p.h) +
                             (mode ? ", field mode" : ", frame mode"));
                sequence seq(c.frames, mode, p.w, p.h);
                const size_t n = seq.frame_bytes();
                std::vector<bytes> turn = seq.files;  // each file as the run finds it at its turn
                turn[c.fifo] = c.fifo_bytes ? e2e::random_bytes(c.fifo_bytes, 5) : e2e::random_bytes(n, 6);
                const std::string changed = seq.dir / e2e::frame_name("f", c.changed);
                const bool after_fifo = c.changed > c.fifo;
                waiting_run run = start_waiting(seq, c.fifo, seq.args("out.yuv", mode), 0, after_fifo);
                if (after_fifo) {  // opened (and mapped) ahead, as the run waits for the FIFO's bytes
                    ASSERT_GE(run.writer, 0) << "the program never opened the FIFO";
                    wait_until_held(run.pid, changed, ahead_thread && n >= 512 * 1024);
                    turn[c.changed].resize(c.how == change::cut_by_440 ? n - 440 : n / 2);
                }
                const int file = open(changed.c_str(), O_WRONLY);
                ASSERT_GE(file, 0);
                switch (c.how) {
                case change::cut_to_nothing: ASSERT_EQ(ftruncate(file, 0), 0); break;
                case change::zeros_over_it:
                    ASSERT_EQ(write(file, bytes(n, 0).data(), n), static_cast<ssize_t>(n));
                    break;
                case change::cut_by_440: ASSERT_EQ(ftruncate(file, static_cast<off_t>(n - 440)), 0); break;
                case change::cut_to_half: ASSERT_EQ(ftruncate(file, static_cast<off_t>(n / 2)), 0); break;
                }
                close(file);
                if (!after_fifo) run.open_writer();
                ASSERT_GE(run.writer, 0) << "the program never opened the FIFO";
                const bytes& fed = turn[c.fifo];
                ASSERT_EQ(write(run.writer, fed.data(), fed.size()), static_cast<ssize_t>(fed.size()));
                const e2e::outcome r = run.finish();

                std::vector<bytes> packed;
                bytes before(n, 0);
                for (const bytes& file : turn) packed.push_back(before = over(before, file, std::min(file.size(), n)));
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.err, "Cannot open input file <" + e2e::frame_name("f", c.frames) + ">\n");
                const bytes out = e2e::read_file(seq.dir / "out.yuv");
                EXPECT_TRUE(out == converted(packed, p.w, p.h, mode)) << out.size() << " bytes";
            }
        }
    }
}

#ifdef __linux__
// A frame converted from its mapping leaves its bytes in its file only; a
// short frame after it takes its rest from there, read again, and only if
// that file shows no change since (its size and change time), so that the
// rest is the bytes that were converted; else nothing can tell them and
// the short frame is a read error, with the frames before it whole. The run
// is held writing into a full pipe: frame k (as many frames as the pipe
// holds) is converted and frame k + 1 opened (mapped ahead, above 512 KiB)
// when the test cuts k + 1 to a third and changes k. The frames' output
// is whole pages, so that the pipe holds all it can take once it is full.
TEST(WholeFrames, ShortFrameAfterAMappedOne) {
    enum class change { none, zeros_over_it, cut_to_nothing };
    struct change_case {
        const char* what;
        change how;
    };
    const change_case cases[] = {
        {"the frame before left as it was", change::none},
        {"the frame before overwritten in place with zeros", change::zeros_over_it},
        {"the frame before cut to nothing", change::cut_to_nothing},
    };
    struct picture {
        int w, h;
    };
    constexpr int frames = 10;
    for (const change_case& c : cases) {
        for (const picture p : {picture{512, 256}, picture{1024, 512}}) {
            for (const int mode : {0, 1}) {
                SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(p.w) + " x " + std::to_string(p.h) +
                             (mode ? ", field mode" : ", frame mode"));
                const sequence seq(frames, mode, p.w, p.h);
                const size_t n = seq.frame_bytes(), frame_out = seq.want[0].size();
                int k = -1;
                const auto hold = [&](int fd) {
                    fcntl(fd, F_SETPIPE_SZ, 1 << 20);  // where allowed; the program asks for as much
                    for (int i = 0; i < 10000; i++) {  // full: the program waits in write()
                        int queued = 0;
                        if (ioctl(fd, FIONREAD, &queued) == 0 && queued > 0 && queued == fcntl(fd, F_GETPIPE_SZ)) {
                            k = static_cast<int>(static_cast<size_t>(queued) / frame_out);
                            break;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                    if (k >= 0 && k + 2 < frames) {
                        const std::string before = seq.dir / e2e::frame_name("f", k);
                        const std::string cut = seq.dir / e2e::frame_name("f", k + 1);
                        EXPECT_EQ(truncate(cut.c_str(), static_cast<off_t>(n / 3)), 0);
                        const int file = open(before.c_str(), O_WRONLY);
                        if (c.how == change::zeros_over_it) {
                            EXPECT_EQ(write(file, bytes(n, 0).data(), n), static_cast<ssize_t>(n));
                        } else if (c.how == change::cut_to_nothing) {
                            EXPECT_EQ(ftruncate(file, 0), 0);
                        }
                        close(file);
                    }
                    return e2e::read_all(fd);
                };
                const e2e::outcome r = seq.run({.stdout_pipe = true, .pipe_reader = hold}, "/dev/stdout", mode);
                ASSERT_GE(k, 0) << "the pipe never filled";
                ASSERT_LT(k + 2, frames);
                std::vector<bytes> packed(seq.files.begin(), seq.files.end());
                packed[k + 1] = over(seq.files[k], seq.files[k + 1], n / 3);
#ifdef CHROMDN_PORTABLE_IO
                const bool lost = false;  // every frame is read: the bytes are in the buffer
#else
                const bool lost = c.how != change::none;
#endif
                if (lost) {
                    EXPECT_EQ(r.status, 255);
                    EXPECT_EQ(r.err, "Cannot read input file <" + e2e::frame_name("f", k + 1) + ">\n");
                    EXPECT_TRUE(r.out == seq.first(k + 1)) << r.out.size() << " bytes";
                } else {
                    EXPECT_EQ(r.status, 0);
                    EXPECT_EQ(r.err, "Cannot open input file <" + e2e::frame_name("f", frames) + ">\n");
                    EXPECT_TRUE(r.out == converted(packed, p.w, p.h, mode)) << r.out.size() << " bytes";
                }
            }
        }
    }
}
#endif

// Stopped by a signal while it waits for the next frame: the process ends by
// that signal, and the output holds the frames that were whole in it.
TEST(WholeFrames, StoppedBySignal) {
    const sequence seq(8);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        waiting_run run = start_waiting(seq, 8);
        ASSERT_GE(run.writer, 0) << "the program never opened frame 8";
        kill(run.pid, sig);
        const e2e::outcome r = run.finish();
        unlink(run.fifo.c_str());
        EXPECT_EQ(r.status, 128 + sig);
        const bytes out = e2e::read_file(seq.dir / "out.yuv");
        const size_t frame = seq.want[0].size();
        EXPECT_EQ(out.size() % frame, 0u) << "a piece of a frame was left";
        EXPECT_GT(out.size(), 0u) << "the frames before were not written";
        EXPECT_TRUE(out == seq.first(out.size() / frame));
    }
}

// A signal while a frame is going into a pipe that nobody reads yet: the
// program finishes that frame (once the reader takes it) and then ends by
// the signal, so the reader gets whole frames only; a second signal ends it
// at once, even with the frame stuck.
TEST(WholeFrames, SignalWhileWritingIntoAPipe) {
    const sequence seq(6);
    const size_t frame = seq.want[0].size();
    for (const bool twice : {false, true}) {
        SCOPED_TRACE(twice ? "two signals" : "one signal");
        int reader = -1;
        const pid_t pid = e2e::start_into_pipe(CHROMDN_BIN, {"720", "576", "f", "/dev/stdout", "0"},
                                               seq.dir.path.string(), reader);
        ASSERT_GT(pid, 0);
        const e2e::signalled_run r = e2e::terminate_while_writing(pid, reader, twice);
        if (!twice) {
            EXPECT_TRUE(r.still_running) << "ended with a frame half written";
        }
        const bytes& out = r.out;
        ASSERT_TRUE(WIFSIGNALED(r.status));
        EXPECT_EQ(WTERMSIG(r.status), SIGTERM);
        if (!twice) {
            EXPECT_EQ(out.size() % frame, 0u) << out.size() << " bytes";
            // At least the frame that was stuck: with a pipe enlarged to
            // hold a frame, the one after it.
            EXPECT_GE(out.size(), frame);
            EXPECT_TRUE(out == seq.first(out.size() / frame));
        }
    }
}

// A signal the program was started with ignored (as under nohup) stays
// ignored: the run goes on to the end.
TEST(WholeFrames, IgnoredSignalStaysIgnored) {
    const sequence seq(2);
    waiting_run run = start_waiting(seq, 2, {}, SIGHUP);
    ASSERT_GE(run.writer, 0);
    kill(run.pid, SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const e2e::outcome r = run.finish();  // frame 2 is empty: it repeats frame 1
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Cannot open input file <f00003.zfr>\n");
    bytes want = seq.first(2);
    want.insert(want.end(), seq.want[1].begin(), seq.want[1].end());
    EXPECT_TRUE(e2e::read_file(seq.dir / "out.yuv") == want);
}

// The same bytes into a regular file and into a pipe, with the system calls
// that speed them up and with those calls refused.
TEST(WholeFrames, EveryOutputKindGivesTheSameStream) {
    for (const int mode : {0, 1}) {
        const sequence seq(5, mode);
        const bytes want = seq.first(5);
        for (const bool refused : {false, true}) {
            SCOPED_TRACE(std::string(refused ? "platform calls refused" : "platform calls") + ", mode " +
                         std::to_string(mode));
            const auto env = refused ? e2e::shim({{"SHIM_REFUSE", "1"}}) : e2e::shim({});
            const e2e::outcome file = seq.run({.env = env}, "out.yuv", mode);
            EXPECT_EQ(file.status, 0);
            EXPECT_EQ(file.err, "Cannot open input file <f00005.zfr>\n");
            EXPECT_TRUE(e2e::read_file(seq.dir / "out.yuv") == want) << "regular file";
            const e2e::outcome piped = seq.run({.stdout_pipe = true, .env = env}, "/dev/stdout", mode);
            EXPECT_EQ(piped.status, 0);
            EXPECT_EQ(piped.err, "Cannot open input file <f00005.zfr>\n");
            EXPECT_TRUE(piped.out == want) << "pipe: " << piped.out.size() << " bytes of " << want.size();
            // A socket, as under service managers, cannot be opened again
            // by name: the run writes to its standard output itself.
            const e2e::outcome sock = seq.run({.stdout_pipe = true, .stdout_socket = true, .env = env}, "/dev/stdout", mode);
            EXPECT_EQ(sock.status, 0);
            EXPECT_EQ(sock.err, "Cannot open input file <f00005.zfr>\n");
            EXPECT_TRUE(sock.out == want) << "socket: " << sock.out.size() << " bytes of " << want.size();
        }
    }
}

#ifdef __linux__
// A relay as progress and buffering tools make one: it moves the stream on
// into a second pipe with splice(), which passes page references rather
// than bytes, and holds each part there a while before reading it, while
// the program goes on writing. Had the program handed its own buffer pages
// to the pipe, rewriting them meanwhile would show here.
bytes relay_by_splice(int from) {
    int held[2];
    if (pipe(held) != 0) return {};
    fcntl(held[1], F_SETPIPE_SZ, 1 << 20);  // where allowed; 64 KiB otherwise
    bytes stream;
    static uint8_t buf[1 << 20];
    for (;;) {
        const ssize_t moved = splice(from, nullptr, held[1], nullptr, sizeof buf, 0);
        if (moved <= 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (ssize_t left = moved, n; left > 0 && (n = read(held[0], buf, static_cast<size_t>(left))) > 0; left -= n)
            stream.insert(stream.end(), buf, buf + n);
    }
    close(held[0]);
    close(held[1]);
    return stream;
}

TEST(WholeFrames, PipeRelayedBySpliceGetsTheStream) {
    for (const int mode : {0, 1}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const sequence seq(6, mode);
        const e2e::outcome r = seq.run({.stdout_pipe = true, .pipe_reader = relay_by_splice}, "/dev/stdout", mode);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "Cannot open input file <f00006.zfr>\n");
        EXPECT_TRUE(r.out == seq.first(6)) << r.out.size() << " bytes of " << seq.first(6).size();
    }
}
#endif

}  // namespace
