// SPDX-License-Identifier: BSD-2-Clause
// Runs the built program on real files in a temporary folder and compares
// the output bytes, the standard error text and the exit status.
#include <gtest/gtest.h>

#include <set>

#include "model.h"
#include "run.h"

namespace {

using e2e::bytes;
using e2e::outcome;

std::string open_input(const std::string& name) { return "Cannot open input file <" + name + ">\n"; }

class Cli : public ::testing::Test {
protected:
    e2e::temp_dir dir;

    outcome chromdn(const std::vector<std::string>& args) { return e2e::run(CHROMDN_BIN, args, dir.path.string()); }

    // Writes frame n of a w x h sequence under `prefix` and returns its bytes.
    bytes frame(const std::string& prefix, int n, int w, int h, unsigned seed = 0) {
        bytes b = e2e::random_bytes(2 * static_cast<size_t>(w) * h, seed ? seed : 1000 + n);
        e2e::write_file(dir / e2e::frame_name(prefix, n), b);
        return b;
    }

    bytes output(const std::string& name = "out.yuv") { return e2e::read_file(dir / name); }
};

bytes concat(const std::vector<bytes>& parts) {
    bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Which frame files exist decides how far the run goes: it stops at the
// first number that cannot be opened, names it, and ends with status 0.
TEST_F(Cli, SequenceEndsAtFirstMissingFrame) {
    struct seq {
        const char* what;
        std::set<int> present;
        int dir_at;  // a folder named as this frame, or -1
        int converted;
    };
    const seq cases[] = {
        {"three frames", {0, 1, 2}, -1, 3},
        {"no frame 00000", {}, -1, 0},
        {"a gap", {0, 1, 3}, -1, 2},
        {"a folder as frame", {0, 2}, 1, 1},
    };
    for (const seq& c : cases) {
        e2e::temp_dir d;
        std::vector<bytes> want;
        for (int n = 0; n < 4; n++) {
            if (!c.present.count(n)) continue;
            bytes b = e2e::random_bytes(2 * 8 * 6, 50 + n);
            e2e::write_file(d / e2e::frame_name("f", n), b);
            if (n < c.converted) want.push_back(model::convert(b.data(), 8, 6, 0));
        }
        if (c.dir_at >= 0) std::filesystem::create_directory(d / e2e::frame_name("f", c.dir_at));
        e2e::write_file(d / "out.yuv", bytes(100, 1));  // truncated at start
        const outcome r = e2e::run(CHROMDN_BIN, {"8", "6", "f", "out.yuv", "0"}, d.path.string());
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.err, open_input(e2e::frame_name("f", c.converted))) << c.what;
        EXPECT_EQ(e2e::read_file(d / "out.yuv"), concat(want)) << c.what;
    }
}

TEST_F(Cli, PrefixIsUsedVerbatim) {
    std::filesystem::create_directory(dir / "clip");
    const std::pair<std::string, std::string> cases[] = {{"clip/f", "clip/f"}, {"clip/", "clip/"}, {"", ""}};
    for (const auto& [prefix, path] : cases) {
        const bytes b = frame(path, 0, 4, 2, 77);
        const outcome r = chromdn({"4", "2", prefix, "out.yuv", "0"});
        EXPECT_EQ(r.status, 0) << "prefix '" << prefix << "'";
        EXPECT_EQ(r.err, open_input(e2e::frame_name(prefix, 1)));
        EXPECT_EQ(output(), model::convert(b.data(), 4, 2, 0)) << "prefix '" << prefix << "'";
    }
}

// Numbers are read as atoi reads them, wrapping past 32 bits.
TEST_F(Cli, NumbersReadAsAtoi) {
    struct num {
        std::string horz, vert, interlace;
        int w, h, mode;
    };
    const num cases[] = {
        {"8abc", "6", "0", 8, 6, 0},
        {" \t\n\v\f\r8", "+6", "1", 8, 6, 1},
        {"8", "6 lines", "2", 8, 6, 2},
        {"8", "6", "-1", 8, 6, -1},
        {"8", "6", "no digits", 8, 6, 0},
        {"8", "6", "4294967296", 8, 6, 0},  // 2^32 wraps to 0
        {"4294967304", "6", "0", 8, 6, 0},  // 2^32 + 8
        {"abc", "6", "0", 0, 6, 0},         // a zero width gives empty frames
        {"8", "", "0", 8, 0, 0},
        {"-0", "+0", "0", 0, 0, 0},
        {"-4294967288", "+0006", "0", 8, 6, 0},  // -(2^32 - 8) wraps to 8
        {"7", "5", "0", 7, 5, 0},                 // odd sizes
        {"7", "5", "1", 7, 5, 1},
    };
    const bytes b = frame("f", 0, 8, 6);
    for (const num& c : cases) {
        const outcome r = chromdn({c.horz, c.vert, "f", "out.yuv", c.interlace});
        EXPECT_EQ(r.status, 0) << c.horz << "|" << c.vert << "|" << c.interlace;
        EXPECT_EQ(r.err, open_input("f00001.zfr"));
        EXPECT_EQ(output(), model::convert(b.data(), c.w, c.h, c.mode)) << c.horz << "|" << c.vert << "|" << c.interlace;
    }
}

// A short frame file fills only the start of the packed frame; the rest
// keeps the previous frame's bytes (zeros before the first). Bytes past a
// frame's size are never read. Large frames are mapped ahead by a thread
// of their own when the program may use two CPUs, small ones and those of
// a run held to one CPU by the converting thread: each way, whatever kind
// of frame comes before or after a short one.
TEST_F(Cli, EmptyShortAndOverlongFrames) {
    struct picture {
        int w, h;
    };
    for (const picture p : {picture{10, 6}, picture{720, 576}}) {
        for (const bool one_cpu : {false, true}) {
            SCOPED_TRACE(std::to_string(p.w) + " x " + std::to_string(p.h) + (one_cpu ? ", one CPU" : ""));
            e2e::temp_dir d;
            const size_t n = 2 * static_cast<size_t>(p.w) * p.h, cut = n / 3 + 1;
            const bytes a = e2e::random_bytes(n, 1), b = e2e::random_bytes(n, 2), c = e2e::random_bytes(n + 50, 3),
                        e = e2e::random_bytes(n, 4), g = e2e::random_bytes(n, 5);
            const std::vector<bytes> files = {{}, a, bytes(b.begin(), b.begin() + cut), {}, c, e,
                                              bytes(g.begin(), g.begin() + cut)};
            for (size_t i = 0; i < files.size(); i++)
                e2e::write_file(d / e2e::frame_name("f", static_cast<int>(i)), files[i]);

            bytes mix = a, last = e;
            std::copy(b.begin(), b.begin() + cut, mix.begin());
            std::copy(g.begin(), g.begin() + cut, last.begin());
            const std::vector<bytes> packed = {bytes(n, 0), a, mix, mix, bytes(c.begin(), c.begin() + n), e, last};
            std::vector<bytes> want;
            for (const auto& f : packed) want.push_back(model::convert(f.data(), p.w, p.h, 0));

            const outcome r = e2e::run(CHROMDN_BIN, {std::to_string(p.w), std::to_string(p.h), "f", "out.yuv", "0"},
                                       d.path.string(), {.one_cpu = one_cpu});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, open_input("f00007.zfr"));
            EXPECT_TRUE(e2e::read_file(d / "out.yuv") == concat(want));
        }
    }
}

