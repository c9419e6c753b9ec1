// SPDX-License-Identifier: BSD-2-Clause
// The build tree installed into a folder of the test's own, as the
// README's "Into a folder of your own" says: the install step's last line
// on where GStreamer looks, gst-inspect-1.0 finding the element through
// GST_PLUGIN_PATH and through a link in the user's plugin folder, and a
// pkg-config file that points into the folder and builds the README's
// library example, and C programs built against the folder as the README
// says, each finding the library its own way. Then the Debian symbols
// file held to what the library exports. HOME is the test's folder, and GStreamer's own settings from
// outside are cleared, so that only what the README says can find the
// element.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run.h"
#include "shell.h"

namespace {

using e2e::sh;

// Words separated by single spaces, as a shell would pass them on.
std::string words(const std::string& s) {
    std::istringstream in(s);
    std::string out;
    for (std::string w; in >> w;) out += (out.empty() ? "" : " ") + w;
    return out;
}

class Install : public ::testing::Test {
protected:
    e2e::temp_dir home;
    std::string prefix;
    std::vector<std::string> commands;

    std::string cwd() const { return home.path.string(); }
    // The first of the README's commands that holds `part`.
    std::string command(const std::string& part) const {
        for (const std::string& c : commands)
            if (c.find(part) != std::string::npos) return c;
        ADD_FAILURE() << "the README's \"Into a folder of your own\" has no command with " << part;
        return "false";
    }
    void SetUp() override {
        setenv("HOME", cwd().c_str(), 1);
        for (const char* name : {"GST_PLUGIN_PATH", "GST_PLUGIN_PATH_1_0", "GST_PLUGIN_SYSTEM_PATH",
                                 "GST_PLUGIN_SYSTEM_PATH_1_0", "GST_REGISTRY", "GST_REGISTRY_1_0", "XDG_DATA_HOME",
                                 "XDG_CACHE_HOME", "PKG_CONFIG_PATH", "LD_LIBRARY_PATH"})
            unsetenv(name);
        std::filesystem::create_directory_symlink(CHROMDN_BUILD_DIR, home.path / "build");
        prefix = home / "chromdn";
        commands = e2e::readme_commands("Into a folder of your own", 3);
        ASSERT_GE(commands.size(), 3u) << "the README's \"Into a folder of your own\" has no commands";
    }
    // The README's install command; its output, which must end with `last`
    // when that is given.
    void install(const std::string& last = "") {
        const auto [st, out] = sh(command("cmake --install") + " 2>&1", cwd());
        ASSERT_EQ(st, 0) << out;
        ASSERT_TRUE(e2e::exists(prefix + "/lib/libchromdn.so.1")) << out;
        if (!last.empty()) {
            const size_t at = out.rfind('\n', out.size() - 2);
            EXPECT_EQ(out.substr(at + 1), last + "\n") << out;
        }
    }
    // The README's library example, as example.c in the test's folder.
    void write_example() const { std::ofstream(home / "example.c") << e2e::readme_block("example.c"); }
};

// GStreamer does not search the prefix: the install step says so, and each
// of the two ways the README gives finds the installed plugin, where
// gst-inspect-1.0 alone finds none.
TEST_F(Install, ElementFoundFromAFolderOfYourOwnAsTheReadmeSays) {
#ifndef CHROMDN_HAVE_GST
    GTEST_SKIP() << "the GStreamer element is not built";
#endif
#ifdef CHROMDN_SANITIZED
    GTEST_SKIP() << "a sanitized plugin cannot be loaded by gst-inspect-1.0";
#endif
    if (!e2e::have("gst-inspect-1.0")) GTEST_SKIP() << "gst-inspect-1.0 is not installed: skipping";
    const std::string dir = prefix + "/lib/gstreamer-1.0";
    install("-- GStreamer does not look in " + dir + ": export GST_PLUGIN_PATH=" + dir +
            " to use the chromdn element, or, for yourself alone, link libgstchromdn.so into "
            "~/.local/share/gstreamer-1.0/plugins");

    auto [st, out] = sh("gst-inspect-1.0 chromdn 2>&1", cwd());
    EXPECT_EQ(out.find(dir), std::string::npos) << "found without being told where:\n" << out;
    EXPECT_TRUE(st != 0 || out.find("Filename") != std::string::npos) << out;  // a system-wide copy, at most

    std::tie(st, out) = sh(command("GST_PLUGIN_PATH=") + " 2>&1", cwd());
    EXPECT_EQ(st, 0) << out;
    EXPECT_NE(out.find("Filename                 " + dir + "/libgstchromdn.so\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Klass                    Filter/Converter/Video"), std::string::npos) << out;

    std::tie(st, out) = sh(command("ln -sf") + " 2>&1", cwd());
    ASSERT_EQ(st, 0) << out;
    std::tie(st, out) = sh("( " + commands.back() + " ) 2>&1", cwd());
    EXPECT_EQ(commands.back(), "gst-inspect-1.0 chromdn");
    EXPECT_EQ(st, 0) << out;
    EXPECT_NE(out.find("Filename                 " + cwd() + "/.local/share/gstreamer-1.0/plugins/libgstchromdn.so\n"),
              std::string::npos)
        << out;
}

// chromdn.pc names the prefix given at install time, and the README's
// library example, built with it, converts as the program does.
TEST_F(Install, PkgConfigFromAFolderOfYourOwnBuildsTheLibraryExample) {
    if (!e2e::have("pkg-config")) GTEST_SKIP() << "pkg-config is not installed: skipping";
    install();
    auto [st, out] = sh(command("pkg-config"), cwd());
    EXPECT_EQ(st, 0) << out;
    EXPECT_EQ(words(out), "-I" + prefix + "/include -L" + prefix + "/lib -lchromdn");
#ifdef CHROMDN_SANITIZED
    GTEST_SKIP() << "a program built with cc alone cannot link the sanitized library";
#endif
    write_example();
    std::string build;
    for (const std::string& c : e2e::readme_commands("The library"))
        if (c.rfind("cc ", 0) == 0) build = c;
    ASSERT_FALSE(build.empty()) << "the README's library section has no cc command";
    std::tie(st, out) = sh("export PKG_CONFIG_PATH='" + prefix + "/lib/pkgconfig' && " + build + " 2>&1", cwd());
    ASSERT_EQ(st, 0) << build << "\n" << out;
    std::tie(st, out) = sh("zfrgen 64 48 1 f && chromdn 64 48 f program.yuv 0 2>/dev/null; "
                           "LD_LIBRARY_PATH='" + prefix + "/lib' ./example 64 48 < f00000.zfr > example.yuv",
                           cwd());
    ASSERT_EQ(st, 0) << out;
    const e2e::bytes got = e2e::read_file(home / "example.yuv");
    EXPECT_EQ(got.size(), size_t{64} * 48 * 3 / 2);
    EXPECT_TRUE(got == e2e::read_file(home / "program.yuv"));
}

// The README's C programs against the folder, its command lines run in
// order in one shell as they stand: the one with an rpath, the one given
// LD_LIBRARY_PATH and the one linked with the archive give the bytes of
// chromdn-stream; the archive's program needs no libchromdn.so at all, and
// the plain one, run without LD_LIBRARY_PATH, stops with the loader's
// message the README quotes.
TEST_F(Install, CProgramsFindTheLibraryAsTheReadmeSays) {
    if (!e2e::have("pkg-config")) GTEST_SKIP() << "pkg-config is not installed: skipping";
    NEED("ffmpeg");
#ifdef CHROMDN_SANITIZED
    GTEST_SKIP() << "a program built with cc alone cannot link the sanitized library";
#endif
    install();
    write_example();
    const std::vector<std::string> lines = e2e::readme_commands("C programs against a folder of your own", 3);
    ASSERT_GE(lines.size(), 6u) << "the README's \"C programs against a folder of your own\" has no commands";
    std::string script = "set -e";
    for (const std::string& line : lines) script += "\n" + line;
    auto [st, out] = sh(script + " 2>&1", cwd());
    ASSERT_EQ(st, 0) << script << "\n" << out;
    ASSERT_EQ(sh("chromdn-stream --raw 720x576 frame.uyvy stream.yuv", cwd()).first, 0);
    const e2e::bytes want = e2e::read_file(home / "stream.yuv");
    ASSERT_EQ(want.size(), size_t{720} * 576 * 3 / 2);
    for (const char* got : {"frame.yuv", "frame-plain.yuv", "frame-static.yuv"})
        EXPECT_TRUE(e2e::read_file(home / got) == want) << got;

    std::tie(st, out) = sh("readelf -d example-static", cwd());
    EXPECT_EQ(st, 0);
    EXPECT_EQ(out.find("libchromdn"), std::string::npos) << out;
    std::tie(st, out) = sh("readelf -d example", cwd());
    EXPECT_NE(out.find("Library runpath: [" + prefix + "/lib]"), std::string::npos) << out;
    if (sh("/sbin/ldconfig -p | grep -q 'libchromdn.so.1 '", cwd()).first == 0) {
        std::printf("a libchromdn.so.1 is installed system-wide: the plain program's failure is not run\n");
        return;
    }
    std::tie(st, out) = sh("./example-plain 720 576 < frame.uyvy 2>&1 >/dev/null", cwd());
    EXPECT_EQ(st, 127);
    EXPECT_NE(out.find("libchromdn.so.1: cannot open shared object file"), std::string::npos) << out;
}

// The symbols file of the library's package lists what the library
// exports, no more and no fewer; the check fails either way it can differ.
TEST(Packaging, SymbolsFileListsWhatTheLibraryExports) {
    NEED("dpkg-gensymbols");
    e2e::temp_dir dir;
    std::ifstream in(CHROMDN_SYMBOLS);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 3u);
    auto write = [&](const std::vector<std::string>& file) {
        std::ofstream out(dir / "symbols");
        for (const std::string& l : file) out << l << "\n";
    };
    struct symbols_case {
        const char* name;
        std::vector<std::string> file;
        int status;
        std::string said;  // in the check's output
    };
    std::vector<std::string> short_one = lines, long_one = lines;
    const std::string left_out = lines.back();  // " name@Base version"
    const std::string listed_as = left_out.substr(0, left_out.rfind(' ') + 1);
    short_one.pop_back();
    long_one.push_back(" chromdn_not_there@Base 1.0.0");
    const symbols_case cases[] = {
        {"as it is", lines, 0, ""},
        {"a function left out", short_one, 1, std::string(1, '+').append(listed_as)},
        {"a function the library lacks", long_one, 1, "#MISSING: "},
    };
    for (const symbols_case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.file);
        const auto [st, out] = sh(std::string("'" CHROMDN_SOURCE_DIR "/tools/check-symbols.sh' '" CHROMDN_LIBRARY "' '") +
                                      (dir / "symbols") + "' 2>&1",
                                  dir.path.string());
        EXPECT_EQ(st, c.status) << out;
        if (!c.said.empty()) {
            EXPECT_NE(out.find(c.said), std::string::npos) << out;
        }
    }
}

// The shared library needs the C library alone, as the README says (C
// programs link it with a C compiler, and pkg-config --static adds no
// library): no C++ runtime, and no libm either.
TEST(Packaging, TheLibraryNeedsTheCLibraryAlone) {
#ifdef CHROMDN_SANITIZED
    GTEST_SKIP() << "a sanitized library needs the sanitizers' runtimes";
#endif
    NEED("readelf");
    e2e::temp_dir dir;
    const auto [st, out] = sh("readelf -d '" CHROMDN_LIBRARY "'", dir.path.string());
    ASSERT_EQ(st, 0) << out;
    std::vector<std::string> needed;
    for (size_t at = out.find("(NEEDED)"); at != std::string::npos; at = out.find("(NEEDED)", at + 1)) {
        const size_t open = out.find('[', at), close = out.find(']', open);
        needed.push_back(out.substr(open + 1, close - open - 1));
    }
    EXPECT_EQ(needed, std::vector<std::string>{"libc.so.6"}) << out;
}

}  // namespace
