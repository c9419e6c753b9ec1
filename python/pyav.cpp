// SPDX-License-Identifier: BSD-2-Clause
// PyAV 10 (Debian 12's) can neither set a frame's interlace flags nor read
// which field comes first, and its only call that copies them to a new
// frame, VideoFrame.reformat, runs ffmpeg's scaler over the pixels. Its
// filter graphs carry them without touching a pixel, so the result is a
// frame of ffmpeg's nullsrc (its buffer not yet written) made interlaced
// by setfield, with the field order that a select filter finds in the
// source; the time stamp, time base and picture type are PyAV's to set.
#include "pyav.h"

#include <chromdn.h>

#include "conversions.h"

#include <string>
#include <vector>

namespace chromdn_python {

namespace {

// The PyAV formats from_av takes, and the 4:2:0 format each becomes; both
// names are ffmpeg's, which chromdn_format_by_name knows.
struct av_pair {
    const char* from;
    const char* to;
};
constexpr av_pair av_formats[] = {
    {"yuv422p", "yuv420p"},         {"uyvy422", "yuv420p"},         {"yuyv422", "yuv420p"},
    {"yuv422p10le", "yuv420p10le"}, {"yuv422p12le", "yuv420p12le"}, {"yuv422p16le", "yuv420p16le"},
    {"p210le", "p010le"},           {"y210le", "yuv420p10le"},       {"nv16", "nv12"},
};

// Filter graphs by what they are made for, kept for the next frames (never
// freed: they live as long as the process, as the module does).
py::dict& graphs() {
    static py::dict* d = new py::dict;
    return *d;
}

// A graph of filters `chain` ("name=arguments" each), after `source`.
py::object graph_of(const py::module_& av, const py::tuple& key, const py::object& source_args,
                    const std::vector<std::pair<std::string, std::string>>& chain, bool buffer_source) {
    if (graphs().contains(key)) return graphs()[key];
    py::object g = av.attr("filter").attr("Graph")();
    py::object last = buffer_source ? g.attr("add_buffer")(**source_args) : g.attr("add")("nullsrc", source_args);
    for (const auto& [name, args] : chain) {
        py::object f = g.attr("add")(name, args);
        last.attr("link_to")(f);
        last = f;
    }
    last.attr("link_to")(g.attr("add")("buffersink"));
    g.attr("configure")();
    graphs()[key] = g;
    return g;
}

std::string size_text(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// Whether an interlaced frame has its top field first: the select filter
// passes it on then, and holds it back otherwise. Pushing a frame refers
// to its buffers, which a decoded frame shares.
bool top_field_first(const py::module_& av, py::handle frame, const std::string& format, int w, int h) {
    py::dict args;
    args["width"] = w;
    args["height"] = h;
    args["format"] = format;
    args["time_base"] = py::module_::import("fractions").attr("Fraction")(1, 1);
    py::object g = graph_of(av, py::make_tuple("field order", format, w, h), args,
                            {{"select", "eq(interlace_type\\,TOPFIRST)"}}, true);
    g.attr("push")(frame);
    try {
        g.attr("pull")();
        return true;
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_BlockingIOError)) throw;
        return false;
    }
}

// A new frame of `format` for the result, its interlace flags those of the source.
py::object new_frame(const py::module_& av, py::handle source, const std::string& source_format,
                     const std::string& format, int w, int h) {
    const bool interlaced = source.attr("interlaced_frame").cast<bool>();
    const char* field = !interlaced ? "prog" : top_field_first(av, source, source_format, w, h) ? "tff" : "bff";
    py::object g = graph_of(av, py::make_tuple("result", format, w, h, field), py::str("size=" + size_text(w, h)),
                            {{"format", format}, {"setfield", field}}, false);
    py::object r = g.attr("pull")();
    r.attr("pts") = source.attr("pts");
    r.attr("time_base") = source.attr("time_base");
    r.attr("pict_type") = source.attr("pict_type");
    return r;
}

}  // namespace

av_plane take_av_plane(const std::string& fn, py::handle frame, int p, int format, int w, int h,
                       const std::string& what, bool writable) {
    py::object pl = py::sequence(frame.attr("planes"))[p];
    av_plane r{py::reinterpret_borrow<py::buffer>(pl).request(writable), pl.attr("line_size").cast<int>()};
    int row_bytes = 0, rows = 0;
    if (const int e = chromdn_plane_size(format, w, h, p, &row_bytes, &rows)) refuse(fn, e);
    const ssize_t size = r.info.size * r.info.itemsize;
    if (r.stride < row_bytes || (rows > 0 && size < static_cast<ssize_t>(rows - 1) * r.stride + row_bytes))
        throw py::value_error(fn + ": plane " + std::to_string(p) + " of " + what + " holds " + std::to_string(size) +
                              " bytes in lines of " + std::to_string(r.stride) + ", short of " + std::to_string(rows) +
                              " rows of " + std::to_string(row_bytes));
    return r;
}

py::object from_av(py::handle frame, py::handle mode, py::handle threads, py::handle cold) {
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
    const int m = (mode.is_none() ? (frame.attr("interlaced_frame").cast<bool>() ? CHROMDN_MODE_FIELDS : CHROMDN_MODE_FRAME)
                                  : take_mode(fn, mode, true)) | take_cold(cold);
    const int sf = chromdn_format_by_name(name.c_str()), df = chromdn_format_by_name(to);
    const int w = frame.attr("width").cast<int>(), h = frame.attr("height").cast<int>();
    py::module_::import("av.filter");
    py::object result = new_frame(av, frame, name, to, w, h);
    const int sp = chromdn_format_describe(sf)->planes, dp = chromdn_format_describe(df)->planes;
    std::vector<av_plane> in, outp;
    chromdn_picture src{}, dst{};
    src.format = sf, dst.format = df;
    src.width = dst.width = w;
    src.height = dst.height = h;
    for (int p = 0; p < sp; p++) {
        in.push_back(take_av_plane(fn, frame, p, sf, w, h, "the source frame", false));
        src.data[p] = in.back().info.ptr;
        src.stride[p] = in.back().stride;
    }
    for (int p = 0; p < dp; p++) {
        outp.push_back(take_av_plane(fn, result, p, df, w, h, "the result frame", true));
        dst.data[p] = outp.back().info.ptr;
        dst.stride[p] = outp.back().stride;
    }
    convert_pictures(fn, src, dst, m, n_threads);
    return result;
}

}  // namespace chromdn_python
