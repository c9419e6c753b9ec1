// SPDX-License-Identifier: BSD-2-Clause
// chromdn-stream between real peers: ffmpeg makes 4:2:2 YUV4MPEG2 streams,
// chromdn-stream converts them as the library does, and ffmpeg and x264
// read the result. Skipped, saying so, where a peer is not installed.
#include <gtest/gtest.h>

#include <algorithm>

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

// ffmpeg's own streams, progressive, top field first and of an odd size:
// each frame as the library converts it in the mode the stream's I tag
// asks for; then ffmpeg decodes the result to the same planes.
TEST_F(StreamPeers, ConvertsFfmpegsStreamsAndFfmpegReadsThemBack) {
    NEED("ffmpeg");
    struct peer_case {
        const char* name;
        int w, h;
        const char* filter;  // ffmpeg's -vf
        bool field;
        const char* field_order;  // ffprobe's, of the output
    };
    const peer_case cases[] = {
        {"progressive", 720, 576, "null", false, "progressive"},
        {"interlaced, top field first", 720, 576, "setfield=tff", true, "tt"},
        {"interlaced, bottom field first", 352, 288, "setfield=bff", true, "bb"},
        {"odd size", 321, 239, "crop=321:239:0:0:exact=1", false, "progressive"},
    };
    for (const peer_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = std::to_string(c.w + 1) + "x" + std::to_string(c.h + 1);  // cropped to odd sizes
        ASSERT_EQ(sh("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=" + source +
                         ":rate=25 -frames:v 5 -vf " + c.filter + " -pix_fmt yuv422p -f yuv4mpegpipe in.y4m",
                     cwd())
                      .first,
                  0);
        const auto [st, out] = sh("chromdn-stream in.y4m out.y4m", cwd());
        ASSERT_EQ(st, 0) << out;
        y4m_test::stream in, got;
        ASSERT_TRUE(y4m_test::split(e2e::read_file(dir / "in.y4m"), y4m_test::planar422_bytes(c.w, c.h), in));
        ASSERT_TRUE(y4m_test::split(e2e::read_file(dir / "out.y4m"), y4m_test::i420_bytes(c.w, c.h), got));
        ASSERT_EQ(in.frames.size(), 5u);
        ASSERT_EQ(got.frames.size(), 5u);
        EXPECT_NE(in.header.find(" C422"), std::string::npos) << in.header;
        EXPECT_NE(got.header.find(" C420mpeg2"), std::string::npos) << got.header;
        bytes planes;
        for (size_t n = 0; n < 5; n++) {
            EXPECT_TRUE(got.frames[n] == y4m_test::library_convert(in.frames[n], c.w, c.h, c.field)) << "frame " << n;
            y4m_test::append(planes, got.frames[n]);
        }
        ASSERT_EQ(sh("ffmpeg -loglevel error -y -f yuv4mpegpipe -i out.y4m -f rawvideo back.yuv", cwd()).first, 0);
        EXPECT_TRUE(e2e::read_file(dir / "back.yuv") == planes) << "ffmpeg decodes other planes";
        const auto [pst, probe] = sh("ffprobe -v error -show_entries stream=pix_fmt,field_order -of csv=p=0 out.y4m",
                                     cwd());
        EXPECT_EQ(probe, std::string("yuv420p,") + c.field_order + "\n");
    }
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

// The command lines of the README's chromdn-stream section, as they stand.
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
    for (const std::string& cmd : commands) {
        const auto [st, out] = sh("( " + cmd + " ) 2>>log.txt", cwd());
        EXPECT_EQ(st, 0) << cmd << "\n" << out;
    }
    for (const char* video : {"capture.264", "capture.mp4"}) {
        const auto [st, out] = sh(std::string("ffprobe -v error -count_frames -show_entries stream=nb_read_frames "
                                              "-of csv=p=0 ") + video,
                                  cwd());
        EXPECT_EQ(st, 0) << video;
        EXPECT_EQ(std::atoi(out.c_str()), 25) << video;
    }
}

}  // namespace
