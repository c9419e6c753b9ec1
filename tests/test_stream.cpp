// SPDX-License-Identifier: BSD-2-Clause
// chromdn-stream, run as a program on streams the tests make: each frame
// converted as the model of every layout converts it, at every depth, in
// the mode the stream or the command line asks for, headers carried over,
// raw frames of every layout, 8-bit ones as the five-argument program
// makes them, and bad input refused with whole frames only in the output.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <thread>

#include <sys/stat.h>

#include "simd.h"
#include "y4m_streams.h"

namespace {

using e2e::bytes;
using y4m_test::stream;

// The program runs inside the test's temporary folder, so tests give bare file names and the
// messages they compare hold names as short as "in". The options argument sets the surroundings
// where a test needs them: the output as a pipe or file, closed descriptors, limits, environment.
e2e::outcome run_stream(const std::vector<std::string>& args, const e2e::temp_dir& dir, const e2e::options& opt = {}) {
    return e2e::run(CHROMDN_STREAM_BIN, args, dir.path.string(), opt);
}

// Each case: a stream's tags and frame headers, the command line's mode, and
// the mode each frame must be converted in.
struct mode_case {
    // Names the case in a failure through SCOPED_TRACE; it plays no part in the conversion.
    const char* name;
    int w, h;
    // What follows the W and H tags in the input's header line, in the order the output must keep.
    std::string tags;
    std::vector<std::string> frame_headers;  // FRAME for each frame when empty
    // Options only; the test adds the input and output names after them.
    std::vector<std::string> args;
    // Its length is also the number of frames made for the case, so even a case with plain FRAME
    // headers must list one entry a frame.
    std::vector<bool> field;      // per frame
    // Without its newline. It differs from the input's in the C tag and, where there is one, the
    // XYSCSS tag; the other tags keep their text and place.
    std::string out_header;       // the header line written
    std::vector<std::string> out_frame_headers = {};  // FRAME for each frame when empty
    // The cases that leave these out are the 8-bit ones. For 10 to 16 bits both must be given and
    // agree with the C tag, since they set how the frames are made and how the output is cut up.
    int format = CHROMDN_I422, result = CHROMDN_I420;  // the layouts of the C tags
};

// Header lines of odd lengths put the planes of 10 to 16 bits at odd
// offsets in the input and the output: they are converted all the same.
TEST(Stream, ConvertsEachFrameInTheModeAskedFor) {
    const std::vector<mode_case> cases = {
        {"progressive", 720, 576, "F25:1 Ip A1:1 C422", {}, {}, {false, false},
         "YUV4MPEG2 W720 H576 F25:1 Ip A1:1 C420mpeg2"},
        {"top field first", 64, 48, "It C422 XYSCSS=422 XCOLORRANGE=LIMITED", {}, {}, {true, true},
         "YUV4MPEG2 W64 H48 It C420mpeg2 XYSCSS=420MPEG2 XCOLORRANGE=LIMITED"},
        {"bottom field first, odd size", 33, 17, "C422 Ib F30000:1001", {}, {}, {true},
         "YUV4MPEG2 W33 H17 C420mpeg2 Ib F30000:1001"},
        {"no I tag, one pixel", 1, 1, "C422", {}, {}, {false, false, false}, "YUV4MPEG2 W1 H1 C420mpeg2"},
        {"unknown interlacing", 7, 3, "I? C422", {}, {}, {false}, "YUV4MPEG2 W7 H3 I? C420mpeg2"},
        {"interlaced forced to frame", 16, 10, "It C422", {}, {"--mode", "frame"}, {false}, "YUV4MPEG2 W16 H10 It C420mpeg2"},
        {"progressive forced to field", 16, 10, "Ip C422", {}, {"--mode=field"}, {true}, "YUV4MPEG2 W16 H10 Ip C420mpeg2"},
        {"mixed", 18, 12, "Im C422", {"FRAME Itip", "FRAME I1pp", "FRAME XA=1 Ibi? XB", "FRAME I1p?"}, {},
         {true, false, true, false}, "YUV4MPEG2 W18 H12 Im C420mpeg2",
         {"FRAME Itii", "FRAME I1pp", "FRAME XA=1 Ibii XB", "FRAME I1pp"}},
        {"mixed forced to frame", 18, 12, "Im C422", {"FRAME Itii", "FRAME Bogus"}, {"--mode", "frame"},
         {false, false}, "YUV4MPEG2 W18 H12 Im C420mpeg2", {"FRAME Itip", "FRAME Bogus"}},
        {"10 bits, top field first, as ffmpeg writes it", 64, 48, "F25:1 It A1:1 C422p10 XYSCSS=422P10 XCOLORRANGE=LIMITED",
         {}, {}, {true, true}, "YUV4MPEG2 W64 H48 F25:1 It A1:1 C420p10 XYSCSS=420P10 XCOLORRANGE=LIMITED", {},
         CHROMDN_I422_10, CHROMDN_I420_10},
        {"10 bits, odd size and header lines", 33, 17, "Ip C422p10 X", {"FRAME X", "FRAME", "FRAME XY"}, {},
         {false, false, false}, "YUV4MPEG2 W33 H17 Ip C420p10 X", {"FRAME X", "FRAME", "FRAME XY"}, CHROMDN_I422_10,
         CHROMDN_I420_10},
        {"12 bits, bottom field first", 20, 13, "C422p12 Ib XYSCSS=422P12", {}, {}, {true, true},
         "YUV4MPEG2 W20 H13 C420p12 Ib XYSCSS=420P12", {}, CHROMDN_I422_12, CHROMDN_I420_12},
        {"12 bits, mixed", 18, 12, "Im C422p12", {"FRAME Itip", "FRAME I1pp X", "FRAME XA=1 Ibi? XB"}, {},
         {true, false, true}, "YUV4MPEG2 W18 H12 Im C420p12", {"FRAME Itii", "FRAME I1pp X", "FRAME XA=1 Ibii XB"},
         CHROMDN_I422_12, CHROMDN_I420_12},
        {"16 bits, no I tag", 9, 7, "C422p16 XYSCSS=422P16", {}, {}, {false}, "YUV4MPEG2 W9 H7 C420p16 XYSCSS=420P16",
         {}, CHROMDN_I422_16, CHROMDN_I420_16},
        {"10 bits, progressive forced to field", 16, 10, "Ip C422p10", {}, {"--mode=field"}, {true},
         "YUV4MPEG2 W16 H10 Ip C420p10", {}, CHROMDN_I422_10, CHROMDN_I420_10},
        {"16 bits, interlaced forced to frame", 16, 10, "It C422p16", {"FRAME Ittp"}, {"--mode", "frame"}, {false},
         "YUV4MPEG2 W16 H10 It C420p16", {"FRAME Ittp"}, CHROMDN_I422_16, CHROMDN_I420_16},
    };
    e2e::temp_dir dir;
    unsigned seed = 1;
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeds run 11, 21, 31 and so on, so each case has its own data and a failure comes back
        // on the next run.
        stream in = y4m_test::random_stream(c.w, c.h, c.tags, static_cast<int>(c.field.size()), seed += 10, c.format);
        // Set before encode(), which writes the headers into the stream; an empty list stands for
        // a plain FRAME before each frame.
        in.frame_headers = c.frame_headers;
        e2e::write_file(dir / "in.y4m", in.encode());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"in.y4m", "out.y4m"});
        const e2e::outcome r = run_stream(args, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        stream out;
        // The split goes by the size of a result frame, not an input one: for 720x576 in 8 bits,
        // 720 * 576 * 3 / 2 = 622080 bytes. It is an ASSERT because the checks below read what it
        // fills in.
        ASSERT_TRUE(y4m_test::split(e2e::read_file(dir / "out.y4m"), y4m_test::frame_bytes(c.result, c.w, c.h), out));
        EXPECT_EQ(out.header, c.out_header);
        // Stops the test on a wrong count, as the loop below indexes the output's frames by the
        // number expected.
        ASSERT_EQ(out.frames.size(), c.field.size());
        for (size_t n = 0; n < c.field.size(); n++) {
            EXPECT_EQ(out.frame_headers[n], c.out_frame_headers.empty() ? "FRAME" : c.out_frame_headers[n]);
            const int mode = c.field[n] ? CHROMDN_MODE_FIELDS : CHROMDN_MODE_FRAME;
            // Comparing inside EXPECT_TRUE keeps the frames' bytes out of a failure's report; the
            // frame number and the mode are what it prints.
            EXPECT_TRUE(out.frames[n] == y4m_test::model_convert(in.frames[n], c.format, c.result, c.w, c.h, mode))
                << "frame " << n << " differs from the model's " << (c.field[n] ? "field" : "frame") << " mode";
        }
    }
}

