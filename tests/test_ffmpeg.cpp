// SPDX-License-Identifier: BSD-2-Clause
// chromdn between two real ffmpegs: ffmpeg makes the frames, chromdn
// converts them, ffmpeg reads the result. Skipped, saying so, where ffmpeg
// is not installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "model.h"
#include "run.h"
#include "shell.h"

namespace {

using e2e::bytes;

constexpr int w = 720, h = 576, frames = 25;
constexpr size_t frame_bytes = w * h * 3 / 2;

using e2e::have;
using e2e::sh;

// Frames ffprobe counts in a raw yuv420p file.
int ffprobe_frames(const std::string& file, const std::string& cwd) {
    const auto [st, out] = sh("ffprobe -v error -f rawvideo -pixel_format yuv420p -video_size 720x576 -count_frames "
                              "-show_entries stream=nb_read_frames -of csv=p=0 '" + file + "'",
                              cwd);
    return st == 0 ? std::atoi(out.c_str()) : -1;
}

class Ffmpeg : public ::testing::Test {
protected:
    e2e::temp_dir dir;

    // 25 frames of ffmpeg's testsrc2 as packed .zfr files clip/f00000.zfr ...
    void make_frames() {
        std::filesystem::create_directory(dir / "clip");
        ASSERT_EQ(sh("ffmpeg -loglevel error -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 25 -pix_fmt uyvy422 "
                     "-c:v rawvideo -f image2 -start_number 0 clip/f%05d.zfr",
                     dir.path.string())
                      .first,
                  0);
    }
};

// Luma must be ffmpeg's to the byte. Chroma is filtered differently (ffmpeg
// takes a short average), so it is compared where the picture is flat
// across all twelve taps (inside the colour bars): there any filter whose
// weights sum to one gives the flat value, and the two must agree within 1.
TEST_F(Ffmpeg, AgreesWithFfmpegsOwnConversion) {
    NEED("ffmpeg");
    make_frames();
    const e2e::outcome r = e2e::run(CHROMDN_BIN, {"720", "576", "clip/f", "clip.yuv", "0"}, dir.path.string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ffprobe_frames("clip.yuv", dir.path.string()), frames);

    ASSERT_EQ(sh("cat clip/f*.zfr > all.uyvy && ffmpeg -loglevel error -f rawvideo -pixel_format uyvy422 "
                 "-video_size 720x576 -i all.uyvy -pix_fmt yuv420p -f rawvideo ref.yuv",
                 dir.path.string())
                  .first,
              0);
    const bytes ours = e2e::read_file(dir / "clip.yuv"), ref = e2e::read_file(dir / "ref.yuv");
    ASSERT_EQ(ours.size(), frames * frame_bytes);
    ASSERT_EQ(ref.size(), ours.size());

    const size_t cw = w / 2, luma = w * h;
    size_t flat = 0, off = 0;
    for (int f = 0; f < frames; f++) {
        const size_t at = f * frame_bytes;
        ASSERT_TRUE(std::equal(ours.begin() + at, ours.begin() + at + luma, ref.begin() + at)) << "luma of frame " << f;
        const bytes packed = e2e::read_file(dir / e2e::frame_name("clip/f", f));
        const model::planes src = model::unpack(packed.data(), w, h);
        for (int plane = 0; plane < 2; plane++) {
            const bytes& c = plane == 0 ? src.cb : src.cr;
            for (int q = 3; q < h / 2 - 3; q++)
                for (size_t x = 0; x < cw; x++) {
                    bool same = true;
                    for (int r = 2 * q - 5; r <= 2 * q + 6 && same; r++) same = c[r * cw + x] == c[2 * q * cw + x];
                    if (!same) continue;
                    const size_t i = at + luma + plane * cw * (h / 2) + q * cw + x;
                    flat++;
                    if (std::abs(ours[i] - ref[i]) > 1) off++;
                }
        }
    }
    EXPECT_GT(flat, size_t{frames} * cw * (h / 2));  // most of the picture is flat
    EXPECT_EQ(off, 0u) << "flat chroma samples more than 1 away from ffmpeg's, of " << flat;
}

// Through a pipe into ffmpeg, the stream arrives whole and is the same as
// the file output: nothing else is written to the standard output.
TEST_F(Ffmpeg, PipesIntoFfmpeg) {
    NEED("ffmpeg");
    make_frames();
    ASSERT_EQ(e2e::run(CHROMDN_BIN, {"720", "576", "clip/f", "file.yuv", "1"}, dir.path.string()).status, 0);
    const auto [st, out] = sh("chromdn 720 576 clip/f /dev/stdout 1 2>err.txt | ffmpeg -loglevel error -f rawvideo "
                              "-pixel_format yuv420p -video_size 720x576 -i - -f rawvideo piped.yuv",
                              dir.path.string());
    ASSERT_EQ(st, 0) << out;
    EXPECT_EQ(ffprobe_frames("piped.yuv", dir.path.string()), frames);
    EXPECT_TRUE(e2e::read_file(dir / "piped.yuv") == e2e::read_file(dir / "file.yuv"));
    const bytes err = e2e::read_file(dir / "err.txt");
    EXPECT_EQ(std::string(err.begin(), err.end()), "Cannot open input file <clip/f00025.zfr>\n");
}

// The command lines of the README's ffmpeg section, run as they stand on a
// short video made from testsrc2.
TEST_F(Ffmpeg, ReadmeCommandsWork) {
    NEED("ffmpeg");
    const std::vector<std::string> commands = e2e::readme_commands("Working with ffmpeg", 3);
    ASSERT_GE(commands.size(), 5u) << "the README's ffmpeg section has no commands";

    ASSERT_EQ(sh("ffmpeg -loglevel error -f lavfi -i testsrc2=size=640x480:rate=25 -frames:v 25 -c:v mpeg4 "
                 "-q:v 2 input.mp4",
                 dir.path.string())
                  .first,
              0);
    for (const std::string& cmd : commands) {
        const bool viewer = cmd.rfind("ffplay", 0) == 0;
        if (viewer && !have("ffplay")) {
            std::printf("skipping '%s': ffplay is not installed\n", cmd.c_str());
            continue;
        }
        // A viewer runs with SDL's dummy drivers: no screen or sound is needed.
        const std::string env = viewer ? "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 " : "";
        const auto [st, out] = sh("( " + env + cmd + " ) 2>>log.txt", dir.path.string());
        EXPECT_EQ(st, 0) << cmd << "\n" << out;
    }
    size_t zfr = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir / "clip")) zfr += e.path().extension() == ".zfr";
    EXPECT_EQ(zfr, size_t{frames});
    EXPECT_EQ(ffprobe_frames("clip.yuv", dir.path.string()), frames);
    for (const char* mp4 : {"clip.mp4", "clip-piped.mp4"}) {
        const auto [st, out] = sh(std::string("ffprobe -v error -count_frames -show_entries stream=nb_read_frames "
                                              "-of csv=p=0 ") + mp4,
                                  dir.path.string());
        EXPECT_EQ(st, 0) << mp4;
        EXPECT_EQ(std::atoi(out.c_str()), frames) << mp4;
    }
}

}  // namespace
