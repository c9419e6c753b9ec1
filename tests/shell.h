// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// Command lines run with /bin/sh for the tests that drive real peers
// (ffmpeg, x264) around the built programs; they skip, saying so, where a
// peer is not installed.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>

namespace e2e {

// Runs a command line with /bin/sh in `cwd`, with the folder of the built
// programs first on PATH and an empty standard input; returns its exit
// status and its standard output.
inline std::pair<int, std::string> sh(const std::string& cmd, const std::string& cwd) {
    const std::string bin = std::filesystem::path(CHROMDN_BIN).parent_path().string();
    const std::string full = "cd '" + cwd + "' && PATH='" + bin + "':\"$PATH\" && ( " + cmd + " ) </dev/null";
    FILE* p = popen(full.c_str(), "r");
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int st = pclose(p);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : 128, out};
}

inline bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0;
}

// The command lines (indented four spaces) of one section of the README:
// the lines under its heading ("## name", or "### name" for a part of one)
// up to the next heading of that level or above.
inline std::vector<std::string> readme_commands(const std::string& section, int level = 2) {
    std::ifstream readme(std::filesystem::path(CHROMDN_SOURCE_DIR) / "README.md");
    std::vector<std::string> commands;
    bool in_section = false;
    for (std::string line; std::getline(readme, line);) {
        const size_t hashes = line.find_first_not_of('#');
        if (hashes > 0 && hashes != std::string::npos && static_cast<int>(hashes) <= level && line[hashes] == ' ')
            in_section = line == std::string(static_cast<size_t>(level), '#') + " " + section;
        if (in_section && line.rfind("    ", 0) == 0) commands.push_back(line.substr(4));
    }
    return commands;
}

// The lines of a block of the README between "<!-- name -->" and
// "<!-- end -->", each without its four spaces of indent.
inline std::string readme_block(const std::string& name) {
    std::ifstream readme(std::filesystem::path(CHROMDN_SOURCE_DIR) / "README.md");
    std::string block;
    bool on = false;
    for (std::string line; std::getline(readme, line);) {
        if (line == "<!-- end -->") on = false;
        if (on) block += (line.rfind("    ", 0) == 0 ? line.substr(4) : line) + "\n";
        if (line == "<!-- " + name + " -->") on = true;
    }
    return block;
}

}  // namespace e2e

#define NEED(tool)                                                                    \
    if (!e2e::have(tool)) GTEST_SKIP() << tool " is not installed: skipping the tests that run it"