// Raw frames: for an even size, the five-argument program's output for
// the same frames as files; for an odd one, the library's.
TEST(Stream, RawFramesAsTheProgramAndTheLibraryMakeThem) {
    // The same random frames are kept twice: as numbered files for the five-argument program and
    // joined end to end for --raw, which has nothing but the size to tell where a frame ends.
    e2e::temp_dir dir;
    constexpr int w = 64, h = 36, frames = 3;
    bytes all;
    for (int n = 0; n < frames; n++) {
        // Two bytes a pixel in packed 4:2:2, so 64 * 36 * 2 = 4608 bytes a frame.
        const bytes f = e2e::random_bytes(y4m_test::packed422_bytes(w, h), 50 + n);
        e2e::write_file(dir / e2e::frame_name("f", n), f);
        y4m_test::append(all, f);
    }
    e2e::write_file(dir / "all.uyvy", all);
    // The number is the program's fifth argument as it stands: 0 for whole frames, 1 for fields.
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode ? "field" : "frame");
        const e2e::outcome p = e2e::run(CHROMDN_BIN, {"64", "36", "f", "program.yuv", std::to_string(mode)},
                                        dir.path.string());
        // Only the status is checked: the program reads numbered files until one is missing, and
        // reports that file on its error stream even when all went well.
        ASSERT_EQ(p.status, 0) << p.err;
        // No --layout is given, so this also checks that raw frames are taken as UYVY unless told
        // otherwise.
        std::vector<std::string> args = {"--raw", "64x36", "all.uyvy", "stream.yuv"};
        // In frame mode the option is left out, which checks the default for raw frames too.
        if (mode) args.insert(args.begin(), "--mode=field");
        const e2e::outcome s = run_stream(args, dir);
        ASSERT_EQ(s.status, 0) << s.err;
        const bytes got = e2e::read_file(dir / "stream.yuv");
        // Three frames of 64 * 36 * 3 / 2 = 3456 bytes, 10368 in all. The size is checked on its
        // own so that a lost frame shows as such, and two empty files cannot pass as equal.
        EXPECT_EQ(got.size(), frames * y4m_test::i420_bytes(w, h));
        EXPECT_TRUE(got == e2e::read_file(dir / "program.yuv"));
    }
    const bytes odd = e2e::random_bytes(2 * y4m_test::packed422_bytes(9, 5), 7);
    e2e::write_file(dir / "odd.uyvy", odd);
    // With a single file name the result goes to standard output, which is sent to odd.yuv here.
    // The options also swap their forms from the runs above: --raw with an equals sign, --mode
    // with a separate value.
    const e2e::outcome s = run_stream({"--raw=9x5", "--mode", "field", "odd.uyvy"}, dir, {.out_path = dir / "odd.yuv"});
    ASSERT_EQ(s.status, 0) << s.err;
    bytes want;
    for (int n = 0; n < 2; n++) {
        const size_t len = y4m_test::packed422_bytes(9, 5);
        // Cuts frame n out of the joined input, bytes n * len up to (n + 1) * len, because the
        // library call converts one frame at a time.
        const bytes f(odd.begin() + static_cast<long>(n * len), odd.begin() + static_cast<long>((n + 1) * len));
        y4m_test::append(want, y4m_test::library_convert(f, 9, 5, true, true));
    }
    EXPECT_TRUE(e2e::read_file(dir / "odd.yuv") == want);
}

