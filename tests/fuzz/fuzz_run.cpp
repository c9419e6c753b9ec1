// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: the whole conversion on fuzzer-chosen arguments and
// frame files in a temporary folder. It must never crash or hang, must end
// with status 0 or -1, and a run that ends with 0 must leave exactly the
// frames the plain model makes (short files keeping the previous bytes).
// Run it with -close_fd_mask=2 to keep the program's messages out of sight.
//   byte 0: width (0..40), byte 1: height (0..40), byte 2: mode,
//   byte 3: bits 0-2 frame count (0..7); with bit 7 of byte 1 set, a large
//   frame instead (width 256 + 3 * byte 0, up to 1021, height 64 + 4 * the
//   low bits of byte 1, up to 572, at most 3 frames), which reaches the
//   large read steps, the chroma ring and the large writes;
//   byte 3: bit 3 blanks before the width,
//   bit 4 a sign, bit 5 junk after the height, bit 6 a width that is
//   refused, bit 7 a wrong argument count; then for each frame a length
//   byte (the file holds length/64 of a frame); the rest fills the files.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "main.h"
#include "model.h"
#include "run.h"

using chromdn::run_program;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const std::filesystem::path dir = e2e::process_dir();
    for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove(e.path());

    const bool large = data[1] & 0x80;
    const int w = large ? 256 + 3 * data[0] : data[0] % 41;
    const int h = large ? 64 + 4 * (data[1] & 0x7f) : data[1] % 41;
    const int mode = static_cast<int8_t>(data[2]);
    const int frames = large ? std::min(data[3] & 7, 3) : data[3] & 7;
    const bool refused = data[3] & 0x40, wrong_count = data[3] & 0x80;
    const size_t frame = 2 * static_cast<size_t>(w) * h;
    size_t at = 4;
    const auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };

    std::vector<std::vector<uint8_t>> files;
    for (int n = 0; n < frames; n++) files.emplace_back(frame * next() / 64);
    for (auto& f : files)
        for (auto& b : f) b = next();
    for (int n = 0; n < frames; n++) {
        char name[16];
        std::snprintf(name, sizeof name, "f%05d.zfr", n);
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(files[n].data()), static_cast<std::streamsize>(files[n].size()));
    }

    std::string ws = (data[3] & 8 ? " \t" : "") + std::string(data[3] & 16 ? "+" : "") + std::to_string(w);
    if (refused) ws = data[2] & 1 ? "-" + std::to_string(w + 1) : "16385";
    const std::string hs = std::to_string(h) + (data[3] & 32 ? "lines" : "");
    const std::string ms = std::to_string(mode), prefix = (dir / "f").string(), out = (dir / "out.yuv").string();
    std::vector<std::string> args = {"chromdn", ws, refused ? "16384" : hs, prefix, out, ms};
    if (wrong_count) args.pop_back();
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const int status = run_program(static_cast<int>(args.size()), argv.data());
    if (wrong_count || refused) {
        if (status != -1 || std::filesystem::exists(out)) std::abort();
        return 0;
    }
    if (status != 0) std::abort();

    std::vector<uint8_t> packed(frame, 0), want;
    for (const auto& f : files) {
        std::copy(f.begin(), f.begin() + static_cast<long>(std::min(f.size(), frame)), packed.begin());
        const std::vector<uint8_t> conv = model::convert(packed.data(), w, h, mode);
        want.insert(want.end(), conv.begin(), conv.end());
    }
    std::ifstream in(out, std::ios::binary);
    const std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), {});
    if (got != want) std::abort();
    return 0;
}
