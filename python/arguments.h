// SPDX-License-Identifier: BSD-2-Clause
// The words of the module's messages, and the arguments every function
// shares (mode=, threads=, cold=, bits=, arrays) read into the library's
// terms.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace chromdn_python {

namespace py = pybind11;

// One layout of samples at the depths the library has it in: its format
// at 8, 10, 12 and 16 bits (0 where there is none). The words of the
// 10-bit forms of the interleaved layouts (Y210, P210, P010) are
// MSB-aligned and those of the planar ones LSB-aligned, as the library's
// table has them.
struct family {
    const char* name;
    int at[4];
};
extern const family uyvy_family, yuy2_family, i422_family, nv16_family, i420_family, nv12_family, plane_family;

// The slot of a depth in family::at (8, 10, 12, 16), or -1.
int depth_slot(int bits);

// Texts for messages.
std::string type_name(py::handle o);
std::string text_of(py::handle o);
std::string tuple_text(const std::vector<ssize_t>& v);
std::string shape_of(const py::array& a);
std::string strides_of(const py::array& a);
std::string dtype_name(const py::dtype& d);
// "a 7 x 5 picture", "an 8 x 4 picture".
std::string picture_text(int w, int h, const char* what = "picture");

// A refusal of the library's, with the call that had it.
[[noreturn]] void refuse(const std::string& fn, int code);
// A conversion that failed after its checks passed.
[[noreturn]] void fail(const std::string& fn, int code);

// An array's dimension as an int: past four times the largest side it is
// refused as too large here, before it could overflow one.
int dimension(const std::string& what, ssize_t n);

// A Python int as a long long, those past its range clipped to its ends.
long long whole(py::handle o);
bool is_whole(py::handle o);  // an int and not a bool

// mode=: the library's mode; `one_field_too` takes "top_field" and "bottom_field".
int take_mode(const std::string& fn, py::handle m, bool one_field_too);

constexpr int most_threads = 64;
// threads=: 1 to most_threads, or 0 for one a processor (at most most_threads).
int take_threads(py::handle t);

// cold=: True says that the result will not be read back soon, and gives
// the flag that tells the library so (CHROMDN_COLD_RESULT), to be ORed
// into the mode; False gives none.
int take_cold(py::handle c);

py::array take_array(py::handle obj, const std::string& what);

// uint of `bytes` bytes in the machine's own order.
bool is_uint(const py::dtype& d, ssize_t bytes);

// The depth of a layout's samples, from the first array's dtype and bits=.
int take_depth(const family& f, const py::array& first, const std::string& what, py::handle bits);

}  // namespace chromdn_python
