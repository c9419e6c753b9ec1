// SPDX-License-Identifier: BSD-2-Clause
// Each picture is the library's: a numpy array is the luma plane of a
// planar 4:2:0 picture of its depth (the watch reads luma alone, and the
// luma of every conversion's result is its source's), a PyAV frame a
// picture in its own format. The watch is made for the first picture's
// size and looks at the pictures in turn, without the GIL, until it
// decides or they run out.
#include "watch.h"

#include <chromdn.h>

#include "planes.h"
#include "pyav.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace chromdn_python {

namespace {

struct watch_free {
    void operator()(chromdn_watch* w) const { chromdn_watch_free(w); }
};

// A picture the watch looks at, and what holds its memory meanwhile.
struct watched {
    chromdn_picture picture{};
    py::object held;
    std::vector<py::buffer_info> buffers;
};

watched from_frame(py::handle frame, const std::string& what) {
    watched r;
    const std::string name = py::str(frame.attr("format").attr("name"));
    const int format = chromdn_format_by_name(name.c_str());
    if (!format) throw py::value_error(what + ": format " + name + " is not one of the library's");
    r.picture.format = format;
    r.picture.width = frame.attr("width").cast<int>();
    r.picture.height = frame.attr("height").cast<int>();
    for (int p = 0; p < chromdn_format_describe(format)->planes; p++) {
        av_plane plane = take_av_plane("watch_interlace", frame, p, format, r.picture.width, r.picture.height, what,
                                       false);
        r.picture.data[p] = plane.info.ptr;
        r.picture.stride[p] = plane.stride;
        r.buffers.push_back(std::move(plane.info));
    }
    r.held = py::reinterpret_borrow<py::object>(frame);
    return r;
}

watched from_array(py::handle obj, const std::string& what, py::handle bits) {
    py::array a = take_array(obj, what);
    const int b = take_depth(i420_family, a, what, bits);
    if (a.ndim() != 2)
        throw py::value_error(what + ": a 2-D luma plane (H, W) expected, got " + std::to_string(a.ndim()) +
                              "-D of shape " + shape_of(a));
    const int h = dimension(what, a.shape(0)), w = dimension(what, a.shape(1));
    const plane y = take_plane(a, what, a.dtype(), h, w * static_cast<int>(a.itemsize()), false, false,
                               picture_text(w, h));
    watched r;
    r.picture = picture_of(i420_family.at[depth_slot(b)], w, h, {y}, y.direction());
    r.held = y.array;
    return r;
}

// An av.VideoFrame: PyAV is imported then, by whoever made it.
bool is_video_frame(py::handle o) {
    py::object av = py::module_::import("sys").attr("modules").attr("get")("av");
    return !av.is_none() && py::isinstance(o, av.attr("VideoFrame"));
}

const char* verdict_name(int v) {
    return v == CHROMDN_WATCH_COMBED ? "combed" : v == CHROMDN_WATCH_NOT_COMBED ? "not_combed" : "looking";
}

}  // namespace

py::dict watch_interlace(py::handle pictures, py::handle bits) {
    const std::string fn = "watch_interlace";
    if (!py::isinstance<py::iterable>(pictures) || py::isinstance<py::array>(pictures))
        throw py::type_error("pictures: an iterable of luma planes or PyAV frames expected, got " + type_name(pictures));
    std::unique_ptr<chromdn_watch, watch_free> watch;
    int verdict = CHROMDN_WATCH_LOOKING, n = 0, w = 0, h = 0;
    for (py::handle item : pictures) {
        const std::string what = "pictures[" + std::to_string(n) + "]";
        const bool array = py::isinstance<py::array>(item);
        if (!array && !is_video_frame(item))
            throw py::type_error(what + ": a numpy array (a luma plane) or an av.VideoFrame expected, got " +
                                 type_name(item));
        const watched p = array ? from_array(item, what, bits) : from_frame(item, what);
        const int pw = p.picture.width, ph = p.picture.height < 0 ? -p.picture.height : p.picture.height;
        if (!watch) {
            chromdn_watch* made = nullptr;
            if (const int e = chromdn_watch_new(pw, ph, &made)) refuse(fn, e);
            watch.reset(made);
            w = pw, h = ph;
        } else if (pw != w || ph != h) {
            throw py::value_error(what + ": " + picture_text(pw, ph) + ", where the first was " + picture_text(w, h));
        }
        {
            py::gil_scoped_release unlocked;
            verdict = chromdn_watch_look(watch.get(), &p.picture);
        }
        if (verdict < 0) refuse(fn, verdict);
        n++;
        if (verdict != CHROMDN_WATCH_LOOKING) break;
    }
    py::dict r;
    const chromdn_watch_tally* t = watch ? chromdn_watch_seen(watch.get()) : nullptr;
    r["verdict"] = verdict_name(verdict);
    r["pictures"] = t ? t->pictures : 0;
    r["moving"] = t ? t->moving : 0;
    r["combed"] = t ? t->combed : 0;
    r["field_order"] = t && t->field_order == 't' ? py::str("top") : t && t->field_order == 'b' ? py::str("bottom")
                                                                                                  : py::object(py::none());
    return r;
}

}  // namespace chromdn_python
