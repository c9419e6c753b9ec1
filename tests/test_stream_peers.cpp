// SPDX-License-Identifier: BSD-2-Clause
// chromdn-stream between real peers: ffmpeg (and GStreamer, for the
// layouts ffmpeg cannot write) makes 4:2:2 YUV4MPEG2 streams and raw
// frames of every layout, chromdn-stream converts them as the model of
// every layout does, and ffmpeg, x264 and x265 read the result. Skipped,
// saying so, where a peer is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "shell.h"
#include "y4m_streams.h"

namespace {

using e2e::bytes;
using e2e::sh;

class StreamPeers : public ::testing::Test {
protected:
    e2e::temp_dir dir;
    std::string cwd() const { return dir.path.string(); }
};

// ffmpeg's own streams at 8, 10, 12 and 16 bits, progressive, top or
// bottom field first, of an odd size: each frame as the model converts it
// in the mode the stream's I tag asks for, its luma the source's; then
// ffmpeg decodes the result to the same planes, with the chroma site the
// C tag gives: left (C420mpeg2) at 8 bits; the deeper tags (C420p10 ...)
// have no siting of their own, so that readers take their default.
TEST_F(StreamPeers, ConvertsFfmpegsStreamsAndFfmpegReadsThemBack) {
    NEED("ffmpeg");
    struct peer_case {
        const char* name;
        int w, h;
        const char* filter;  // ffmpeg's -vf
        bool field;
        const char* field_order;  // ffprobe's, of the output
        const char* pix_fmt = "yuv422p";
        int format = CHROMDN_I422, result = CHROMDN_I420;  // as the C tags say
        const char* c_tag = "C422", *result_c_tag = "C420mpeg2";
    };
    const peer_case cases[] = {
        {"progressive", 720, 576, "null", false, "progressive"},
        {"interlaced, top field first", 720, 576, "setfield=tff", true, "tt"},
        {"interlaced, bottom field first", 352, 288, "setfield=bff", true, "bb"},
        {"odd size", 321, 239, "crop=321:239:0:0:exact=1", false, "progressive"},
        {"10 bits, interlaced, top field first", 720, 576, "interlace=scan=tff", true, "tt", "yuv422p10le",
         CHROMDN_I422_10, CHROMDN_I420_10, "C422p10", "C420p10"},
        // Not of an odd width: ffmpeg 5.1 writes the chroma rows of such streams at more than 8 bits a byte short,
        // and cannot read them back either.
        {"10 bits, progressive, odd height", 320, 239, "crop=320:239:0:0:exact=1", false, "progressive", "yuv422p10le",
         CHROMDN_I422_10, CHROMDN_I420_10, "C422p10", "C420p10"},
        {"12 bits, interlaced, bottom field first", 352, 288, "setfield=bff", true, "bb", "yuv422p12le",
         CHROMDN_I422_12, CHROMDN_I420_12, "C422p12", "C420p12"},
        {"16 bits, progressive", 352, 288, "null", false, "progressive", "yuv422p16le", CHROMDN_I422_16,
         CHROMDN_I420_16, "C422p16", "C420p16"},
    };
    for (const peer_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = std::to_string(c.w + 1) + "x" + std::to_string(c.h + 1);  // cropped to odd sizes
        ASSERT_EQ(sh("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=" + source + ":rate=25 -frames:v 5 -vf " +
                         c.filter + " -pix_fmt " + c.pix_fmt + " -strict -1 -f yuv4mpegpipe in.y4m",
                     cwd())
                      .first,
                  0);
        const auto [st, out] = sh("chromdn-stream in.y4m out.y4m", cwd());
        ASSERT_EQ(st, 0) << out;
        y4m_test::stream in, got;
        ASSERT_TRUE(y4m_test::split(e2e::read_file(dir / "in.y4m"), y4m_test::frame_bytes(c.format, c.w, c.h), in));
        ASSERT_TRUE(y4m_test::split(e2e::read_file(dir / "out.y4m"), y4m_test::frame_bytes(c.result, c.w, c.h), got));
        ASSERT_EQ(in.frames.size(), 5u);
        ASSERT_EQ(got.frames.size(), 5u);
        EXPECT_NE(in.header.find(std::string(" ") + c.c_tag + " "), std::string::npos) << in.header;
        EXPECT_NE(got.header.find(std::string(" ") + c.result_c_tag + " "), std::string::npos) << got.header;
        bytes planes;
        const int mode = c.field ? CHROMDN_MODE_FIELDS : CHROMDN_MODE_FRAME;
        for (size_t n = 0; n < 5; n++) {
            EXPECT_TRUE(got.frames[n] == y4m_test::model_convert(in.frames[n], c.format, c.result, c.w, c.h, mode))
                << "frame " << n;
            EXPECT_TRUE(y4m_test::luma_of(got.frames[n], c.result, c.w, c.h) ==
                        y4m_test::luma_of(in.frames[n], c.format, c.w, c.h))
                << "frame " << n;
            y4m_test::append(planes, got.frames[n]);
        }
        ASSERT_EQ(sh("ffmpeg -loglevel error -y -f yuv4mpegpipe -i out.y4m -f rawvideo back.yuv", cwd()).first, 0);
        EXPECT_TRUE(e2e::read_file(dir / "back.yuv") == planes) << "ffmpeg decodes other planes";
        const auto [pst, probe] = sh("ffprobe -v error -show_entries stream=pix_fmt,chroma_location,field_order "
                                     "-of csv=p=0 out.y4m",
                                     cwd());
        std::string pix_fmt = c.pix_fmt;
        pix_fmt.replace(3, 3, "420");  // yuv422p... -> yuv420p...
        const char* site = std::string(c.result_c_tag) == "C420mpeg2" ? "left" : "unspecified";
        EXPECT_EQ(probe, pix_fmt + "," + site + "," + c.field_order + "\n");
    }
}

// Raw frames of every 4:2:2 layout, as ffmpeg writes them (GStreamer for
// NV16 and Y210, which ffmpeg cannot write): converted as the model
// converts the same bytes, their luma the source's as the peer reads it
// (into planar 4:2:2 of the same depth); ffmpeg reads the planar result
// and writes it back unchanged, and reads the interleaved result (NV12,
// P010) into the same planes as the planar one.
TEST_F(StreamPeers, RawLayoutsFromThePeersAsTheModel) {
    NEED("ffmpeg");
    struct raw_case {
        const char* layout;     // --layout
        int format;
        int w, h;
        const char* mode;       // --mode
        const char* peer;       // what makes the frames
        std::string make;       // into in.raw
        std::string reference;  // in.raw read into ref.yuv, planar 4:2:2 of the layout's depth
    };
    const std::string testsrc = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 3 ";
    const std::string odd = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=322x240:rate=25 -frames:v 3 "
                            "-vf crop=321:239:0:0:exact=1 ";
    const std::string videotestsrc = "gst-launch-1.0 -q videotestsrc num-buffers=3 pattern=ball ! ";
    auto read_raw = [](const char* pix_fmt, const char* size, const char* ref) {
        return std::string("ffmpeg -loglevel error -y -f rawvideo -pix_fmt ") + pix_fmt + " -s " + size +
               " -i in.raw -f rawvideo -pix_fmt " + ref + " ref.yuv";
    };
    const raw_case cases[] = {
        {"uyvy422", CHROMDN_UYVY, 720, 576, "frame", "ffmpeg", testsrc + "-pix_fmt uyvy422 -f rawvideo in.raw",
         read_raw("uyvy422", "720x576", "yuv422p")},
        {"yuyv422", CHROMDN_YUY2, 720, 576, "field", "ffmpeg", testsrc + "-pix_fmt yuyv422 -f rawvideo in.raw",
         read_raw("yuyv422", "720x576", "yuv422p")},
        {"yuv422p", CHROMDN_I422, 321, 239, "field", "ffmpeg", odd + "-pix_fmt yuv422p -f rawvideo in.raw",
         read_raw("yuv422p", "321x239", "yuv422p")},
        {"nv16", CHROMDN_NV16, 720, 576, "field", "gst-launch-1.0",
         videotestsrc + "video/x-raw,format=NV16,width=720,height=576 ! filesink location=in.raw",
         "gst-launch-1.0 -q filesrc location=in.raw ! rawvideoparse format=nv16 width=720 height=576 ! videoconvert ! "
         "video/x-raw,format=Y42B ! filesink location=ref.yuv"},
        // 1280 is not a multiple of the 48 pixels of a block: the rows end in padding.
        {"v210", CHROMDN_V210, 1280, 720, "field", "ffmpeg",
         "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v 3 -pix_fmt yuv422p10le "
         "-c:v v210 -f rawvideo in.raw",
         "ffmpeg -loglevel error -y -f v210 -s 1280x720 -i in.raw -f rawvideo -pix_fmt yuv422p10le ref.yuv"},
        {"yuv422p10le", CHROMDN_I422_10, 321, 239, "frame", "ffmpeg", odd + "-pix_fmt yuv422p10le -f rawvideo in.raw",
         read_raw("yuv422p10le", "321x239", "yuv422p10le")},
        {"p210le", CHROMDN_P210, 720, 576, "field", "ffmpeg", testsrc + "-pix_fmt p210le -f rawvideo in.raw",
         read_raw("p210le", "720x576", "yuv422p10le")},
        {"y210", CHROMDN_Y210, 720, 576, "frame", "gst-launch-1.0",
         videotestsrc + "video/x-raw,format=Y210,width=720,height=576 ! filesink location=in.raw",
         read_raw("y210le", "720x576", "yuv422p10le")},
        {"yuv422p12le", CHROMDN_I422_12, 720, 576, "field", "ffmpeg", testsrc + "-pix_fmt yuv422p12le -f rawvideo in.raw",
         read_raw("yuv422p12le", "720x576", "yuv422p12le")},
        {"yuv422p16le", CHROMDN_I422_16, 720, 576, "frame", "ffmpeg", testsrc + "-pix_fmt yuv422p16le -f rawvideo in.raw",
         read_raw("yuv422p16le", "720x576", "yuv422p16le")},
    };
    for (const raw_case& c : cases) {
        SCOPED_TRACE(c.layout);
        if (!e2e::have(c.peer)) {
            std::printf("%s is not installed: --layout %s is not run against it\n", c.peer, c.layout);
            continue;
        }
        ASSERT_EQ(sh(c.make, cwd()).first, 0) << c.make;
        ASSERT_EQ(sh(c.reference, cwd()).first, 0) << c.reference;
        const fmodel::format& f = y4m_test::model_format(c.format);
        const int planar = f.bits == 8 ? CHROMDN_I420 : f.bits == 10 ? CHROMDN_I420_10
                           : f.bits == 12 ? CHROMDN_I420_12 : CHROMDN_I420_16;
        const int semi = f.bits == 8 ? CHROMDN_NV12 : f.bits == 10 ? CHROMDN_P010 : 0;
        const int ref_format = f.bits == 8 ? CHROMDN_I422 : f.bits == 10 ? CHROMDN_I422_10
                               : f.bits == 12 ? CHROMDN_I422_12 : CHROMDN_I422_16;
        const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
        const std::string run = "chromdn-stream --raw " + size + " --layout " + c.layout + " --mode " + c.mode;
        auto [st, err] = sh(run + " in.raw out.raw 2>&1", cwd());
        ASSERT_EQ(st, 0) << err;

        const bytes in = e2e::read_file(dir / "in.raw"), ref = e2e::read_file(dir / "ref.yuv");
        const bytes out = e2e::read_file(dir / "out.raw");
        const size_t in_frame = y4m_test::frame_bytes(c.format, c.w, c.h);
        const size_t out_frame = y4m_test::frame_bytes(planar, c.w, c.h);
        const size_t ref_frame = y4m_test::frame_bytes(ref_format, c.w, c.h);
        ASSERT_EQ(in.size(), 3 * in_frame) << "the peer's frames are not laid out as the library's";
        ASSERT_EQ(ref.size(), 3 * ref_frame);
        ASSERT_EQ(out.size(), 3 * out_frame);
        const int mode = std::string(c.mode) == "field" ? CHROMDN_MODE_FIELDS : CHROMDN_MODE_FRAME;
        auto frame = [](const bytes& all, size_t n, size_t len) {
            return bytes(all.begin() + static_cast<long>(n * len), all.begin() + static_cast<long>((n + 1) * len));
        };
        for (size_t n = 0; n < 3; n++) {
            const bytes got = frame(out, n, out_frame);
            EXPECT_TRUE(got == y4m_test::model_convert(frame(in, n, in_frame), c.format, planar, c.w, c.h, mode))
                << "frame " << n << " is not the model's";
            EXPECT_TRUE(y4m_test::luma_of(got, planar, c.w, c.h) ==
                        y4m_test::luma_of(frame(ref, n, ref_frame), ref_format, c.w, c.h))
                << "frame " << n << ": the luma is not the source's";
        }
        const std::string planar_fmt = f.bits == 8 ? "yuv420p" : "yuv420p" + std::to_string(f.bits) + "le";
        ASSERT_EQ(sh("ffmpeg -loglevel error -y -f rawvideo -pix_fmt " + planar_fmt + " -s " + size +
                         " -i out.raw -f rawvideo -pix_fmt " + planar_fmt + " back.raw",
                     cwd())
                      .first,
                  0);
        EXPECT_TRUE(e2e::read_file(dir / "back.raw") == out) << "ffmpeg reads other planes";
        if (!semi) continue;
        const std::string semi_fmt = f.bits == 8 ? "nv12" : "p010le";
        std::tie(st, err) = sh(run + " --out-layout " + semi_fmt + " in.raw semi.raw 2>&1", cwd());
        ASSERT_EQ(st, 0) << err;
        ASSERT_EQ(sh("ffmpeg -loglevel error -y -f rawvideo -pix_fmt " + semi_fmt + " -s " + size +
                         " -i semi.raw -f rawvideo -pix_fmt " + planar_fmt + " semi_back.raw",
                     cwd())
                      .first,
                  0);
        EXPECT_TRUE(e2e::read_file(dir / "semi_back.raw") == out)
            << "ffmpeg reads the " << semi_fmt << " output into other planes";
    }
}

// The 10-bit output into the encoders: x265 (Main 10) and x264 (High 10,
// interlaced) code it losslessly and ffmpeg decodes it back to the same
// planes; ffmpeg's libx264 takes it from a pipe as High 10 with both
// fields. Each marks the chroma left, as chromdn sites it.
TEST_F(StreamPeers, TenBitOutputIntoX265X264AndFfmpeg) {
    NEED("ffmpeg");
    constexpr int w = 720, h = 576, frames = 6;
    ASSERT_EQ(sh("ffmpeg -loglevel error -f lavfi -i testsrc2=size=720x576:rate=50 -vf interlace=scan=tff -frames:v 6 "
                 "-pix_fmt yuv422p10le -strict -1 -f yuv4mpegpipe in.y4m",
                 cwd())
                  .first,
              0);
    const auto [st, err] = sh("chromdn-stream in.y4m out.y4m 2>&1", cwd());
    ASSERT_EQ(st, 0) << err;
    y4m_test::stream got;
    ASSERT_TRUE(y4m_test::split(e2e::read_file(dir / "out.y4m"), y4m_test::frame_bytes(CHROMDN_I420_10, w, h), got));
    ASSERT_EQ(got.frames.size(), size_t{frames});
    EXPECT_EQ(got.header, "YUV4MPEG2 W720 H576 F25:1 It A1:1 C420p10 XYSCSS=420P10 XCOLORRANGE=LIMITED");
    bytes planes;
    for (const bytes& f : got.frames) y4m_test::append(planes, f);

    struct encoder {
        const char* tool;
        std::string encode;  // out.y4m into `file`
        const char* file;
        const char* entries;  // ffprobe's, of `file`
        std::string probe;
    };
    const encoder lossless[] = {
        {"x265", "x265 --input out.y4m --lossless --output-depth 10 -o out.hevc 2>log.txt", "out.hevc",
         "profile,pix_fmt,chroma_location", "Main 10,yuv420p10le,left"},
        {"x264", "x264 --quiet --demuxer y4m --output-depth 10 --tff --qp 0 -o out.264 out.y4m 2>log.txt", "out.264",
         "profile,pix_fmt,chroma_location,field_order", "High 4:4:4 Predictive,yuv420p10le,left,tt"},
    };
    for (const encoder& e : lossless) {
        SCOPED_TRACE(e.tool);
        if (!e2e::have(e.tool)) {
            std::printf("%s is not installed: the 10-bit output is not encoded with it\n", e.tool);
            continue;
        }
        ASSERT_EQ(sh(e.encode, cwd()).first, 0) << e.encode;
        const auto [pst, probe] =
            sh(std::string("ffprobe -v error -show_entries stream=") + e.entries + " -of csv=p=0 " + e.file, cwd());
        EXPECT_EQ(probe, e.probe + "\n");
        const std::string decode = std::string("ffmpeg -loglevel error -y -i ") + e.file +
                                   " -f rawvideo -pix_fmt yuv420p10le back.yuv";
        ASSERT_EQ(sh(decode, cwd()).first, 0);
        EXPECT_TRUE(e2e::read_file(dir / "back.yuv") == planes) << "decoded back, other planes";
    }

    const auto [fst, ferr] = sh("ffmpeg -loglevel error -i in.y4m -f yuv4mpegpipe -strict -1 -pix_fmt yuv422p10le - | "
                                "chromdn-stream | ffmpeg -loglevel error -y -f yuv4mpegpipe -i - -c:v libx264 -crf 30 "
                                "-flags +ildct+ilme -top 1 out.mp4 2>&1",
                                cwd());
    ASSERT_EQ(fst, 0) << ferr;
    const auto [pst, probe] = sh("ffprobe -v error -count_frames -show_entries "
                                 "stream=profile,pix_fmt,chroma_location,field_order,nb_read_frames -of csv=p=0 out.mp4",
                                 cwd());
    EXPECT_EQ(probe, "High 10,yuv420p10le,left,tt,6\n");
}

// In a pipe from ffmpeg, frame and field mode forced, the bytes are those of
// the same run between files.
TEST_F(StreamPeers, FromFfmpegInAPipe) {
    NEED("ffmpeg");
    ASSERT_EQ(sh("ffmpeg -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v 10 -vf setfield=tff "
                 "-pix_fmt yuv422p -f yuv4mpegpipe in.y4m",
                 cwd())
                  .first,
              0);
    for (const std::string mode : {"frame", "field"}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(sh("chromdn-stream --mode " + mode + " in.y4m file.y4m", cwd()).first, 0);
        const auto [st, out] = sh("ffmpeg -loglevel error -i in.y4m -f yuv4mpegpipe -pix_fmt yuv422p - | "
                                  "chromdn-stream --mode " + mode + " | cat > piped.y4m",
                                  cwd());
        ASSERT_EQ(st, 0) << out;
        EXPECT_TRUE(e2e::read_file(dir / "piped.y4m") == e2e::read_file(dir / "file.y4m"));
    }
}

// x264 reads the output with its YUV4MPEG2 demuxer and encodes every frame,
// interlaced as the stream says.
TEST_F(StreamPeers, X264EncodesTheOutput) {
    NEED("ffmpeg");
    NEED("x264");
    ASSERT_EQ(sh("ffmpeg -loglevel error -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 12 -vf setfield=tff "
                 "-pix_fmt yuv422p -f yuv4mpegpipe - | chromdn-stream | "
                 "x264 --quiet --demuxer y4m --tff --crf 30 -o out.264 - 2>err.txt",
                 cwd())
                  .first,
              0)
        << std::string(e2e::read_file(dir / "err.txt").begin(), e2e::read_file(dir / "err.txt").end());
    const auto [st, out] = sh("ffprobe -v error -count_frames -show_entries stream=nb_read_frames,pix_fmt "
                              "-of csv=p=0 out.264",
                              cwd());
    EXPECT_EQ(st, 0);
    EXPECT_EQ(out, "yuv420p,12\n");
}

// Frames converted whole because nothing chose it (an Ip stream, as ffmpeg
// writes one unless told the field order; no I tag; --raw without --mode)
// get one warning line when they show the comb of two fields, and the
// same bytes as with --mode frame; progressive frames, a mode chosen on the
// command line or by the stream, and an error stream that is the output
// get none.
TEST_F(StreamPeers, WarnsWhereInterlaceIsLikelyLost) {
    NEED("ffmpeg");
    const std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=720x576:rate=";
    ASSERT_EQ(sh(make + "50 -frames:v 20 -vf interlace,setfield=prog -pix_fmt yuv422p -f yuv4mpegpipe intl.y4m && " +
                     make + "50 -frames:v 20 -vf interlace -pix_fmt yuv422p -f yuv4mpegpipe intl-tff.y4m && " +
                     make + "50 -frames:v 20 -vf interlace -pix_fmt uyvy422 -f rawvideo intl.uyvy && " + make +
                     "25 -frames:v 10 -pix_fmt yuv422p -f yuv4mpegpipe prog.y4m && " + make +
                     "25 -frames:v 10 -pix_fmt uyvy422 -f rawvideo prog.uyvy",
                 cwd())
                  .first,
              0);
    e2e::bytes no_tag = e2e::read_file(dir / "intl.y4m");
    const std::string head(no_tag.begin(), std::find(no_tag.begin(), no_tag.end(), '\n'));
    ASSERT_NE(head.find(" Ip"), std::string::npos) << head;
    const auto tag = no_tag.begin() + static_cast<long>(head.find(" Ip"));
    no_tag.erase(tag, tag + 3);
    e2e::write_file(dir / "intl-no-i.y4m", no_tag);
    const e2e::bytes tff = e2e::read_file(dir / "intl-tff.y4m");
    EXPECT_NE(std::string(tff.begin(), std::find(tff.begin(), tff.end(), '\n')).find(" It"), std::string::npos);

    auto warning = [](const std::string& what) {
        return "chromdn-stream: warning: frames 0 to 3 look interlaced (where the picture moves, rows two apart are "
               "alike and adjacent rows are not), but " + what + " converted as whole frames, which smears the "
               "chroma of the two fields together: --mode field converts each field on its own, --mode frame keeps "
               "this without a word\n";
    };
    struct warn_case {
        const char* args;     // before the input
        const char* input;
        std::string message;  // all of standard error
    };
    const warn_case cases[] = {
        {"", "intl.y4m", warning("an Ip stream is")},
        {"", "intl-no-i.y4m", warning("a stream without an I tag is")},
        {"--raw 720x576", "intl.uyvy", warning("--raw frames are")},
        {"--mode frame", "intl.y4m", ""},
        {"--raw 720x576 --mode frame", "intl.uyvy", ""},
        {"", "intl-tff.y4m", ""},  // It: converted field by field
        {"", "prog.y4m", ""},
        {"--raw 720x576", "prog.uyvy", ""},
    };
    for (const warn_case& c : cases) {
        SCOPED_TRACE(std::string(c.args) + " " + c.input);
        const std::string run = std::string("chromdn-stream ") + c.args + " " + c.input;
        const auto [st, out] = sh(run + " out 2>&1", cwd());
        EXPECT_EQ(st, 0);
        EXPECT_EQ(out, c.message);
        const std::string frame_mode = std::string(c.args).find("--mode") == std::string::npos
                                           ? std::string(" --mode frame")
                                           : std::string();
        const std::string as_frames = run + frame_mode;
        if (std::string(c.input) != "intl-tff.y4m") {
            ASSERT_EQ(sh(as_frames + " frames 2>&1", cwd()), std::pair(0, std::string()));
            EXPECT_TRUE(e2e::read_file(dir / "out") == e2e::read_file(dir / "frames")) << "not the bytes of " << as_frames;
        }
        ASSERT_EQ(sh(run + " > both 2>&1", cwd()).first, 0);
        EXPECT_TRUE(e2e::read_file(dir / "both") == e2e::read_file(dir / "out")) << "a message went into the output";
    }
}

// The warning looks at the frames, not at how their words are laid out:
// ffmpeg's 10-bit interlaced frames give the same standard error as a
// C422p10 stream (whose output is C420p10), as raw frames into I420_10
// and as raw frames into P010, whose words hold the samples in their top
// bits.
TEST_F(StreamPeers, WarningIsTheSameInEveryOutputLayout) {
    NEED("ffmpeg");
    struct clip {
        const char* source;
        const char* weave;  // interlace, or null for a progressive clip
        bool warns;         // as the C420p10 stream has it
    };
    const clip clips[] = {{"testsrc2=size=352x288:rate=50", "interlace", true},
                          {"mandelbrot=size=352x288:rate=50", "interlace", true},
                          {"testsrc2=size=352x288:rate=25", "null", false}};
    for (const clip& c : clips) {
        SCOPED_TRACE(std::string(c.source) + " " + c.weave);
        const std::string make = std::string("ffmpeg -loglevel error -y -f lavfi -i ") + c.source +
                                 " -frames:v 20 -vf " + c.weave;
        ASSERT_EQ(sh(make + ",setfield=prog -strict -1 -pix_fmt yuv422p10le -f yuv4mpegpipe in.y4m && " + make +
                         " -pix_fmt yuv422p10le -f rawvideo in.raw",
                     cwd())
                      .first,
                  0);
        const auto [st, stream] = sh("chromdn-stream in.y4m out.y4m 2>&1", cwd());
        EXPECT_EQ(st, 0);
        EXPECT_EQ(stream.find("look interlaced") != std::string::npos, c.warns) << stream;
        for (const char* layout : {"i420_10", "p010"}) {
            SCOPED_TRACE(layout);
            const auto [rst, raw] =
                sh(std::string("chromdn-stream --raw 352x288 --layout yuv422p10le --out-layout ") + layout +
                       " in.raw out.raw 2>&1",
                   cwd());
            EXPECT_EQ(rst, 0);
            const std::string as_raw = c.warns ? stream.substr(0, stream.find(" but ")) + " but --raw frames are" +
                                                     stream.substr(stream.find(" converted as whole"))
                                               : stream;
            EXPECT_EQ(raw, as_raw);
        }
    }
}

// The command lines of the README's chromdn-stream section, as they stand,
// on an 8-bit capture and a 10-bit interlaced 1080 master made here: every
// encoded file has every frame, its depth, the top field first and the
// chroma left, where chromdn puts it.
TEST_F(StreamPeers, ReadmeCommandsWork) {
    NEED("ffmpeg");
    NEED("x264");
    const std::vector<std::string> commands = e2e::readme_commands("chromdn-stream: in a pipe");
    ASSERT_GE(commands.size(), 3u) << "the README's chromdn-stream section has no commands";
    ASSERT_EQ(sh("ffmpeg -loglevel error -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 25 -vf setfield=tff "
                 "-c:v ffv1 -pix_fmt yuv422p capture.mkv",
                 cwd())
                  .first,
              0);
    ASSERT_EQ(sh("ffmpeg -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=50 -vf interlace=scan=tff "
                 "-frames:v 10 -c:v prores_ks -profile:v hq -flags +ildct -field_order tt -pix_fmt yuv422p10le "
                 "master.mov",
                 cwd())
                  .first,
              0);
    for (const std::string& cmd : commands) {
        const auto [st, out] = sh("( " + cmd + " ) 2>>log.txt", cwd());
        EXPECT_EQ(st, 0) << cmd << "\n" << out;
    }
    const std::pair<const char*, const char*> videos[] = {
        {"capture.264", "High,yuv420p,left,tt,25"},
        {"capture.mp4", "High,yuv420p,left,tt,25"},
        {"master.264", "High 10,yuv420p10le,left,tt,10"},
        {"master.mp4", "High 10,yuv420p10le,left,tt,10"},
        {"master-p010.mp4", "High 10,yuv420p10le,left,tt,10"},
    };
    for (const auto& [video, want] : videos) {
        const auto [st, out] = sh(std::string("ffprobe -v error -count_frames -show_entries "
                                              "stream=profile,pix_fmt,chroma_location,field_order,nb_read_frames "
                                              "-of csv=p=0 ") +
                                      video,
                                  cwd());
        EXPECT_EQ(st, 0) << video;
        EXPECT_EQ(out, std::string(want) + "\n") << video;
    }
    EXPECT_EQ(e2e::read_file(dir / "master.p010").size(), 10 * y4m_test::frame_bytes(CHROMDN_P010, 1920, 1080));
}

}  // namespace
