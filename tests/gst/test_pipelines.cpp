// SPDX-License-Identifier: BSD-2-Clause
// The chromdn element in real pipelines run by gst-launch-1.0: the same
// bytes as chromdn-stream on the same frames, every format from ffmpeg or
// videotestsrc as the library converts it, alternate fields from
// GStreamer's interlace element, H.264 and H.265 files of each depth that
// ffmpeg decodes, the README's pipelines as they stand, and
// gst-inspect-1.0 clean, with the caps it prints.
// The plugin comes from the build tree, in a registry of the tests' own;
// every GLib warning in them is fatal.
#include <gtest/gtest.h>

#include <chromdn.h>

#include <cstdlib>
#include <string>

#include "run.h"
#include "shell.h"

namespace {

using e2e::sh;

// The bytes of one w x h picture in a library format, its planes tight
// (the row bytes the library gives, which are GStreamer's default strides
// and ffmpeg's rows at the widths used here).
size_t picture_bytes(int format, int w, int h) {
    size_t n = 0;
    for (int p = 0; p < chromdn_format_describe(format)->planes; p++) {
        int row = 0, rows = 0;
        EXPECT_EQ(chromdn_plane_size(format, w, h, p, &row, &rows), CHROMDN_OK);
        n += size_t(row) * size_t(rows);
    }
    return n;
}

// A tight picture at `at` as the library takes it.
chromdn_picture tight(int format, int w, int h, uint8_t* at) {
    chromdn_picture pic = {format, w, h, {}, {}};
    for (int p = 0; p < chromdn_format_describe(format)->planes; p++) {
        int row = 0, rows = 0;
        chromdn_plane_size(format, w, h, p, &row, &rows);
        pic.data[p] = at, pic.stride[p] = row;
        at += size_t(row) * size_t(rows);
    }
    return pic;
}

// The library's conversion of pictures back to back: each `rows` high (a
// field's, for one field a picture), in the mode `mode_of` gives for its
// index.
template <typename Mode>
e2e::bytes library_convert(e2e::bytes in, int from, int to, int w, int rows, Mode mode_of) {
    const size_t in_size = picture_bytes(from, w, rows), out_size = picture_bytes(to, w, rows);
    e2e::bytes out(in.size() / in_size * out_size);
    for (size_t k = 0; k < in.size() / in_size; k++) {
        const chromdn_picture src = tight(from, w, rows, in.data() + k * in_size);
        const chromdn_picture dst = tight(to, w, rows, out.data() + k * out_size);
        EXPECT_EQ(chromdn_convert(&src, &dst, mode_of(k)), CHROMDN_OK);
    }
    return out;
}

class Pipelines : public ::testing::Test {
protected:
    e2e::temp_dir dir;
    std::string cwd() const { return dir.path.string(); }
    void SetUp() override {
#ifdef CHROMDN_SANITIZED
        GTEST_SKIP() << "a sanitized plugin cannot be loaded by gst-launch-1.0; the harness tests cover it";
#endif
        if (!e2e::have("gst-launch-1.0")) GTEST_SKIP() << "gst-launch-1.0 is not installed: skipping";
        setenv("GST_PLUGIN_PATH", CHROMDN_GST_PLUGIN_DIR, 1);
        setenv("GST_REGISTRY", CHROMDN_GST_REGISTRY_DIR "/gst-pipeline-registry.bin", 1);
        setenv("G_DEBUG", "fatal-warnings", 1);
    }
    // ffmpeg's test pattern as packed 4:2:2 frames, 720 x 576.
    void make_frames(int frames) {
        ASSERT_EQ(sh("ffmpeg -loglevel error -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v " +
                         std::to_string(frames) + " -pix_fmt uyvy422 -f rawvideo clip.uyvy",
                     cwd())
                      .first,
                  0);
    }
};

TEST_F(Pipelines, SameBytesAsChromdnStream) {
    NEED("ffmpeg");
    make_frames(10);
    struct mode_case {
        const char* parse;   // rawvideoparse's interlacing
        const char* stream;  // chromdn-stream's mode
    };
    for (const mode_case c : {mode_case{"interlaced=true top-field-first=true", "field"},
                              mode_case{"interlaced=false", "frame"}}) {
        SCOPED_TRACE(c.stream);
        const auto [st, out] = sh(std::string("gst-launch-1.0 -q filesrc location=clip.uyvy ! rawvideoparse format=uyvy "
                                              "width=720 height=576 framerate=25/1 ") +
                                      c.parse + " ! chromdn n-threads=3 ! filesink location=gst.yuv",
                                  cwd());
        ASSERT_EQ(st, 0) << out;
        ASSERT_EQ(sh(std::string("chromdn-stream --raw 720x576 --mode ") + c.stream + " clip.uyvy stream.yuv", cwd()).first, 0);
        const e2e::bytes got = e2e::read_file(dir / "gst.yuv");
        EXPECT_EQ(got.size(), size_t{10} * 720 * 576 * 3 / 2);
        EXPECT_TRUE(got == e2e::read_file(dir / "stream.yuv"));
    }
}

// Every 4:2:2 format, made by ffmpeg (or, for the two it cannot write,
// by videotestsrc), read by rawvideoparse, through the element into a
// result of its depth: the library's bytes for each frame, interlaced
// (field by field) and progressive.
TEST_F(Pipelines, EveryFormatThroughRawvideoparse) {
    NEED("ffmpeg");
    struct format_case {
        const char* ffmpeg;  // the pixel format ffmpeg writes, or "" for videotestsrc
        const char* caps;    // GStreamer's name
        const char* parse;   // rawvideoparse's
        int from;
        const char* result;
        int to;
    };
    const format_case cases[] = {
        {"-pix_fmt uyvy422", "UYVY", "uyvy", CHROMDN_UYVY, "I420", CHROMDN_I420},
        {"-pix_fmt yuyv422", "YUY2", "yuy2", CHROMDN_YUY2, "NV12", CHROMDN_NV12},
        {"-pix_fmt yuv422p", "Y42B", "y42b", CHROMDN_I422, "NV12", CHROMDN_NV12},
        {"", "NV16", "nv16", CHROMDN_NV16, "I420", CHROMDN_I420},
        {"-pix_fmt yuv422p10le -c:v v210", "v210", "v210", CHROMDN_V210, "P010_10LE", CHROMDN_P010},
        {"-pix_fmt yuv422p10le", "I422_10LE", "i422-10le", CHROMDN_I422_10, "I420_10LE", CHROMDN_I420_10},
        {"", "Y210", "y210", CHROMDN_Y210, "I420_10LE", CHROMDN_I420_10},
        {"-pix_fmt yuv422p12le", "I422_12LE", "i422-12le", CHROMDN_I422_12, "I420_12LE", CHROMDN_I420_12},
    };
    const int w = 720, h = 576, frames = 4;
    for (const format_case& c : cases) {
        SCOPED_TRACE(c.caps);
        const std::string make =
            *c.ffmpeg ? "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 4 " +
                            std::string(c.ffmpeg) + " -f rawvideo in.raw"
                      : "gst-launch-1.0 -q videotestsrc num-buffers=4 pattern=smpte ! video/x-raw,format=" +
                            std::string(c.caps) + ",width=720,height=576,framerate=25/1 ! filesink location=in.raw";
        ASSERT_EQ(sh(make, cwd()).first, 0) << make;
        const e2e::bytes in = e2e::read_file(dir / "in.raw");
        ASSERT_EQ(in.size(), frames * picture_bytes(c.from, w, h));
        for (const bool interlaced : {true, false}) {
            const std::string parse = std::string("rawvideoparse format=") + c.parse +
                                      " width=720 height=576 framerate=25/1 interlaced=" +
                                      (interlaced ? "true top-field-first=true" : "false");
            const std::string to = std::string(" ! chromdn ! video/x-raw,format=") + c.result;
            const auto [st, out] =
                sh("gst-launch-1.0 -q filesrc location=in.raw ! " + parse + to + " ! filesink location=out.raw", cwd());
            ASSERT_EQ(st, 0) << out;
            const int mode = interlaced ? CHROMDN_MODE_FIELDS : CHROMDN_MODE_FRAME;
            EXPECT_TRUE(e2e::read_file(dir / "out.raw") ==
                        library_convert(in, c.from, c.to, w, h, [mode](size_t) { return mode; }))
                << (interlaced ? "interlaced" : "progressive");
        }
    }
}

// One field a buffer, as GStreamer's interlace element makes it from
// progressive frames (top field first): each field through the element is
// the library's conversion of that field alone, by its parity.
TEST_F(Pipelines, AlternateFieldsFromTheInterlaceElement) {
    NEED("ffmpeg");
    if (sh("gst-inspect-1.0 interlace >/dev/null 2>&1", cwd()).first != 0)
        GTEST_SKIP() << "GStreamer's interlace element (gstreamer1.0-plugins-bad) is not installed: skipping";
    ASSERT_EQ(sh("ffmpeg -loglevel error -f lavfi -i testsrc2=size=720x576:rate=50 -frames:v 8 -pix_fmt yuv422p10le "
                 "-f rawvideo frames.raw",
                 cwd())
                  .first,
              0);
    const std::string fields = "gst-launch-1.0 -q filesrc location=frames.raw ! rawvideoparse format=i422-10le "
                               "width=720 height=576 framerate=50/1 ! interlace field-pattern=1:1 "
                               "top-field-first=true ! 'video/x-raw(format:Interlaced),interlace-mode=alternate' ! ";
    auto [st, out] = sh(fields + "filesink location=fields.raw", cwd());
    ASSERT_EQ(st, 0) << out;
    std::tie(st, out) = sh(fields + "chromdn ! filesink location=out.raw", cwd());
    ASSERT_EQ(st, 0) << out;
    const e2e::bytes in = e2e::read_file(dir / "fields.raw");
    ASSERT_EQ(in.size() % picture_bytes(CHROMDN_I422_10, 720, 288), 0u);
    ASSERT_GE(in.size() / picture_bytes(CHROMDN_I422_10, 720, 288), 4u);
    EXPECT_TRUE(e2e::read_file(dir / "out.raw") ==
                library_convert(in, CHROMDN_I422_10, CHROMDN_I420_10, 720, 288, [](size_t k) {
                    return k % 2 == 0 ? CHROMDN_MODE_TOP_FIELD : CHROMDN_MODE_BOTTOM_FIELD;
                }));
}

// An interlaced v210 capture in a QuickTime file made by ffmpeg, whose
// field marks qtdemux drops (its caps say progressive): the element warns
// once, naming mode=field and the capssetter fix, and converts as before.
// With that fix, or with mode=frame, it says nothing, and the fix gives
// field mode's bytes.
TEST_F(Pipelines, WarnsWhereQtdemuxHidesInterlace) {
    NEED("ffmpeg");
    ASSERT_EQ(sh("ffmpeg -loglevel error -f lavfi -i testsrc2=size=720x576:rate=50 -frames:v 40 "
                 "-vf interlace=scan=tff,format=yuv422p10le -c:v v210 -field_order tt capture.mov && "
                 "ffmpeg -loglevel error -i capture.mov -f rawvideo -pix_fmt yuv422p10le frames.raw",
                 cwd())
                  .first,
              0);
    const std::string fix = "capssetter caps=\"video/x-raw,interlace-mode=interleaved,field-order=top-field-first\"";
    struct pipeline_case {
        std::string middle;  // between qtdemux and filesink
        bool warns;
        int mode;  // the library's, for the bytes out
    };
    const pipeline_case cases[] = {
        {"chromdn", true, CHROMDN_MODE_FRAME},
        {"chromdn mode=frame", false, CHROMDN_MODE_FRAME},
        {fix + " ! chromdn", false, CHROMDN_MODE_FIELDS},
    };
    const e2e::bytes in = e2e::read_file(dir / "frames.raw");
    for (const pipeline_case& c : cases) {
        SCOPED_TRACE(c.middle);
        const auto [st, out] = sh("gst-launch-1.0 filesrc location=capture.mov ! qtdemux ! " + c.middle +
                                      " ! video/x-raw,format=I420_10LE ! filesink location=out.raw 2>&1",
                                  cwd());
        ASSERT_EQ(st, 0) << out;
        size_t warnings = 0;
        for (size_t at = out.find("WARNING: from element"); at != std::string::npos;
             at = out.find("WARNING: from element", at + 1))
            warnings++;
        EXPECT_EQ(warnings, c.warns ? 1u : 0u) << out;
        if (c.warns) {
            EXPECT_NE(out.find("The video looks interlaced, but its caps say progressive, so chromdn converts whole "
                               "frames, which smears the chroma of the two fields together. Set mode=field to convert "
                               "each field on its own, or say so in the caps before chromdn: " +
                               fix + "."),
                      std::string::npos)
                << out;
        }
        EXPECT_TRUE(e2e::read_file(dir / "out.raw") ==
                    library_convert(in, CHROMDN_I422_10, CHROMDN_I420_10, 720, 576, [&](size_t) { return c.mode; }));
    }
}

TEST_F(Pipelines, H264ThatFfmpegDecodes) {
    NEED("ffmpeg");
    make_frames(12);
    const auto [st, out] = sh("gst-launch-1.0 -q filesrc location=clip.uyvy ! rawvideoparse format=uyvy width=720 "
                              "height=576 framerate=25/1 interlaced=true top-field-first=true ! chromdn ! x264enc ! "
                              "matroskamux ! filesink location=clip.mkv",
                              cwd());
    ASSERT_EQ(st, 0) << out;
    const auto [pst, probe] = sh("ffprobe -v error -count_frames -show_entries stream=nb_read_frames,pix_fmt "
                                 "-of csv=p=0 clip.mkv",
                                 cwd());
    EXPECT_EQ(pst, 0);
    EXPECT_EQ(probe, "yuv420p,12\n");
}

// Interlaced 4:2:2 of each depth, top field first, through the element
// into an encoder that takes that depth: x264 (High, High 10) and x265
// (Main 10, which GStreamer's x265enc codes as frames); ffmpeg decodes
// every frame at the depth kept, in the field order given, with the
// chroma where the element put it: left (co-sited horizontally) for a
// 4:2:2 source, centre for one whose caps say its chroma is centred. At
// 576 lines and without a colorimetry in the caps, x264enc took an SD
// chroma site for centred; x265enc writes no chroma location, which
// HEVC decoders read as left, unless its options give one.
TEST_F(Pipelines, EncodersGetTheDepthTheFieldOrderAndTheChromaSite) {
    struct encoder_case {
        const char* format;
        const char* caps;  // beyond the format
        const char* encoder;
        const char* probe;  // profile, pix_fmt, chroma_location, field_order, frames
    };
    const char* sd = ",width=720,height=576,framerate=25/1,interlace-mode=interleaved,field-order=top-field-first";
    const char* hd = ",width=1920,height=1080,framerate=25/1,interlace-mode=interleaved,field-order=top-field-first";
    const encoder_case cases[] = {
        {"UYVY", sd, "x264enc", "High,yuv420p,left,tt,10\n"},
        {"NV16", sd, "x264enc", "High,yuv420p,left,tt,10\n"},
        {"I422_10LE", sd, "x264enc", "High 10,yuv420p10le,left,tt,10\n"},
        {"v210", hd, "x264enc", "High 10,yuv420p10le,left,tt,10\n"},
        {"YUY2", ",width=720,height=576,framerate=25/1,interlace-mode=progressive,chroma-site=jpeg", "x264enc",
         "High,yuv420p,center,progressive,10\n"},
        {"v210", sd, "x265enc ! h265parse", "Main 10,yuv420p10le,left,unknown,10\n"},
        {"Y210", sd, "x265enc ! h265parse", "Main 10,yuv420p10le,left,unknown,10\n"},
        {"UYVY", sd, "x265enc ! h265parse", "Main,yuv420p,left,unknown,10\n"},
        // centred chroma into x265enc, told by its option as the README says
        {"YUY2", ",width=720,height=576,framerate=25/1,chroma-site=jpeg", "x265enc option-string=chromaloc=1 ! h265parse",
         "Main,yuv420p,center,progressive,10\n"},
    };
    std::string missing;
    for (const encoder_case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + c.caps + " into " + c.encoder);
        const std::string element = std::string(c.encoder).substr(0, std::string(c.encoder).find(' '));
        if (sh("gst-inspect-1.0 " + element + " >/dev/null 2>&1", cwd()).first != 0) {
            missing += " " + element;
            continue;
        }
        const auto [st, out] = sh(std::string("gst-launch-1.0 -q videotestsrc num-buffers=10 pattern=ball ! "
                                              "video/x-raw,format=") +
                                      c.format + c.caps + " ! chromdn ! " + c.encoder +
                                      " ! matroskamux ! filesink location=out.mkv",
                                  cwd());
        ASSERT_EQ(st, 0) << out;
        const auto [pst, probe] = sh("ffprobe -v error -count_frames -show_entries "
                                     "stream=profile,pix_fmt,chroma_location,field_order,nb_read_frames -of csv=p=0 "
                                     "out.mkv",
                                     cwd());
        EXPECT_EQ(pst, 0);
        EXPECT_EQ(probe, c.probe);
    }
    if (!missing.empty()) GTEST_SKIP() << "not installed:" << missing << " (gstreamer1.0-plugins-ugly, -bad): skipped";
}

