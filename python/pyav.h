// SPDX-License-Identifier: BSD-2-Clause
// PyAV's video frames: a 4:2:2 frame read where its planes lie, into a new
// 4:2:0 frame.
#pragma once

#include "arguments.h"

#include <string>

namespace chromdn_python {

py::object from_av(py::handle frame, py::handle mode, py::handle threads, py::handle cold);

// A plane of a PyAV frame, by the buffer it exposes and its line size.
struct av_plane {
    py::buffer_info info;
    int stride;
};

// Plane p of `frame` (`what` in messages) as a plane of a w x h picture in
// `format`, refused if its buffer is short of the format's rows.
av_plane take_av_plane(const std::string& fn, py::handle frame, int p, int format, int w, int h,
                       const std::string& what, bool writable);

}  // namespace chromdn_python
