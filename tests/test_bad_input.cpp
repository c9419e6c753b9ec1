// SPDX-License-Identifier: BSD-2-Clause
// Everything a user can get wrong, run through the built program: the exact
// message, the exit status, and what is left of the output afterwards.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include <sys/stat.h>

#include "model.h"
#include "run.h"

namespace {

using e2e::bytes;

const std::string usage = "usage: chromdn <horz> <vert> <prefix> <outfile> <interlace>\n";

std::string refused(const std::string& size) {
    return "Unsupported picture size <" + size +
           ">: width and height must be 0 or more, width times height at most 268435456\n";
}

enum class left {
    untouched,  // the file "keep.yuv" still holds "keep"
    absent,     // the output was never created
    frames,     // the output holds the first `frames` converted frames, whole
    folder,     // the output is a folder, still there
};

struct bad {
    const char* what;
    std::vector<std::string> args;
    std::string err;
    int status;
    left after;
    int frames = 0;
    std::function<void(const e2e::temp_dir&)> setup = {};
    e2e::options opt = {};
    bool inputs_kept = false;  // both frame files still hold their bytes
};

std::string cannot_read(const std::string& name) { return "Cannot read input file <" + name + ">\n"; }
std::string same_file(const std::string& out, const std::string& name) {
    return "Output file <" + out + "> is also input file <" + name + ">\n";
}
void replace_frame1(const e2e::temp_dir& d, const std::function<void(const std::string&)>& make) {
    std::filesystem::remove(d / "f00001.zfr");
    make(d / "f00001.zfr");
}

// Every case starts from a folder with frames f00000.zfr and f00001.zfr
// (8 x 6) and a file keep.yuv holding "keep"; output paths are checked
// against the output named in the arguments.
const bad cases[] = {
    {"no arguments", {}, usage, 255, left::untouched},
    {"one argument", {"8"}, usage, 255, left::untouched},
    {"four arguments", {"8", "6", "f", "keep.yuv"}, usage, 255, left::untouched},
    {"six arguments", {"8", "6", "f", "keep.yuv", "0", "0"}, usage, 255, left::untouched},
    {"negative width", {"-8", "6", "f", "keep.yuv", "0"}, refused("-8 x 6"), 255, left::untouched},
    {"negative height", {"8", "-6", "f", "new.yuv", "0"}, refused("8 x -6"), 255, left::absent},
    {"width that wraps negative", {"4294967295", "6", "f", "keep.yuv", "0"}, refused("-1 x 6"), 255,
     left::untouched},
    {"too many samples", {"16385", "16384", "f", "new.yuv", "0"}, refused("16385 x 16384"), 255, left::absent},
    {"a width past 32 bits", {"99999999999", "1", "f", "new.yuv", "0"}, refused("1215752191 x 1"), 255,
     left::absent},
    {"a size whose product passes 32 bits", {"65536", "65536", "f", "new.yuv", "0"}, refused("65536 x 65536"), 255,
     left::absent},
    {"output is a folder", {"8", "6", "f", "adir", "0"}, "Cannot open output file <adir>\n", 255, left::folder, 0,
     [](const e2e::temp_dir& d) { std::filesystem::create_directory(d / "adir"); }},
    {"output in a missing folder", {"8", "6", "f", "missing/out.yuv", "0"},
     "Cannot open output file <missing/out.yuv>\n", 255, left::absent},
    {"output name with blanks, a newline and % signs", {"8", "6", "f", "my out\n%s%n%d.yuv", "0"},
     "Cannot open input file <f00002.zfr>\n", 0, left::frames, 2},
    {"prefix with blanks, a newline and % signs", {"8", "6", "p %s\n%n", "out.yuv", "0"},
     "Cannot open input file <p %s\n%n00001.zfr>\n", 0, left::frames, 1,
     [](const e2e::temp_dir& d) { std::filesystem::copy_file(d / "f00000.zfr", d / "p %s\n%n00000.zfr"); }},
    {"frame that is a folder", {"8", "6", "f", "out.yuv", "0"}, "Cannot open input file <f00001.zfr>\n", 0,
     left::frames, 1,
     [](const e2e::temp_dir& d) {
         std::filesystem::remove(d / "f00001.zfr");
         std::filesystem::create_directory(d / "f00001.zfr");
     }},
    {"frame that is a link to nothing", {"8", "6", "f", "out.yuv", "0"}, "Cannot open input file <f00001.zfr>\n", 0,
     left::frames, 1,
     [](const e2e::temp_dir& d) {
         std::filesystem::remove(d / "f00001.zfr");
         std::filesystem::create_symlink("nowhere", d / "f00001.zfr");
     }},
    {"frame that opens but cannot be read", {"8", "6", "f", "out.yuv", "0"}, cannot_read("f00001.zfr"), 255,
     left::frames, 1,
     [](const e2e::temp_dir& d) {
         replace_frame1(d, [](const std::string& p) { std::filesystem::create_symlink("/proc/self/mem", p); });
     }},
    // A frame that exists but cannot be opened is an error, not the end.
    {"frame without read permission (EACCES)", {"8", "6", "f", "out.yuv", "0"}, cannot_read("f00001.zfr"), 255,
     left::frames, 1,
     [](const e2e::temp_dir& d) {
         chmod((d / "f00001.zfr").c_str(), 0);
         chmod(d.path.c_str(), 0777);  // the user nobody works in the folder
     },
     {.as_nobody = true}},
    {"no descriptor left for the frame (EMFILE)", {"8", "6", "f", "out.yuv", "0"}, cannot_read("f00000.zfr"), 255,
     left::frames, 0, {}, {.open_files = 4}},
    {"a frame name too long for the system (ENAMETOOLONG)", {"8", "6", std::string(300, 'n'), "out.yuv", "0"},
     cannot_read(std::string(300, 'n') + "00000.zfr"), 255, left::frames, 0},
    {"a loop of links (ELOOP)", {"8", "6", "f", "out.yuv", "0"}, cannot_read("f00001.zfr"), 255, left::frames, 1,
     [](const e2e::temp_dir& d) {
         replace_frame1(d, [](const std::string& p) { std::filesystem::create_symlink("f00001.zfr", p); });
     }},
    {"an I/O error opening a frame (EIO)", {"8", "6", "f", "out.yuv", "0"}, cannot_read("f00001.zfr"), 255,
     left::frames, 1, {}, {.env = e2e::shim({{"SHIM_FILE", "f00001.zfr"}, {"SHIM_OPEN_ERRNO", std::to_string(EIO)}})}},
    {"a prefix through a file (ENOTDIR) ends the sequence", {"8", "6", "f00000.zfr/", "out.yuv", "0"},
     "Cannot open input file <f00000.zfr/00000.zfr>\n", 0, left::frames, 0},
    {"a full disk", {"8", "6", "f", "/dev/full", "0"}, "Cannot write output file </dev/full>\n", 255, left::absent},
    // A file-size limit (ulimit -f) is a full disk, not a death by SIGXFSZ.
    {"a file-size limit reached during the run", {"8", "6", "f", "out.yuv", "0"},
     "Cannot write output file <out.yuv>\n", 255, left::frames, 1, {}, {.file_limit = 100}},
    // The output through a standard descriptor closed at start: the
    // placeholder there must not swallow the frames (as `cat file >&-` fails).
    {"/dev/stdout with the standard output closed", {"8", "6", "f", "/dev/stdout", "0"},
     "Cannot open output file </dev/stdout>\n", 255, left::absent, 0, {}, {.closed = {1}}},
    {"/dev/fd/1 with the standard output closed", {"8", "6", "f", "/dev/fd/1", "0"},
     "Cannot open output file </dev/fd/1>\n", 255, left::absent, 0, {}, {.closed = {1}}},
    {"/proc/self/fd/1 with the standard output closed", {"8", "6", "f", "/proc/self/fd/1", "0"},
     "Cannot open output file </proc/self/fd/1>\n", 255, left::absent, 0, {}, {.closed = {1}}},
    // A closed standard stream is never taken by the output.
    {"standard error closed", {"8", "6", "f", "out.yuv", "0"}, "", 0, left::frames, 2, {}, {.closed = {2}}},
    {"all standard streams closed", {"8", "6", "f", "out.yuv", "0"}, "", 0, left::frames, 2, {},
     {.closed = {0, 1, 2}}},
    // An output that is a frame of the sequence is refused before anything is touched.
    {"output is frame 0", {"8", "6", "f", "f00000.zfr", "0"}, same_file("f00000.zfr", "f00000.zfr"), 255,
     left::untouched, 0, {}, {}, true},
    {"output is another path of frame 1", {"8", "6", "f", "./f00001.zfr", "1"}, same_file("./f00001.zfr", "f00001.zfr"),
     255, left::untouched, 0, {}, {}, true},
    {"output is a link to frame 1", {"8", "6", "f", "link.yuv", "0"}, same_file("link.yuv", "f00001.zfr"), 255,
     left::untouched, 0,
     [](const e2e::temp_dir& d) { std::filesystem::create_symlink("f00001.zfr", d / "link.yuv"); }, {}, true},
    {"output is a hard link of frame 0", {"8", "6", "f", "hard.yuv", "0"}, same_file("hard.yuv", "f00000.zfr"), 255,
     left::untouched, 0,
     [](const e2e::temp_dir& d) { std::filesystem::create_hard_link(d / "f00000.zfr", d / "hard.yuv"); }, {}, true},
    {"output named as the next frame", {"8", "6", "f", "f00002.zfr", "0"}, same_file("f00002.zfr", "f00002.zfr"), 255,
     left::frames, 2, {}, {}, true},
};

TEST(BadInput, EachGetsItsMessageStatusAndOutput) {
    for (const bad& c : cases) {
        SCOPED_TRACE(c.what);
#ifdef CHROMDN_EMULATOR
        if (c.opt.open_files >= 0) {  // the emulator holds descriptors of its own
            std::printf("skipping '%s' under the emulator\n", c.what);
            continue;
        }
#endif
        e2e::temp_dir d;
        std::vector<bytes> frames;
        for (int n = 0; n < 2; n++) {
            frames.push_back(e2e::random_bytes(2 * 8 * 6, 300 + n));
            e2e::write_file(d / e2e::frame_name("f", n), frames.back());
        }
        e2e::write_file(d / "keep.yuv", {'k', 'e', 'e', 'p'});
        if (c.setup) c.setup(d);

        const e2e::outcome r = e2e::run(CHROMDN_BIN, c.args, d.path.string(), c.opt);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);

        EXPECT_EQ(e2e::read_file(d / "keep.yuv"), (bytes{'k', 'e', 'e', 'p'}));
        const std::string out = c.args.size() == 5 ? c.args[3] : "";
        switch (c.after) {
        case left::untouched:  // keep.yuv is checked above for every case
            EXPECT_FALSE(e2e::exists(d / "new.yuv"));
            break;
        case left::absent:
            if (out.rfind('/', 0) != 0) {  // not /dev/full, /dev/stdout, ...
                EXPECT_FALSE(e2e::exists(d / out));
            }
            break;
        case left::folder:
            EXPECT_TRUE(std::filesystem::is_directory(d / out));
            break;
        case left::frames: {
            bytes want;
            for (int n = 0; n < c.frames; n++) {
                const bytes f = model::convert(frames[n].data(), 8, 6, 0);
                want.insert(want.end(), f.begin(), f.end());
            }
            EXPECT_EQ(e2e::read_file(d / out), want);
            break;
        }
        }
        for (int n = 0; n < 2 && c.inputs_kept; n++) {
            EXPECT_EQ(e2e::read_file(d / e2e::frame_name("f", n)), frames[n]);
        }
    }
}

