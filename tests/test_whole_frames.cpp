// SPDX-License-Identifier: BSD-2-Clause
// Runs that fail or are stopped part way leave exactly the frames before
// the failure, whole; and the same stream comes out through every kind of
// output, with or without the system calls that speed it up.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/stat.h>

#include "model.h"
#include "run.h"

namespace {

using e2e::bytes;

// A sequence of 720 x 576 frames in a fresh folder, and what the model
// makes of it.
struct sequence {
    static constexpr int w = 720, h = 576;
    e2e::temp_dir dir;
    std::vector<bytes> want;  // per frame
    explicit sequence(int frames, int mode = 0) {
        for (int n = 0; n < frames; n++) {
            const bytes b = e2e::random_bytes(2 * w * h, 700 + n);
            e2e::write_file(dir / e2e::frame_name("f", n), b);
            want.push_back(model::convert(b.data(), w, h, mode));
        }
    }
    bytes first(size_t k) const {
        bytes all;
        for (size_t n = 0; n < k; n++) all.insert(all.end(), want[n].begin(), want[n].end());
        return all;
    }
    e2e::outcome run(const e2e::options& opt = {}, const std::string& out = "out.yuv", int mode = 0) const {
        return e2e::run(CHROMDN_BIN, {std::to_string(w), std::to_string(h), "f", out, std::to_string(mode)},
                        dir.path.string(), opt);
    }
};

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

// A frame file cut to half its size by another process right after the
// program mapped it: touching the lost pages raises SIGBUS, which is a read
// error like any other, with whole frames only in a file, a pipe and a
// socket; so too when the run may use one CPU only, and the frames are
// mapped by the converting thread instead of the one that maps ahead.
TEST(WholeFrames, FileCutShortWhileMapped) {
#ifdef CHROMDN_PORTABLE_IO
    GTEST_SKIP() << "built with plain POSIX I/O only: no frame is mapped";
#endif
    const auto shrink = e2e::shim({{"SHIM_FILE", "f00002.zfr"}, {"SHIM_SHRINK_ON_MAP", "1"}});
    for (const int mode : {0, 1}) {
        for (const bool one_cpu : {false, true}) {
            SCOPED_TRACE(std::string(mode ? "field mode" : "frame mode") + (one_cpu ? ", one CPU" : ""));
            const sequence cut(4, mode);
            const e2e::outcome r = cut.run({.env = shrink, .one_cpu = one_cpu}, "out.yuv", mode);
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.err, "Cannot read input file <f00002.zfr>\n");
            EXPECT_TRUE(e2e::read_file(cut.dir / "out.yuv") == cut.first(2));
        }
    }
    for (const bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "into a socket" : "into a pipe");
        const sequence cut(4);
        const e2e::outcome r = cut.run({.stdout_pipe = true, .stdout_socket = socket, .env = shrink}, "/dev/stdout");
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "Cannot read input file <f00002.zfr>\n");
        EXPECT_TRUE(r.out == cut.first(2));
    }
}

// Starts the program on seq with frame `n` a FIFO that nobody has written
// yet, so that the run waits there; returns once the program has the FIFO
// open, with its pid and the FIFO's writing end (-1 if it never opened it).
struct waiting_run {
    pid_t pid = -1;
    int writer = -1;
    std::string fifo;
};

waiting_run start_waiting(const sequence& seq, int n, int ignored_signal = 0) {
    waiting_run run;
    run.fifo = seq.dir / e2e::frame_name("f", n);
    if (mkfifo(run.fifo.c_str(), 0644) != 0) return run;
    run.pid = fork();
    if (run.pid == 0) {
        if (chdir(seq.dir.path.c_str()) != 0) _exit(120);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(null, 1), dup2(null, 2);
        if (ignored_signal) std::signal(ignored_signal, SIG_IGN);
        e2e::exec_program(CHROMDN_BIN, {"720", "576", "f", "out.yuv", "0"});
    }
    // Opening the FIFO for writing succeeds once the program has it open.
    for (int i = 0; i < 20000 && run.writer < 0; i++) {
        run.writer = open(run.fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (run.writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return run;
}

// Stopped by a signal while it waits for the next frame: the process ends by
// that signal, and the output holds the frames that were whole in it.
TEST(WholeFrames, StoppedBySignal) {
    const sequence seq(8);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        const waiting_run run = start_waiting(seq, 8);
        ASSERT_GE(run.writer, 0) << "the program never opened frame 8";
        kill(run.pid, sig);
        int st = 0;
        waitpid(run.pid, &st, 0);
        close(run.writer);
        unlink(run.fifo.c_str());
        ASSERT_TRUE(WIFSIGNALED(st));
        EXPECT_EQ(WTERMSIG(st), sig);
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
    const waiting_run run = start_waiting(seq, 2, SIGHUP);
    ASSERT_GE(run.writer, 0);
    kill(run.pid, SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    close(run.writer);  // frame 2 is empty: it repeats frame 1
    int st = 0;
    waitpid(run.pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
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