// Raw frames of every 4:2:2 layout, into the planar 4:2:0 layout of their
// depth (no --out-layout) and into every other 4:2:0 layout of that depth,
// in both modes, at an even size and an odd one: the model's frames.
TEST(Stream, EveryRawLayoutAsTheModel) {
    e2e::temp_dir dir;
    unsigned seed = 100;
    for (const fmodel::format& in : fmodel::formats()) {
        // The table holds both sides of the conversion: formats marked as source are the 4:2:2
        // inputs, the others the 4:2:0 results.
        if (!in.source) continue;
        for (const fmodel::format& out : fmodel::formats()) {
            // A change of depth is refused by the program, so pairs such as 8 bits into 10 are
            // left to the bad input test.
            if (out.source || out.bits != in.bits) continue;
            // For the planar result --out-layout is left out below, so the default for each depth
            // is tested along with the explicit names.
            const bool planar = out.kind == fmodel::format::planar;  // what --raw writes unless told otherwise
            const int odd_w = in.kind == fmodel::format::v210 ? 10 : 9;  // v210 takes even widths only
            // The odd size has an odd height in both cases, 9x5 or 10x5, so the last chroma row is
            // made without a full pair of rows below it.
            for (const auto& [w, h] : {std::pair{64, 36}, std::pair{odd_w, 5}})
                for (const int mode : {CHROMDN_MODE_FRAME, CHROMDN_MODE_FIELDS}) {
                    const std::string size = std::to_string(w) + "x" + std::to_string(h);
                    SCOPED_TRACE(std::string(in.name) + " to " + out.name + ", " + size +
                                 (mode == CHROMDN_MODE_FIELDS ? ", field mode" : ", frame mode"));
                    bytes all, want;
                    // Two different frames in one file: a wrong frame size for the layout would
                    // shift the start of the second and show in its bytes.
                    for (int n = 0; n < 2; n++) {
                        // The seed moves on with each frame made, so no two frames in the test
                        // share their data.
                        const bytes f = y4m_test::random_frame(in.id, w, h, seed++);
                        y4m_test::append(all, f);
                        y4m_test::append(want, y4m_test::model_convert(f, in.id, out.id, w, h, mode));
                    }
                    e2e::write_file(dir / "in.raw", all);
                    std::vector<std::string> args = {"--raw", size, "--layout", in.name};
                    // The table's own names are used as option values, which ties the names the
                    // program accepts to those of the model.
                    if (!planar) args.insert(args.end(), {"--out-layout", out.name});
                    if (mode == CHROMDN_MODE_FIELDS) args.insert(args.begin(), "--mode=field");
                    args.insert(args.end(), {"in.raw", "out.raw"});
                    const e2e::outcome r = run_stream(args, dir);
                    ASSERT_EQ(r.status, 0) << r.err;
                    EXPECT_EQ(r.err, "");
                    EXPECT_TRUE(e2e::read_file(dir / "out.raw") == want);
                }
        }
    }
}

// --threads N splits each frame into bands on N threads: the model's bytes
// for every N (0: one per processor), over frames in both modes one after
// another (the workers kept from frame to frame), at sizes whose bands end
// on odd rows and where a thread gets several bands.
TEST(Stream, EveryThreadCountGivesTheModelsBytes) {
    // One input is converted with several thread counts and compared with a single expected
    // result, so the bytes must not depend on how the frame was divided.
    struct threads_case {
        const char* name;
        int w, h, format, result;
        std::string tags;                        // a YUV4MPEG2 stream; empty: --raw frames
        std::vector<std::string> frame_headers;  // and each frame's mode
        // For raw frames these carry the size, the layouts and the mode, and must agree with the
        // fields above and with field below.
        std::vector<std::string> args;
        // The mode the model uses for each frame, and by its length the number of frames. It does
        // not reach the program: the stream's tags or the arguments must ask for the same.
        std::vector<bool> field;
    };
    const std::vector<threads_case> cases = {
        {"mixed 8-bit stream", 64, 150, CHROMDN_I422, CHROMDN_I420, "Im C422", {"FRAME Itip", "FRAME I1pp", "FRAME Ibii"},
         {}, {true, false, true}},
        {"10-bit interlaced stream", 720, 486, CHROMDN_I422_10, CHROMDN_I420_10, "It C422p10", {}, {}, {true, true}},
        {"raw UYVY into NV12, odd size", 35, 77, CHROMDN_UYVY, CHROMDN_NV12, "", {},
         {"--raw", "35x77", "--out-layout", "nv12", "--mode", "field"}, {true, true}},
        {"raw v210", 96, 260, CHROMDN_V210, CHROMDN_I420_10, "", {}, {"--raw", "96x260", "--layout", "v210"},
         {false, false}},
    };
    e2e::temp_dir dir;
    unsigned seed = 300;
    for (const threads_case& c : cases) {
        // The expected bytes are frame data only, with no stream or frame headers, so raw and
        // YUV4MPEG2 cases are compared in the same way.
        bytes in, want;
        const size_t out_frame = y4m_test::frame_bytes(c.result, c.w, c.h);
        // A case without tags is raw: its frames are joined bare, and the size in its arguments
        // does the work of the header.
        if (c.tags.empty()) {
            for (const bool field : c.field) {
                const bytes f = y4m_test::random_frame(c.format, c.w, c.h, seed++);
                y4m_test::append(in, f);
                y4m_test::append(want, y4m_test::model_convert(f, c.format, c.result, c.w, c.h,
                                                               field ? CHROMDN_MODE_FIELDS : CHROMDN_MODE_FRAME));
            }
        } else {
            stream s = y4m_test::random_stream(c.w, c.h, c.tags, static_cast<int>(c.field.size()), seed++, c.format);
            // Replaces the headers before encoding. In the mixed case they are what switches the
            // program between modes from one frame to the next.
            s.frame_headers = c.frame_headers;
            in = s.encode();
            for (size_t n = 0; n < c.field.size(); n++)
                y4m_test::append(want, y4m_test::model_convert(s.frames[n], c.format, c.result, c.w, c.h,
                                                               c.field[n] ? CHROMDN_MODE_FIELDS : CHROMDN_MODE_FRAME));
        }
        e2e::write_file(dir / "in", in);
        // One thread comes first as the plain case. Zero depends on the machine, so the number of
        // bands it leads to is not fixed, but the bytes are.
        for (const char* n : {"1", "2", "3", "0"}) {
            SCOPED_TRACE(std::string(c.name) + ", --threads " + n);
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"--threads", n, "in", "out"});
            const e2e::outcome r = run_stream(args, dir);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            bytes got = e2e::read_file(dir / "out");
            // Takes the headers off the output to match the expected bytes. The split also fails
            // if the output ends part way through a frame.
            if (!c.tags.empty()) {
                stream out;
                ASSERT_TRUE(y4m_test::split(got, out_frame, out));
                got.clear();
                for (const bytes& f : out.frames) y4m_test::append(got, f);
            }
            // Checked apart from the bytes, so a missing frame can be told from a wrongly
            // converted one.
            EXPECT_EQ(got.size(), want.size());
            EXPECT_TRUE(got == want);
        }
    }
}