// A reader that goes away ends the run at once: by SIGPIPE, as Unix tools
// end, or, where SIGPIPE is ignored, by the failed write.
TEST(BadInput, PipeWhoseReaderGoesAway) {
    e2e::temp_dir d;
    e2e::write_file(d / "f00000.zfr", e2e::random_bytes(2 * 720 * 576, 9));
    for (int n = 1; n < 400; n++) std::filesystem::create_symlink("f00000.zfr", d / e2e::frame_name("f", n));
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE as it comes");
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const std::string err_path = d / "err.txt";
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            close(out[0]);
            dup2(out[1], 1);
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            if (chdir(d.path.c_str()) != 0) _exit(120);
            if (ignored) std::signal(SIGPIPE, SIG_IGN);
            e2e::exec_program(CHROMDN_BIN, {"720", "576", "f", "/dev/stdout", "0"});
        }
        close(out[1]);
        char buf[4096];
        ASSERT_GT(read(out[0], buf, sizeof buf), 0);  // the output has begun
        close(out[0]);
        int st = 0;
        while (waitpid(pid, &st, WNOHANG) == 0) {
            ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "still running";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (ignored) {
            ASSERT_TRUE(WIFEXITED(st));
            EXPECT_EQ(WEXITSTATUS(st), 255);
            const bytes err = e2e::read_file(err_path);
            EXPECT_EQ(std::string(err.begin(), err.end()), "Cannot write output file </dev/stdout>\n");
        } else {
            ASSERT_TRUE(WIFSIGNALED(st));
            EXPECT_EQ(WTERMSIG(st), SIGPIPE);
        }
    }
}

}  // namespace
