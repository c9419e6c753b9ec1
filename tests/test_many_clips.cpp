// SPDX-License-Identifier: BSD-2-Clause
// The README's "Many clips side by side": its one-machine command lines
// (xargs -P, and GNU parallel where it is installed) run as they stand on
// three short sequences, one of them with a space in its name, and a clip
// whose output cannot be made; then its Slurm script run for each task
// index as Slurm would start it. Every clip gets the bytes and the message
// of the program run on it alone, and its own status; the one that fails
// takes none of the others with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "run.h"
#include "shell.h"

namespace {

using e2e::sh;

struct clip {
    const char* name;
    int frames;  // 0: its output cannot be created
};
const clip clips[] = {{"a", 3}, {"b", 1}, {"c d", 2}, {"e", 0}};

class ManyClips : public ::testing::Test {
protected:
    e2e::temp_dir dir;
    std::string cwd() const { return dir.path.string(); }
    void SetUp() override {
        setenv("HOME", cwd().c_str(), 1);  // where GNU parallel keeps its files
        for (const clip& c : clips) {
            const std::string folder = std::string("clips/") + c.name;
            ASSERT_EQ(sh("mkdir -p '" + folder + "' ref && zfrgen 720 576 " + std::to_string(c.frames ? c.frames : 1) +
                             " '" + folder + "/f' >/dev/null",
                         cwd())
                          .first,
                      0);
            if (c.frames == 0) continue;
            const auto [st, err] = sh("chromdn 720 576 '" + folder + "/f' 'ref/" + c.name + ".yuv' 1 2>&1", cwd());
            ASSERT_EQ(st, 0) << err;
            ASSERT_EQ(err, "Cannot open input file <" + folder + "/f0000" + std::to_string(c.frames) + ".zfr>\n");
        }
    }
    // A fresh out/, where the failing clip's output is a folder.
    void fresh_output() { ASSERT_EQ(sh("rm -rf out && mkdir -p out/e.yuv", cwd()).first, 0); }
    // Each clip's output, log and status in out/.
    void check_outputs() {
        for (const clip& c : clips) {
            SCOPED_TRACE(c.name);
            const std::string out = std::string("out/") + c.name;
            const e2e::bytes log = e2e::read_file(dir / (out + ".log"));
            const e2e::bytes status = e2e::read_file(dir / (out + ".status"));
            if (c.frames == 0) {
                EXPECT_EQ(std::string(log.begin(), log.end()), "Cannot open output file <out/e.yuv>\n");
                EXPECT_EQ(std::string(status.begin(), status.end()), "255\n");
                continue;
            }
            EXPECT_EQ(std::string(log.begin(), log.end()), "Cannot open input file <clips/" + std::string(c.name) +
                                                                 "/f0000" + std::to_string(c.frames) + ".zfr>\n");
            EXPECT_EQ(std::string(status.begin(), status.end()), "0\n");
            const e2e::bytes got = e2e::read_file(dir / (out + ".yuv"));
            EXPECT_EQ(got.size(), size_t(c.frames) * 720 * 576 * 3 / 2);
            EXPECT_TRUE(got == e2e::read_file(dir / (std::string("ref/") + c.name + ".yuv")));
        }
    }
};

// Each of the README's one-machine ways, from its "mkdir -p out" on: the
// clips' files, and the tool's own status for one failed clip.
TEST_F(ManyClips, OneMachineCommandsAsTheReadmeGivesThem) {
    const std::vector<std::string> commands = e2e::readme_commands("On one machine", 3);
    ASSERT_EQ(commands.size(), 4u) << "the README's \"On one machine\" is not two runs of two lines";
    struct way {
        const char* tool;
        const char* present;  // a command line that succeeds where it is installed
        size_t at;            // its first command line
        const char* word;     // in its second
        int status;           // with one clip failed
    };
    const way ways[] = {
        {"xargs", "command -v xargs", 0, "xargs -0 ", 123},
        // moreutils has a parallel of its own, with other options
        {"GNU parallel", "parallel --version 2>/dev/null | grep -q 'GNU parallel'", 2, "parallel --joblog ", 1},
    };
    for (const way& w : ways) {
        SCOPED_TRACE(w.tool);
        if (sh(w.present, cwd()).first != 0) {
            std::printf("%s is not installed: its command line is not run\n", w.tool);
            continue;
        }
        const size_t at = w.at;
        ASSERT_EQ(commands[at], "mkdir -p out");
        ASSERT_NE(commands[at + 1].find(w.word), std::string::npos) << commands[at + 1];
        fresh_output();
        ASSERT_EQ(sh(commands[at], cwd()).first, 0);
        const auto [st, out] = sh(commands[at + 1] + " 2>&1", cwd());
        EXPECT_EQ(st, w.status) << commands[at + 1] << "\n" << out;
        EXPECT_EQ(out, "") << commands[at + 1];
        check_outputs();
        if (w.at == 2) {
            const e2e::bytes log = e2e::read_file(dir / "out/jobs.tsv");
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5) << "a header and a line a clip";
        }
    }
}

// The README's Slurm script, started for each task index as Slurm starts
// an array job's tasks (the #SBATCH lines are comments to the shell): one
// clip a task, its status the task's.
TEST_F(ManyClips, SlurmArrayScriptConvertsTheClipOfEachIndex) {
    const std::string script = e2e::readme_block("convert.sh");
    ASSERT_EQ(script.rfind("#!/bin/sh\n", 0), 0u) << script;
    std::ofstream(dir / "convert.sh") << script;
    fresh_output();
    int failed = 0;
    for (size_t k = 0; k < std::size(clips); k++) {
        const auto [st, out] = sh("SLURM_ARRAY_TASK_ID=" + std::to_string(k) + " sh convert.sh 2>&1", cwd());
        EXPECT_TRUE(st == 0 || st == 255) << st;
        EXPECT_EQ(out, "");
        failed += st == 255;
    }
    EXPECT_EQ(failed, 1);
    check_outputs();
}

}  // namespace