// The peers' names for the layouts (ffmpeg's, GStreamer's), in any case,
// name the same layouts as the library's own.
TEST(Stream, LayoutsByThePeersNames) {
    // The names are given to the program and the ids to the model, so a name that stood for the
    // wrong layout would show as different bytes, not only as a refusal.
    struct named {
        const char* layout;
        const char* out_layout;  // nullptr: none given
        int in, out;
    };
    // Letter case is mixed on purpose in entries such as YUYV422 and I422_10LE. The first entry
    // gives no result layout and must get the planar one of its depth.
    const named cases[] = {
        {"uyvy422", nullptr, CHROMDN_UYVY, CHROMDN_I420},      {"YUYV422", "yuv420p", CHROMDN_YUY2, CHROMDN_I420},
        {"Y42B", "NV12", CHROMDN_I422, CHROMDN_NV12},           {"yuv422p10le", "p010le", CHROMDN_I422_10, CHROMDN_P010},
        {"I422_10LE", "I420_10LE", CHROMDN_I422_10, CHROMDN_I420_10},
        {"p210le", "yuv420p10le", CHROMDN_P210, CHROMDN_I420_10}, {"Y210", "P010_10LE", CHROMDN_Y210, CHROMDN_P010},
        {"yuv422p12le", "yuv420p12le", CHROMDN_I422_12, CHROMDN_I420_12},
        {"yuv422p16le", "yuv420p16le", CHROMDN_I422_16, CHROMDN_I420_16},
    };
    e2e::temp_dir dir;
    // These must agree with the "18x6" passed to --raw below, as the frame is made from the
    // numbers and read by the text.
    constexpr int w = 18, h = 6;
    for (const named& c : cases) {
        SCOPED_TRACE(c.layout);
        const bytes f = y4m_test::random_frame(c.in, w, h, 7);
        e2e::write_file(dir / "in.raw", f);
        std::vector<std::string> args = {"--raw", "18x6", "--layout", c.layout};
        if (c.out_layout) args.insert(args.end(), {"--out-layout", c.out_layout});
        args.insert(args.end(), {"in.raw", "out.raw"});
        const e2e::outcome r = run_stream(args, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        // No --mode is passed, and raw frames carry no tags to ask for fields, so the model runs
        // in frame mode.
        EXPECT_TRUE(e2e::read_file(dir / "out.raw") == y4m_test::model_convert(f, c.in, c.out, w, h, CHROMDN_MODE_FRAME));
    }
}

// Bad input, a case each: the one line of the message, status 1, and what
// the output holds: nothing, or the header and the whole frames before the
// fault, the same into a file and into a pipe.
TEST(Stream, BadInputGetsItsMessageAndWholeFramesOnly) {
    constexpr int w = 16, h = 8;
    const stream good = y4m_test::random_stream(w, h, "Ip C422", 1, 3);
    const bytes one = good.encode();  // header and one frame
    const std::string head = good.header + "\n";
    // Puts something after one good frame, so the fault falls in the second. Messages count frames
    // from 0 and call it frame 1, and the good frame must still be in the output.
    auto with = [&](const std::string& tail) {
        bytes b = one;
        y4m_test::append(b, tail);
        return b;
    };
    // Takes the string's whole length, zero bytes included. The RIFF case needs that, and gives
    // its length of 12 outright because a plain literal would end at the first zero byte.
    auto text = [](const std::string& s) { return bytes(s.begin(), s.end()); };
    // The output after one good frame: 30 bytes of header line, 6 of FRAME and its newline, and 16
    // * 8 * 3 / 2 = 192 of picture, 228 in all.
    const size_t out_one = std::string("YUV4MPEG2 W16 H8 Ip C420mpeg2\nFRAME\n").size() + y4m_test::i420_bytes(w, h);
    const size_t raw_frame = y4m_test::packed422_bytes(w, h);
    // There is a newline at the end, but past the 65536 bytes within which the program looks for
    // one, so the header is refused without being read to its end.
    bytes long_header = text("YUV4MPEG2 W16 H8 C422 X" + std::string(70000, 'x') + "\n");
    bytes mixed = text("YUV4MPEG2 W16 H8 Im C422\nFRAME\n");
    bytes mixed_bad = text("YUV4MPEG2 W16 H8 Im C422\nFRAME Itx?\n");
    // The output's header line alone. The stream header was good, so it is already out when the
    // first frame's tag is refused.
    const long mixed_head = static_cast<long>(std::string("YUV4MPEG2 W16 H8 Im C420mpeg2\n").size());
    const std::string wanted =
        "the input must be C422, C422p10, C422p12 or C422p16 (planar 4:2:2 of 8, 10, 12 or 16 bits)";
    // The layouts the messages list, in the program's order; adding a layout to the program
    // changes these texts too.
    const std::string sources = "uyvy, yuy2, i422, nv16, v210, i422_10, i422_12, i422_16, p210 or y210 is wanted";
    const std::string results = "i420, nv12, i420_10, i420_12, i420_16 or p010 is wanted";
    const stream good10 = y4m_test::random_stream(w, h, "C422p10", 1, 4, CHROMDN_I422_10);
    auto with10 = [&](const std::string& tail) {
        bytes b = good10.encode();
        y4m_test::append(b, tail);
        return b;
    };
    // As for 8 bits, but with two bytes a sample: 25 bytes of header line, 6 of frame header and
    // 384 of picture, 415 in all.
    const size_t out_one10 = std::string("YUV4MPEG2 W16 H8 C420p10\nFRAME\n").size() +
                             y4m_test::frame_bytes(CHROMDN_I420_10, w, h);
    const size_t v210_frame = y4m_test::frame_bytes(CHROMDN_V210, w, h);
    struct bad_case {
        const char* name;
        bytes input;
        std::vector<std::string> args;  // before the input and output names
        // The program's name and the closing newline are added when it is compared. Empty means
        // that the run must succeed, as a header with no frames after it is a valid stream.
        std::string message;            // after "chromdn-stream: "
        // Signed, to leave room for -1. Zero would be something else: a file that was made and
        // left empty.
        long out_bytes;                 // -1: no output file made
    };
    // Faults in the options are reported even with an empty input, so they are judged before the
    // input is read. Frame sizes in the messages follow the layout: 16 * 8 * 2 = 256 bytes for 8
    // bits, 512 for 10. In the last case --mode takes the input's name as its value, hence the
    // complaint about a mode called "in".
    const std::vector<bad_case> cases = {
        {"empty input", {}, {}, "in: not a YUV4MPEG2 stream (the input is empty)", -1},
        {"another format", text(std::string("RIFF\x10\0\0\0WAVE", 12)), {}, "in: not a YUV4MPEG2 stream (it starts \"RIFF\\x10\\x00\\x00\\x00WAVE\")", -1},
        {"stream header without its end", long_header, {}, "in: the stream header has no newline within 65536 bytes", -1},
        {"stream header cut short", text("YUV4MPEG2 W16 H8"), {}, "in: the input ends inside the stream header (16 bytes without a newline)", -1},
        {"no W", text("YUV4MPEG2 H8 C422\n"), {}, "in: the stream header has no W tag (width)", -1},
        {"no H", text("YUV4MPEG2 W16 C422\n"), {}, "in: the stream header has no H tag (height)", -1},
        {"malformed H", text("YUV4MPEG2 W16 H8x C422\n"), {}, "in: malformed H tag \"H8x\": a number from 1 is wanted", -1},
        {"zero width", text("YUV4MPEG2 W0 H8 C422\n"), {}, "in: malformed W tag \"W0\": a number from 1 is wanted", -1},
        {"too wide", text("YUV4MPEG2 W16385 H8 C422\n"), {}, "in: width 16385 is past the largest, 16384", -1},
        {"too high", text("YUV4MPEG2 W16 H99999999999999999999 C422\n"), {},
         "in: height 99999999999999999999 is past the largest, 16384", -1},
        {"4:2:0 input", text("YUV4MPEG2 W16 H8 C420jpeg\n"), {}, "in: sampling \"C420jpeg\" is not supported: " + wanted, -1},
        {"10-bit 4:2:0 input", text("YUV4MPEG2 W16 H8 C420p10\n"), {}, "in: sampling \"C420p10\" is not supported: " + wanted, -1},
        {"14-bit input", text("YUV4MPEG2 W16 H8 C422p14\n"), {}, "in: sampling \"C422p14\" is not supported: " + wanted, -1},
        {"a control byte in the C tag", text("YUV4MPEG2 W16 H8 C422\x1b[2J\n"), {},
         "in: sampling \"C422\\x1b[2J\" is not supported: " + wanted, -1},
        {"no C tag", text("YUV4MPEG2 W16 H8\n"), {}, "in: the stream header has no C tag, which means 4:2:0: " + wanted, -1},
        {"10-bit stream ends inside a frame", with10("FRAME\n" + std::string(301, 'z')), {},
         "in: frame 1: the input ends inside the frame (301 of its 512 bytes)", static_cast<long>(out_one10)},
        {"header line ended by CR LF", text("YUV4MPEG2 W16 H8 C422\r\n"), {},
         "in: sampling \"C422\\x0d\" is not supported: " + wanted, -1},
        {"malformed I", text("YUV4MPEG2 W16 H8 Ix C422\n"), {}, "in: malformed I tag \"Ix\": Ip, It, Ib, Im or I? is wanted", -1},
        {"misspelt FRAME", with("FRMAE\n"), {},
         "in: frame 1: no FRAME marker where the frame should start (found \"FRMAE\")", static_cast<long>(out_one)},
        {"FRAME missing", with(std::string(300, 'q')), {},
         "in: frame 1: no FRAME marker where the frame should start (found \"qqqqqqqqqqqqqqqqqqqqqqqq...\")",
         static_cast<long>(out_one)},
        {"frame header without its end", with("FRAME Itpi"), {},
         "in: frame 1: the input ends inside the frame header (10 bytes without a newline)", static_cast<long>(out_one)},
        {"ends inside a frame", with("FRAME\n" + std::string(100, 'z')), {},
         "in: frame 1: the input ends inside the frame (100 of its 256 bytes)", static_cast<long>(out_one)},
        {"header only, then the end", text(head), {}, "", static_cast<long>(out_one - 6 - y4m_test::i420_bytes(w, h))},
        {"mixed frame without I", mixed, {},
         "in: frame 0: no I tag in a mixed (Im) stream: Ixyz with y = i (two fields) or p (one picture) is wanted, "
         "or --mode",
         mixed_head},
        {"mixed frame with a bad I", mixed_bad, {},
         "in: frame 0: unusable I tag \"Itx?\": Ixyz with y = i (two fields) or p (one picture) is wanted, or --mode",
         mixed_head},
        {"raw frame cut short", bytes(2 * raw_frame + 5, 9), {"--raw", "16x8"},
         "in: frame 2: the input ends inside the frame (5 of its " + std::to_string(raw_frame) + " bytes)",
         static_cast<long>(2 * y4m_test::i420_bytes(w, h))},
        {"raw size malformed", {}, {"--raw", "16x"}, "malformed size \"16x\" for --raw: WxH is wanted, each from 1 to 16384", -1},
        {"raw size zero", {}, {"--raw=0x8"}, "malformed size \"0x8\" for --raw: WxH is wanted, each from 1 to 16384", -1},
        {"raw size too large", {}, {"--raw=16x16385"}, "malformed size \"16x16385\" for --raw: WxH is wanted, each from 1 to 16384", -1},
        {"raw v210 frame cut short", bytes(v210_frame + 5, 9), {"--raw", "16x8", "--layout", "v210"},
         "in: frame 1: the input ends inside the frame (5 of its " + std::to_string(v210_frame) + " bytes)",
         static_cast<long>(y4m_test::frame_bytes(CHROMDN_I420_10, w, h))},
        {"v210 of an odd width", bytes(100, 0), {"--raw", "15x8", "--layout=v210"},
         "--raw 15x8 in v210: a width the format cannot lay out (v210 takes even widths only)", -1},
        {"unknown layout", {}, {"--raw", "16x8", "--layout", "yuv422p10be"},
         "unknown layout \"yuv422p10be\" for --layout: " + sources, -1},
        {"4:2:0 layout in", {}, {"--raw", "16x8", "--layout", "nv12"},
         "layout \"nv12\" for --layout is 4:2:0, not 4:2:2: " + sources, -1},
        {"4:2:2 layout out", {}, {"--raw", "16x8", "--out-layout", "nv16"},
         "layout \"nv16\" for --out-layout is 4:2:2, not 4:2:0: " + results, -1},
        {"unknown layout out", {}, {"--raw", "16x8", "--out-layout", "p016"},
         "unknown layout \"p016\" for --out-layout: " + results, -1},
        {"10 bits out of 8", {}, {"--raw", "16x8", "--out-layout", "p010"},
         "--out-layout p010 (10 bits) does not keep the depth of uyvy (8 bits): i420 or nv12 is wanted", -1},
        {"8 bits out of 12", {}, {"--out-layout=nv12", "--layout", "yuv422p12le", "--raw", "16x8"},
         "--out-layout nv12 (8 bits) does not keep the depth of i422_12 (12 bits): i420_12 is wanted", -1},
        {"layout without --raw", one, {"--layout", "uyvy"},
         "--layout is for --raw frames: a YUV4MPEG2 stream's C tag gives its layout", -1},
        {"output layout without --raw", one, {"--out-layout", "nv12"},
         "--out-layout is for --raw frames: a YUV4MPEG2 stream's planes are written as its C tag says", -1},
        {"unknown mode", one, {"--mode", "fields"}, "unknown mode \"fields\": auto, frame or field is wanted", -1},
        {"thread count too large", one, {"--threads", "65"},
         "malformed thread count \"65\" for --threads: a number from 0 (one per processor) to 64 is wanted", -1},
        {"negative thread count", one, {"--threads=-1"},
         "malformed thread count \"-1\" for --threads: a number from 0 (one per processor) to 64 is wanted", -1},
        {"thread count not a number", one, {"--threads", "2x"},
         "malformed thread count \"2x\" for --threads: a number from 0 (one per processor) to 64 is wanted", -1},
        {"thread count empty", one, {"--threads="},
         "malformed thread count \"\" for --threads: a number from 0 (one per processor) to 64 is wanted", -1},
        {"unknown option", one, {"--fast"}, "unknown option --fast (see --help)", -1},
        {"option without its value", one, {"--mode"}, "unknown mode \"in\": auto, frame or field is wanted", -1},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case: an "out" left by the case before would defeat the check that
        // no output was made.
        e2e::temp_dir dir;
        e2e::write_file(dir / "in", c.input);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"in", "out"});
        const e2e::outcome r = run_stream(args, dir);
        if (c.message.empty()) {  // not bad: a stream of no frames
            EXPECT_EQ(r.status, 0) << r.err;
        } else {
            EXPECT_EQ(r.status, 1);
            // The whole error stream is compared, so a second message or a stray warning fails the
            // case as well.
            EXPECT_EQ(r.err, "chromdn-stream: " + c.message + "\n");
        }
        // The fault was found before there was anything to write, so the output must not even have
        // been created, and there is nothing to compare with a pipe.
        if (c.out_bytes < 0) {
            EXPECT_FALSE(e2e::exists(dir / "out"));
            continue;
        }
        const bytes file = e2e::read_file(dir / "out");
        EXPECT_EQ(static_cast<long>(file.size()), c.out_bytes);
        // The second run leaves out the output name and so writes to standard output. A file can
        // be cut back after a fault but a pipe cannot, so equal bytes show that nothing partial
        // was sent.
        std::vector<std::string> piped = c.args;
        piped.push_back("in");
        const e2e::outcome q = run_stream(piped, dir, {.stdout_pipe = true});
        EXPECT_EQ(q.err, r.err);
        EXPECT_TRUE(q.out == file) << "into a pipe, not the same bytes as into a file";
    }
}