TEST_F(Pipelines, ReadmeCommandsWork) {
    NEED("ffmpeg");
    const std::vector<std::string> commands = e2e::readme_commands("In GStreamer pipelines");
    ASSERT_GE(commands.size(), 2u) << "the README's GStreamer section has no commands";
    for (const std::string& cmd : commands) {
        const auto [st, out] = sh("( " + cmd + " ) 2>>log.txt", cwd());
        EXPECT_EQ(st, 0) << cmd << "\n" << out;
    }
    // Every encoded file: every frame, its depth, the field order, and the
    // chroma where the element put it (left: co-sited horizontally).
    const std::pair<const char*, const char*> videos[] = {
        {"capture.mkv", "High,yuv420p,left,tt,50"},
        {"clip.mkv", "High,yuv420p,left,tt,25"},
        {"master.mkv", "High 10,yuv420p10le,left,tt,10"},
        {"master-hevc.mkv", "Main 10,yuv420p10le,left,unknown,10"},  // x265enc codes frames
        {"tape.mkv", "High 10,yuv420p10le,left,tt,24"},
    };
    for (const auto& [video, want] : videos) {
        const auto [st, probe] = sh(std::string("ffprobe -v error -count_frames -show_entries "
                                                "stream=profile,pix_fmt,chroma_location,field_order,nb_read_frames "
                                                "-of csv=p=0 ") +
                                        video,
                                    cwd());
        EXPECT_EQ(st, 0) << video;
        EXPECT_EQ(probe, std::string(want) + "\n") << video;
    }
    ASSERT_EQ(sh("chromdn-stream --raw 720x576 --mode field clip.uyvy stream.yuv", cwd()).first, 0);
    EXPECT_TRUE(e2e::read_file(dir / "clip.yuv") == e2e::read_file(dir / "stream.yuv"));
}

TEST_F(Pipelines, InspectRunsClean) {
    const auto [st, out] = sh("gst-inspect-1.0 chromdn 2>&1", cwd());
    EXPECT_EQ(st, 0) << out;
    for (const char* line :
         {"Klass                    Filter/Converter/Video", "License                  BSD", "mode                : ",
          "n-threads           : ", "cold-output         : ",
          "format: { (string)UYVY, (string)YUY2, (string)Y42B, (string)NV16, (string)v210, (string)I422_10LE, "
          "(string)Y210, (string)I422_12LE }",
          "format: { (string)I420, (string)NV12, (string)I420_10LE, (string)P010_10LE, (string)I420_12LE }",
          "      video/x-raw(format:Interlaced)\n", "interlace-mode: alternate\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find("WARN"), std::string::npos) << out;
}

}  // namespace
