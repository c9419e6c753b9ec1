// SPDX-License-Identifier: BSD-2-Clause
// The chromdn element in real pipelines run by gst-launch-1.0: the same
// bytes as chromdn-stream on the same frames, an H.264 file that ffmpeg
// decodes, the README's pipelines as they stand, and gst-inspect-1.0 clean.
// The plugin comes from the build tree, in a registry of the tests' own;
// every GLib warning in them is fatal.
#include <gtest/gtest.h>

#include <cstdlib>

#include "run.h"
#include "shell.h"

namespace {

using e2e::sh;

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

TEST_F(Pipelines, ReadmeCommandsWork) {
    NEED("ffmpeg");
    const std::vector<std::string> commands = e2e::readme_commands("In GStreamer pipelines");
    ASSERT_GE(commands.size(), 2u) << "the README's GStreamer section has no commands";
    for (const std::string& cmd : commands) {
        const auto [st, out] = sh("( " + cmd + " ) 2>>log.txt", cwd());
        EXPECT_EQ(st, 0) << cmd << "\n" << out;
    }
    // Both encoded files: every frame, interlaced, the top field first.
    for (const auto& [video, frames] : {std::pair{"capture.mkv", "50"}, std::pair{"clip.mkv", "25"}}) {
        const auto [st, probe] = sh(std::string("ffprobe -v error -count_frames -show_entries "
                                                "stream=nb_read_frames,pix_fmt,field_order -of csv=p=0 ") +
                                        video,
                                    cwd());
        EXPECT_EQ(probe, std::string("yuv420p,tt,") + frames + "\n") << video;
    }
    ASSERT_EQ(sh("chromdn-stream --raw 720x576 --mode field clip.uyvy stream.yuv", cwd()).first, 0);
    EXPECT_TRUE(e2e::read_file(dir / "clip.yuv") == e2e::read_file(dir / "stream.yuv"));
}

TEST_F(Pipelines, InspectRunsClean) {
    const auto [st, out] = sh("gst-inspect-1.0 chromdn 2>&1", cwd());
    EXPECT_EQ(st, 0) << out;
    for (const char* line : {"Klass                    Filter/Converter/Video", "License                  BSD",
                             "mode                : ", "n-threads           : "})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find("WARN"), std::string::npos) << out;
}

}  // namespace