// Both refusals must come before the output is opened for writing. Opening it with truncation
// would already have emptied the input in the first run, and left an empty out.y4m behind in the
// second; so the test looks at the files as well as the messages.
TEST(Stream, RefusesToWriteOverItsInputOrAMissingOne) {
    e2e::temp_dir dir;
    const bytes in = y4m_test::random_stream(8, 4, "C422", 2, 5).encode();
    e2e::write_file(dir / "in.y4m", in);
    e2e::outcome r = run_stream({"in.y4m", "in.y4m"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "chromdn-stream: the output in.y4m is the input in.y4m\n");
    EXPECT_TRUE(e2e::read_file(dir / "in.y4m") == in);
    r = run_stream({"missing.y4m", "out.y4m"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "chromdn-stream: cannot open missing.y4m: No such file or directory\n");
    EXPECT_FALSE(e2e::exists(dir / "out.y4m"));
}

// A reader that takes a little and goes away: one message, status 1.
TEST(Stream, ClosedPipeDownstreamEndsTheRunOnce) {
    e2e::temp_dir dir;
    // Twelve result frames come to about 7.4 MB, far more than a pipe holds, so the program is
    // still writing when the reader goes away.
    e2e::write_file(dir / "in.y4m", y4m_test::random_stream(720, 576, "C422", 12, 9).encode());
    // The reader takes at most 1000 bytes, less than one frame, and returns.
    const e2e::outcome r = run_stream({"in.y4m"}, dir, {.stdout_pipe = true, .pipe_reader = [](int fd) {
        static uint8_t buf[1000];
        const ssize_t n = read(fd, buf, sizeof buf);
        // A failed read gives -1, which is raised to 0 so that the range is empty and not
        // backwards.
        return bytes(buf, buf + std::max<ssize_t>(n, 0));
    }});
    // An exit status with a message, not death by SIGPIPE, which would end the process without a
    // word.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "chromdn-stream: cannot write standard output: Broken pipe\n");
}

// Stopped by a signal while it waits for the rest of a frame, into a file:
// the process ends by that signal, the file holds the header and the
// frames before, whole.
TEST(Stream, StoppedBySignalLeavesWholeFramesInAFile) {
    e2e::temp_dir dir;
    constexpr int w = 32, h = 16;
    const stream in = y4m_test::random_stream(w, h, "It C422", 2, 11);
    const bytes all = in.encode();
    // The input is a named pipe so that the test decides how much of it arrives: with the writing
    // end held open, the program waits in the middle of a frame and sees no end of input.
    const std::string fifo = dir / "in.y4m";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        // _exit and not exit, so that the child does not run the test program's own cleanup or
        // flush its buffered output a second time.
        if (chdir(dir.path.c_str()) != 0) _exit(120);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(null, 1), dup2(null, 2);
        // Nothing follows this in the child, which relies on the call not coming back: past it the
        // child would run on as a second copy of the test.
        e2e::exec_program(CHROMDN_STREAM_BIN, {"in.y4m", "out.y4m"});
    }
    // Opening a FIFO to write waits until someone opens it to read, so the program has reached its
    // input once this returns.
    const int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    // Everything but the last 512 bytes: a planar 4:2:2 frame of 32x16 takes 1024, so frame 0 is
    // complete and half of frame 1 is missing.
    const size_t frame1_half = all.size() - y4m_test::planar422_bytes(w, h) / 2;
    ASSERT_EQ(write(writer, all.data(), frame1_half), static_cast<ssize_t>(frame1_half));
    const std::string want_head = "YUV4MPEG2 W32 H16 It C420mpeg2\nFRAME\n";
    // 37 bytes of headers and 32 * 16 * 3 / 2 = 768 of picture, 805 in all: the output once frame
    // 0 is written.
    const size_t want_size = want_head.size() + y4m_test::i420_bytes(w, h);
    // Gives 0 while the output does not exist yet, so the wait below needs no separate case for
    // it.
    auto out_size = [&] {
        struct stat st;
        return stat((dir / "out.y4m").c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
    };
    // The signal must come after frame 0 is out, or the file could rightly hold less. The wait
    // gives up after 20000 sleeps of a millisecond, and the comparison at the end then reports
    // what is missing.
    for (int i = 0; i < 20000 && out_size() < want_size; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(pid, SIGTERM);
    int st = 0;
    waitpid(pid, &st, 0);
    // Closed only after the process has ended. Closing it sooner would give the program an end of
    // input inside a frame, which is an error with a message and status 1 and not the case tested
    // here.
    close(writer);
    ASSERT_TRUE(WIFSIGNALED(st));
    EXPECT_EQ(WTERMSIG(st), SIGTERM);
    bytes want(want_head.begin(), want_head.end());
    // The It tag asks for field mode, hence the true.
    y4m_test::append(want, y4m_test::library_convert(in.frames[0], w, h, true));
    EXPECT_TRUE(e2e::read_file(dir / "out.y4m") == want);
}

// Into a file opened to append (>>), a failed run keeps what the file held
// before, and only whole frames after it.
TEST(Stream, AppendedOutputKeepsWhatWasThere) {
    e2e::temp_dir dir;
    const stream s = y4m_test::random_stream(8, 4, "C422", 1, 13);
    bytes in = s.encode();
    // A second frame header with two bytes of picture, so the run fails after one good frame.
    y4m_test::append(in, "FRAME\n12");
    e2e::write_file(dir / "in.y4m", in);
    e2e::write_file(dir / "out.y4m", bytes{'k', 'e', 'e', 'p', '\n'});
    // Started by hand because standard output has to be a descriptor opened with O_APPEND, as the
    // shell's >> would give.
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path.c_str()) != 0) _exit(120);
        // Neither O_CREAT nor O_TRUNC: the file written above must be there, and its old content
        // must survive the opening.
        const int out = open("out.y4m", O_WRONLY | O_APPEND);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(out, 1), dup2(null, 2);
        e2e::exec_program(CHROMDN_STREAM_BIN, {"in.y4m"});
    }
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
    // The old line comes first and the stream starts after it. Cutting the file back to a length
    // counted from 0 and not from where the run began would damage this start.
    std::string want = "keep\nYUV4MPEG2 W8 H4 C420mpeg2\nFRAME\n";
    bytes expect(want.begin(), want.end());
    y4m_test::append(expect, y4m_test::library_convert(s.frames[0], 8, 4, false));
    EXPECT_TRUE(e2e::read_file(dir / "out.y4m") == expect);
}

