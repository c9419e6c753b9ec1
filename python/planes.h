// SPDX-License-Identifier: BSD-2-Clause
// Arrays checked as the planes of a picture: shape, dtype, strides, which
// way up, and that no result overlaps a source or another result. An
// array is taken where it lies whenever the library can read or write it
// there: the samples of a row adjacent, rows any number of bytes apart,
// top-down or bottom-up (a negative row stride is a plane stored
// bottom-up, which the library takes as a negative height). Anything else
// is refused, never copied.
#pragma once

#include <chromdn.h>

#include "arguments.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace chromdn_python {

// An array checked as one plane of a picture.
struct plane {
    py::array array;         // held while the library reads or writes it
    uint8_t* top = nullptr;  // the picture's first row
    ptrdiff_t step = 0;      // bytes from a row of the picture to the one below it, negative if stored bottom-up
    int rows = 0, row_bytes = 0;

    // Which way its rows are stored: 1 top-down, -1 bottom-up, 0 either (a plane of one row or none).
    int direction() const { return rows < 2 ? 0 : step < 0 ? -1 : 1; }
    // What the library takes: the first stored row, and the stride.
    void* stored() const { return direction() < 0 ? top + (rows - 1) * step : top; }
    int stride() const { return rows < 2 ? row_bytes : static_cast<int>(step < 0 ? -step : step); }
    // The bytes it spans: [low, high), empty when it has none.
    uintptr_t low() const { return reinterpret_cast<uintptr_t>(stored()); }
    uintptr_t high() const {
        if (rows == 0 || row_bytes == 0) return low();
        return low() + static_cast<uintptr_t>(rows - 1) * static_cast<uintptr_t>(stride()) + row_bytes;
    }
};

// Takes `obj` (`what` in messages) as a plane of `rows` rows of
// `row_bytes` bytes of `dtype` samples: a 2-D array (rows, samples), or,
// where `pairs` allows, 3-D (rows, samples / 2, 2), as PyAV and OpenCV
// give interleaved samples. `for_output`: the library writes it.
plane take_plane(py::handle obj, const std::string& what, const py::dtype& dtype, int rows, int row_bytes, bool pairs,
                 bool for_output, const std::string& picture, const std::string& like = "");

// A new array for a plane of `rows` rows of `row_bytes` bytes.
py::array new_plane(const py::dtype& dtype, int rows, int row_bytes, bool pairs);

// The planes of one picture run the same way (the library takes one
// height, negative for a picture stored bottom-up): its direction.
int common_direction(const std::vector<plane>& planes, const std::vector<std::string>& names);

// Refuses a plane of `a` that overlaps one of `b` (`same`: a and b are one
// list, each pair looked at once).
void refuse_overlap(const std::vector<plane>& a, const std::vector<std::string>& an, const std::vector<plane>& b,
                    const std::vector<std::string>& bn, bool same);

// The result's planes: the arrays of out= checked, or new ones.
std::vector<plane> result_planes(int format, int w, int h, py::handle out, const std::vector<std::string>& names,
                                 const py::dtype& dtype, const std::string& fn, const std::string& picture);

// The planes as the library's picture.
chromdn_picture picture_of(int format, int w, int h, const std::vector<plane>& planes, int direction);

}  // namespace chromdn_python