TEST_F(Cli, LargestPictureIsAccepted) {
    const outcome r = chromdn({"16384", "16384", "f", "out.yuv", "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, open_input("f00000.zfr"));
    EXPECT_TRUE(e2e::exists(dir / "out.yuv"));
}

TEST_F(Cli, UltraHdPicture) {
    const bytes a = frame("f", 0, 3840, 2160), b = frame("f", 1, 3840, 2160);
    const outcome r = chromdn({"3840", "2160", "f", "out.yuv", "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, open_input("f00002.zfr"));
    EXPECT_TRUE(output() == concat({model::convert(a.data(), 3840, 2160, 0), model::convert(b.data(), 3840, 2160, 0)}));
}

// Pictures whose chroma planes are much taller than one read step, odd
// widths among them (their chroma runs on past the last row), short files
// in between, both modes.
TEST_F(Cli, TallNarrowPictures) {
    struct tall {
        int w, h;
    };
    for (const tall t : {tall{8, 100000}, tall{3, 300001}, tall{33, 20001}, tall{1921, 301}}) {
        for (const int mode : {0, 1}) {
            e2e::temp_dir d;
            const size_t n = 2 * static_cast<size_t>(t.w) * t.h;
            const bytes a = e2e::random_bytes(n, t.w), b = e2e::random_bytes(n / 3, t.h);
            e2e::write_file(d / "f00000.zfr", a);
            e2e::write_file(d / "f00001.zfr", b);
            bytes second = a;
            std::copy(b.begin(), b.end(), second.begin());
            const outcome r = e2e::run(CHROMDN_BIN, {std::to_string(t.w), std::to_string(t.h), "f", "out.yuv",
                                                     std::to_string(mode)},
                                       d.path.string());
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, open_input("f00002.zfr"));
            EXPECT_TRUE(e2e::read_file(d / "out.yuv") ==
                        concat({model::convert(a.data(), t.w, t.h, mode), model::convert(second.data(), t.w, t.h, mode)}))
                << t.w << " x " << t.h << " mode " << mode;
        }
    }
}

TEST_F(Cli, FrameNumbersGrowPastFiveDigits) {
    // Frames 0 to 99999 empty (all zero), 100000 with content.
    for (int n = 0; n < 100000; n++) std::ofstream(dir / e2e::frame_name("f", n));
    const bytes last = frame("f", 100000, 2, 2);
    const outcome r = chromdn({"2", "2", "f", "out.yuv", "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, open_input("f100001.zfr"));
    bytes want(100000 * 6, 0);
    const bytes tail = model::convert(last.data(), 2, 2, 0);
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_TRUE(output() == want);
}

TEST_F(Cli, LongNames) {
    const std::string part(200, 'd');
    std::filesystem::create_directories(dir / (part + "/" + part));
    const std::string prefix = part + "/" + part + "/" + std::string(150, 'p');
    const std::string out = part + "/" + std::string(240, 'o');
    const bytes b = frame(prefix, 0, 6, 4);
    const outcome r = chromdn({"6", "4", prefix, out, "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, open_input(e2e::frame_name(prefix, 1)));
    EXPECT_EQ(output(out), model::convert(b.data(), 6, 4, 0));
}

TEST_F(Cli, FieldModeRun) {
    const bytes a = frame("f", 0, 720, 576), b = frame("f", 1, 720, 576);
    const outcome r = chromdn({"720", "576", "f", "field.yuv", "1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, open_input("f00002.zfr"));
    const bytes want = concat({model::convert(a.data(), 720, 576, 1), model::convert(b.data(), 720, 576, 1)});
    EXPECT_TRUE(output("field.yuv") == want);
    EXPECT_EQ(chromdn({"720", "576", "f", "frame.yuv", "0"}).status, 0);
    EXPECT_EQ(output("frame.yuv").size(), want.size());
    EXPECT_FALSE(output("frame.yuv") == want);  // the two modes differ on real pictures
}

TEST_F(Cli, NothingOnStandardOutput) {
    frame("f", 0, 8, 4);
    const outcome r = e2e::run(CHROMDN_BIN, {"8", "4", "f", "out.yuv", "1"}, dir.path.string(), {.out_path = dir / "stdout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(output("stdout").empty());
}

}  // namespace