// The program's whole-frame rules in less usual environments: a file-size
// limit, the error stream as the output, a closed standard output, a read
// error or a full disk part way through a frame, into a file and a pipe.
TEST(Stream, WholeFramesInEveryEnvironment) {
    // The runs share one input of four frames and a copy cut short. The helpers below build the
    // exact output for a given number of whole frames, so a leftover piece of a frame or a message
    // in the wrong place fails the comparison.
    e2e::temp_dir dir;
    constexpr int w = 720, h = 576;
    const stream s = y4m_test::random_stream(w, h, "It C422", 4, 21);
    e2e::write_file(dir / "in.y4m", s.encode());
    const bytes all = s.encode();
    // A thousand bytes less is far under one frame, so three frames stay whole and the fourth
    // fails part way through.
    const bytes cut(all.begin(), all.end() - 1000);  // the last frame cut short
    e2e::write_file(dir / "cut.y4m", cut);
    const std::string head = "YUV4MPEG2 W720 H576 It C420mpeg2\n";
    // With no frames this is the header line alone, which is what a run that failed on its first
    // frame may leave.
    auto first = [&](size_t k) {  // the output's header and first k frames
        bytes b(head.begin(), head.end());
        for (size_t n = 0; n < k; n++) {
            y4m_test::append(b, "FRAME\n");
            y4m_test::append(b, y4m_test::library_convert(s.frames[n], w, h, true));
        }
        return b;
    };
    // For faults whose place in the stream is not fixed. The split has to succeed first: it fills
    // in the count of frames with which the exact output is then rebuilt.
    auto whole = [&](const bytes& out) {  // nothing, or the header and some first frames, whole
        stream got;
        return out.empty() || (y4m_test::split(out, y4m_test::i420_bytes(w, h), got) && out == first(got.frames.size()));
    };
    // The 6 bytes are FRAME and its newline: 6 + 622080 = 622086 bytes for each frame written.
    const size_t frame_out = 6 + y4m_test::i420_bytes(w, h);

    // The limit allows the header, two frames and 100 bytes of the third. A write can therefore
    // succeed in part, and those bytes must be gone from the file at the end.
    e2e::outcome r = run_stream({"in.y4m", "out.y4m"}, dir, {.file_limit = long(head.size() + 2 * frame_out + 100)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "chromdn-stream: cannot write out.y4m: File too large\n");
    EXPECT_TRUE(e2e::read_file(dir / "out.y4m") == first(2));

    // Here the error stream is the output file itself, so a message would land in the middle of
    // the video. The program has to stay silent, and its status is all that tells of the fault.
    r = run_stream({"cut.y4m"}, dir, {.out_path = dir / "shared.y4m", .err_is_out = true});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(e2e::read_file(dir / "shared.y4m") == first(3)) << "a message went into the output file";
    // The same through a pipe, where a message once sent could not be taken back.
    r = run_stream({"cut.y4m"}, dir, {.stdout_pipe = true, .err_is_out = true});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out == first(3)) << "a message went into the output pipe";

    // With descriptor 1 closed, the next file opened would get that number, and output meant for
    // standard output could end up in it. The program must report the closed descriptor instead.
    r = run_stream({"in.y4m"}, dir, {.closed = {1}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "chromdn-stream: cannot write standard output: Bad file descriptor\n");
    // Without file names the program reads standard input, so this is the matching case for
    // descriptor 0.
    r = run_stream({}, dir, {.closed = {0}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "chromdn-stream: cannot read standard input: Bad file descriptor\n");

    // The read that fails is chosen by its count, and how many bytes a read covers is the
    // program's affair; so the check accepts any number of frames, as long as they are whole.
    for (const char* nth : {"1", "3", "5"}) {
        SCOPED_TRACE(std::string("read ") + nth + " fails");
        for (const bool pipe : {false, true}) {
            // A lone dash as the output name stands for standard output, so both runs pass the
            // same number of arguments.
            r = run_stream({"in.y4m", pipe ? "-" : "out.y4m"}, dir,
                           {.stdout_pipe = pipe, .env = e2e::shim({{"SHIM_FILE", "in.y4m"}, {"SHIM_READ_FAIL", nth}})});
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("cannot read: Input/output error\n"), std::string::npos) << r.err;
            EXPECT_TRUE(whole(pipe ? r.out : e2e::read_file(dir / "out.y4m"))) << (pipe ? "into a pipe" : "into a file");
        }
    }
    // Room for two frames but not for the 33-byte header line as well: 1244172 bytes against the
    // 1244205 needed. The second frame does not fit, and just one must be left.
    r = run_stream({"in.y4m", "out.y4m"}, dir,
                   {.env = e2e::shim({{"SHIM_FILE", "out.y4m"}, {"SHIM_SPACE", std::to_string(2 * frame_out)}})});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "chromdn-stream: cannot write out.y4m: No space left on device\n");
    EXPECT_TRUE(e2e::read_file(dir / "out.y4m") == first(1));
}

