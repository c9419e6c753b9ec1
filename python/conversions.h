// SPDX-License-Identifier: BSD-2-Clause
// The conversions: checked arrays through the library's conversion, in
// bands without the GIL.
#pragma once

#include <chromdn.h>

#include "arguments.h"

#include <string>
#include <vector>

namespace chromdn_python {

// in into out, refused with nothing written if the library refuses the
// pair, else in bands over `threads` threads without the GIL. `mode` is
// the library's: a chromdn_mode, with CHROMDN_COLD_RESULT ORed in or not.
void convert_pictures(const std::string& fn, const chromdn_picture& in, const chromdn_picture& out, int mode,
                      int threads);

// Packed sources (UYVY, YUY2, Y210): one array of ceil(W/2) groups a row.
py::tuple packed_to(const std::string& fn, const family& f, const family& to, py::handle frame, py::handle mode,
                    py::handle bits, py::handle width, py::handle out, py::handle threads, py::handle cold);

// Planar (I422 and its word forms: Y, Cb, Cr) and semi-planar (NV16, P210:
// Y and interleaved CbCr) sources: the width is luma's.
py::tuple planes_to(const std::string& fn, const family& f, const family& to, const std::vector<py::handle>& objs,
                    const std::vector<std::string>& names, py::handle mode, py::handle bits, py::handle out,
                    py::handle threads, py::handle cold);

// v210: rows of 128-byte blocks, so the width cannot be read off the shape.
py::tuple v210_to(const std::string& fn, const family& to, py::handle frame, py::handle mode, py::handle width,
                  py::handle out, py::handle threads, py::handle cold);

// One chroma plane alone, of bytes or of 10, 12 or 16-bit words.
py::array decimate_plane(py::handle plane, py::handle mode, py::handle bits, py::handle out, py::handle threads,
                         py::handle cold);

}  // namespace chromdn_python
