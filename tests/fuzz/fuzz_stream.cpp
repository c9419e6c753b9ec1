// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: chromdn-stream's whole run on a fuzzer-made input file.
// It must never crash or hang, must end with status 0 or 1, and its output
// must be whole: the converted header and whole frames (each a header line
// and its planes), or raw frames, and all of the input's frames when the
// status is 0. A refused command line (a layout that cannot lay out the
// size, an output layout of another depth) writes nothing.
// Run it with -close_fd_mask=2 to keep the program's messages out of sight.
//   byte 0: bits 0-1 the mode (auto, frame, field, auto); bit 2 raw frames,
//   of width 1 + byte 1 % 40 and height 1 + byte 2 % 40; with raw frames,
//   bits 3-6 the layout in (0: no --layout, uyvy; n: the n-th of the
//   library's 4:2:2 layouts), bit 7 an --out-layout (the
//   (byte 1 / 40)-th of its 4:2:0 layouts, of any depth);
//   the rest (after byte 2 with bit 2, after byte 0 without) is the input.
// Streams whose header asks for more than 64 x 64 are not run: their
// frames cannot come from a small input, and only cost time.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <chromdn.h>

#include "stream.h"
#include "y4m_streams.h"
#include "y4m.h"

using chromdn::run_stream;

namespace {

// The library's 4:2:2 (`source`) or 4:2:0 formats, in its order.
std::vector<int> formats(bool source) {
    std::vector<int> ids;
    for (int id = 1; id < 256; id++)
        if (const chromdn_format_info* f = chromdn_format_describe(id); f && (f->vertical_subsampling == 1) == source)
            ids.push_back(id);
    return ids;
}

// The bytes of a w x h frame of `format` with tight planes; 0 when the
// format cannot lay it out.
size_t frame_size(int format, int w, int h) {
    const chromdn_format_info* f = chromdn_format_describe(format);
    size_t n = 0;
    for (int p = 0; f && p < f->planes; p++) {
        int row_bytes = 0, rows = 0;
        if (chromdn_plane_size(format, w, h, p, &row_bytes, &rows) != CHROMDN_OK) return 0;
        n += static_cast<size_t>(row_bytes) * static_cast<size_t>(rows);
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static const std::vector<int> sources = formats(true), results = formats(false);
    const char* modes[] = {"auto", "frame", "field", "auto"};
    const bool raw = data[0] & 4;
    const int rw = 1 + data[1] % 40, rh = 1 + data[2] % 40;
    const size_t layout = (data[0] >> 3) & 15;
    const bool out_layout = data[0] & 128;
    const size_t skip = raw ? 3 : 1;
    const e2e::bytes input(data + skip, data + size);

    int w = rw, h = rh;
    int in_format = raw ? CHROMDN_UYVY : CHROMDN_I422, out_format = CHROMDN_I420;
    std::vector<std::string> args = {"chromdn-stream", "--mode", modes[data[0] & 3]};
    if (raw) {
        args.insert(args.end(), {"--raw", std::to_string(rw) + "x" + std::to_string(rh)});
        if (layout > 0) {
            in_format = sources[(layout - 1) % sources.size()];
            args.insert(args.end(), {"--layout", chromdn_format_describe(in_format)->name});
        }
        if (out_layout) {
            out_format = results[static_cast<size_t>(data[1] / 40) % results.size()];
            args.insert(args.end(), {"--out-layout", chromdn_format_describe(out_format)->name});
        } else {  // planar of the input's depth
            for (const int id : results)
                if (chromdn_format_describe(id)->planes == 3 &&
                    chromdn_format_describe(id)->bits == chromdn_format_describe(in_format)->bits)
                    out_format = id;
        }
    } else {
        const std::string text(input.begin(), input.end());
        const size_t nl = text.find('\n');
        chromdn::y4m::stream_header header;
        if (nl != std::string::npos && chromdn::y4m::parse_stream_header(std::string_view(text).substr(0, nl), header).empty()) {
            if (header.width * header.height > 64 * 64) return 0;
            w = header.width, h = header.height;
            in_format = header.format, out_format = header.result_format;
        }
    }
    const std::string in = (e2e::process_dir() / "in").string(), out = (e2e::process_dir() / "out").string();
    e2e::write_file(in, input);
    std::filesystem::remove(out);
    args.insert(args.end(), {in, out});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int status = run_stream(static_cast<int>(args.size()), argv.data());
    if (status != 0 && status != 1) std::abort();

    const size_t in_frame = frame_size(in_format, w, h), out_frame = frame_size(out_format, w, h);
    const bool refused = raw && (in_frame == 0 || chromdn_format_describe(in_format)->bits !=
                                                      chromdn_format_describe(out_format)->bits);
    if (refused) {
        if (status != 1 || e2e::exists(out)) std::abort();
        return 0;
    }
    const e2e::bytes got = e2e::exists(out) ? e2e::read_file(out) : e2e::bytes{};
    if (raw) {
        if (got.size() % out_frame != 0) std::abort();
        if (status == 0 && (input.size() % in_frame != 0 || got.size() / out_frame != input.size() / in_frame))
            std::abort();
        return 0;
    }
    y4m_test::stream s;
    if (!got.empty() && !y4m_test::split(got, out_frame, s)) std::abort();  // a piece of a frame was left
    if (status == 0) {
        y4m_test::stream whole;
        if (!y4m_test::split(input, in_frame, whole) || whole.frames.size() != s.frames.size()) std::abort();
    }
    return 0;
}