// A signal while a frame is going into a pipe that nobody reads yet: that
// frame goes out whole (once the reader takes it), then the process ends by
// the signal.
TEST(Stream, SignalWhileWritingIntoAPipeFinishesTheFrame) {
    e2e::temp_dir dir;
    constexpr int w = 720, h = 576;
    // Six frames of 622086 bytes are much more than a pipe holds, so the program blocks in a write
    // with no reader taking the data.
    const stream s = y4m_test::random_stream(w, h, "Ip C422", 6, 31);
    e2e::write_file(dir / "in.y4m", s.encode());
    int reader = -1;
    const pid_t pid = e2e::start_into_pipe(CHROMDN_STREAM_BIN, {"in.y4m"}, dir.path.string(), reader);
    ASSERT_GT(pid, 0);
    const e2e::signalled_run r = e2e::terminate_while_writing(pid, reader);
    // The process must outlive the signal until its frame has been taken; ending at once would
    // leave the reader with part of a frame.
    EXPECT_TRUE(r.still_running) << "ended with a frame half written";
    const bytes& out = r.out;
    ASSERT_TRUE(WIFSIGNALED(r.status));
    EXPECT_EQ(WTERMSIG(r.status), SIGTERM);
    stream got;
    // Splitting works only if the output ends at the end of a frame, so this is the check that
    // nothing was cut.
    ASSERT_TRUE(y4m_test::split(out, y4m_test::i420_bytes(w, h), got)) << out.size() << " bytes: a piece of a frame";
    // At least the frame under way must arrive, and fewer than the six in the input: all six would
    // mean that the signal was not heeded.
    EXPECT_GE(got.frames.size(), 1u);
    EXPECT_LT(got.frames.size(), 6u);
    for (size_t n = 0; n < got.frames.size(); n++)
        EXPECT_TRUE(got.frames[n] == y4m_test::library_convert(s.frames[n], w, h, false));
}

