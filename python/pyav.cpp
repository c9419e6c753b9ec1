// SPDX-License-Identifier: BSD-2-Clause
#include "pyav.h"

#include <chromdn.h>

#include "conversions.h"

#include <string>
#include <vector>

namespace chromdn_python {

namespace {

// The PyAV formats from_av takes, and the 4:2:0 format each becomes; both
// names are ffmpeg's, which chromdn_format_by_name knows. nv16 is not
// here: PyAV 10's reformat, through which the result gets the source's
// properties, crashes on an nv16 frame.
struct av_pair {
    const char* from;
    const char* to;
};
constexpr av_pair av_formats[] = {
    {"yuv422p", "yuv420p"},         {"uyvy422", "yuv420p"},         {"yuyv422", "yuv420p"},
    {"yuv422p10le", "yuv420p10le"}, {"yuv422p12le", "yuv420p12le"}, {"yuv422p16le", "yuv420p16le"},
    {"p210le", "p010le"},           {"y210le", "yuv420p10le"},
};

// A plane of a PyAV frame, by the buffer it exposes and its line size.
struct av_plane {
    py::buffer_info info;
    int stride;
};

av_plane take_av_plane(py::handle frame, int p, int format, int w, int h, const std::string& what, bool writable) {
    py::object pl = py::sequence(frame.attr("planes"))[p];
    av_plane r{py::reinterpret_borrow<py::buffer>(pl).request(writable), pl.attr("line_size").cast<int>()};
    int row_bytes = 0, rows = 0;
    if (const int e = chromdn_plane_size(format, w, h, p, &row_bytes, &rows)) refuse("from_av", e);
    const ssize_t size = r.info.size * r.info.itemsize;
    if (r.stride < row_bytes || (rows > 0 && size < static_cast<ssize_t>(rows - 1) * r.stride + row_bytes))
        throw py::value_error("from_av: plane " + std::to_string(p) + " of the " + what + " frame holds " +
                              std::to_string(size) + " bytes in lines of " + std::to_string(r.stride) + ", short of " +
                              std::to_string(rows) + " rows of " + std::to_string(row_bytes));
    return r;
}

}  // namespace

py::object from_av(py::handle frame, py::handle mode, py::handle threads) {
    const std::string fn = "from_av";
    py::module_ av = py::module_::import("av");
    if (!py::isinstance(frame, av.attr("VideoFrame")))
        throw py::type_error("frame: an av.VideoFrame expected, got " + type_name(frame));
    const std::string name = py::str(frame.attr("format").attr("name"));
    const char* to = nullptr;
    std::string taken;
    for (const av_pair& f : av_formats) {
        if (name == f.from) to = f.to;
        taken += (taken.empty() ? "" : ", ") + std::string(f.from);
    }
    if (!to) throw py::value_error("frame: format " + name + " is not one from_av takes (" + taken + ")");
    const int n_threads = take_threads(threads);
    const int m = mode.is_none() ? (frame.attr("interlaced_frame").cast<bool>() ? CHROMDN_MODE_FIELDS : CHROMDN_MODE_FRAME)
                                 : take_mode(fn, mode, true);
    const int sf = chromdn_format_by_name(name.c_str()), df = chromdn_format_by_name(to);
    const int w = frame.attr("width").cast<int>(), h = frame.attr("height").cast<int>();
    // PyAV 10 can neither set a frame's interlace flags nor read which
    // field comes first; its reformat copies every property of a frame
    // (av_frame_copy_props) into the one it makes, so the result is made
    // by reformat, the cheapest way (nearest sample), and then written.
    py::object result = frame.attr("reformat")(py::arg("format") = to, py::arg("interpolation") = "POINT");
    const int sp = chromdn_format_describe(sf)->planes, dp = chromdn_format_describe(df)->planes;
    std::vector<av_plane> in, outp;
    chromdn_picture src{}, dst{};
    src.format = sf, dst.format = df;
    src.width = dst.width = w;
    src.height = dst.height = h;
    for (int p = 0; p < sp; p++) {
        in.push_back(take_av_plane(frame, p, sf, w, h, "source", false));
        src.data[p] = in.back().info.ptr;
        src.stride[p] = in.back().stride;
    }
    for (int p = 0; p < dp; p++) {
        outp.push_back(take_av_plane(result, p, df, w, h, "result", true));
        dst.data[p] = outp.back().info.ptr;
        dst.stride[p] = outp.back().stride;
    }
    convert_pictures(fn, src, dst, m, n_threads);
    return result;
}


}  // namespace chromdn_python