// Checks the start of both texts and that --help names the layouts of the model's table, so a
// layout added there without a line in the help fails here. Names are looked for as whole words,
// because a plain search for i420 would be satisfied by i420_10.
TEST(Stream, HelpAndVersion) {
    e2e::temp_dir dir;
    e2e::outcome r = run_stream({"--help"}, dir, {.stdout_pipe = true});
    EXPECT_EQ(r.status, 0);
    const std::string help(r.out.begin(), r.out.end());
    EXPECT_EQ(help.rfind("usage: chromdn-stream [--mode auto|frame|field]", 0), 0u);
    auto has_word = [&](const std::string& word) {
        // The underscore counts as part of a word, since the layout names contain it. The cast is
        // needed because isalnum is undefined for negative values, which a plain char may hold.
        auto inside = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
        // Goes on one character past a rejected match, as the name may stand alone further along
        // in the text.
        for (size_t at = help.find(word); at != std::string::npos; at = help.find(word, at + 1))
            if ((at == 0 || !inside(help[at - 1])) && (at + word.size() == help.size() || !inside(help[at + word.size()])))
                return true;
        return false;
    };
    for (const fmodel::format& f : fmodel::formats())  // each layout --layout and --out-layout take
        EXPECT_TRUE(has_word(f.name)) << f.name << " is not in --help";
    r = run_stream({"--version"}, dir, {.stdout_pipe = true});
    EXPECT_EQ(r.status, 0);
    // A prefix only: the text goes on after the version, among other things with the kernels in
    // use, which depend on the machine.
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()).rfind(std::string("chromdn-stream ") + chromdn_version(), 0), 0u);
}

// CHROMDN_KERNELS caps the library's kernels at a level by its name; a
// name of no level leaves the best.
TEST(Stream, KernelLevelFromTheEnvironment) {
    e2e::temp_dir dir;
    // Asked of the library inside the test program, as the expected level depends on the CPU the
    // test runs on.
    const std::string best = chromdn::simd_name(chromdn::simd_best());
    // Setting the cap returns the level that really results, which is how the test learns what
    // "sse2" means on this machine.
    const std::string up_to_sse2 = chromdn::simd_name(chromdn::simd_cap(chromdn::simd::sse2));  // scalar on ARM
    // The cap holds for this whole process, so it is lifted again; the tests run after this one
    // would otherwise use the lower level.
    chromdn::simd_cap(chromdn::simd_best());
    for (auto [setting, level] : {std::pair<std::string, std::string>{"scalar", "scalar"}, {"sse2", up_to_sse2},
                                  {"no-such-level", best}, {best, best}}) {
        // The variable is set for the started program only. The version text is the way to see,
        // from outside, which level it chose.
        const e2e::outcome r = run_stream({"--version"}, dir, {.stdout_pipe = true, .env = {{"CHROMDN_KERNELS", setting}}});
        EXPECT_EQ(r.status, 0);
        // The comma before and the word after pin the whole name, so a level whose name is part of
        // a longer one cannot match by chance.
        EXPECT_NE(std::string(r.out.begin(), r.out.end()).find(", " + level + " kernels)"), std::string::npos)
            << "CHROMDN_KERNELS=" << setting << ": " << std::string(r.out.begin(), r.out.end());
    }
}

}  // namespace
