// SPDX-License-Identifier: BSD-2-Clause
#include "planes.h"

#include <climits>
#include <utility>

namespace chromdn_python {

// Turns numpy arrays into planes the library can use in place, and planes into the picture
// structure it takes. An array is checked for dtype, shape, adjacent samples and row stride in
// turn, and the resulting plane keeps a reference to it so that the raw pointer stays valid.
// Result arrays, new or given, pass through the same check. The planes of a picture must then
// agree on one direction, which becomes the sign of the picture's height, while the library gets
// the lowest stored row and a positive stride. The picture owns nothing, so the planes must
// outlive its use.
plane take_plane(py::handle obj, const std::string& what, const py::dtype& dtype, int rows, int row_bytes, bool pairs,
                 bool for_output, const std::string& picture, const std::string& like) {
    py::array a = take_array(obj, what);
    if (!a.dtype().equal(dtype))
        throw py::type_error(what + ": dtype " + dtype_name(dtype) + " expected" + (like.empty() ? "" : " (as " + like + ")") +
                             ", got " + dtype_name(a.dtype()));
    // Shapes count samples, not bytes: a row of 3840 bytes in uint16 is n = 1920, written flat as
    // (rows, 1920) or paired as (rows, 960, 2).
    const ssize_t item = dtype.itemsize(), n = row_bytes / item;
    const std::string flat = tuple_text(std::vector<ssize_t>{rows, n});
    const std::string paired = tuple_text(std::vector<ssize_t>{rows, n / 2, 2});
    const std::string expected = pairs ? flat + " or " + paired : flat;
    if (a.ndim() != 2 && !(pairs && a.ndim() == 3))
        throw py::value_error(what + ": a " + (pairs ? "2-D or 3-D" : "2-D") + " array of shape " + expected +
                              " expected for " + picture + ", got " + std::to_string(a.ndim()) + "-D of shape " +
                              shape_of(a));
    const bool three = a.ndim() == 3;
    if (a.shape(0) != rows || (three ? a.shape(1) * 2 != n || a.shape(2) != 2 : a.shape(1) != n))
        throw py::value_error(what + ": shape " + expected + " expected for " + picture + ", got " + shape_of(a));
    // The samples of a row adjacent, left to right.
    const ssize_t across = a.shape(1);
    const bool empty = rows == 0 || n == 0;  // numpy gives an empty array any strides
    // A stride along an axis of length one is never stepped, so its value is ignored. For uint16
    // pairs the strides must be 2 within a pair and 4 from pair to pair.
    const bool adjacent = empty || (three ? a.strides(2) == item && (across < 2 || a.strides(1) == 2 * item)
                                          : across < 2 || a.strides(1) == item);
    if (!adjacent)
        throw py::value_error(what + ": the samples of each row must be adjacent, left to right (strides (any, " +
                              (three ? std::to_string(2 * item) + ", " : "") + std::to_string(item) + ")), got strides " +
                              strides_of(a) + "; numpy.ascontiguousarray() makes a copy that the module takes");
    plane p;
    p.rows = rows;
    p.row_bytes = row_bytes;
    // This must precede mutable_data, which throws an error of its own, without the array's name,
    // on a read-only array.
    if (for_output && !a.writeable()) throw py::value_error(what + ": the array is read-only");
    p.top = static_cast<uint8_t*>(for_output ? a.mutable_data() : const_cast<void*>(a.data()));
    // An empty array's own stride means nothing, so the row length stands in for it.
    p.step = empty ? row_bytes : a.strides(0);
    // With fewer than two rows the stride is never used. Otherwise rows may not run into each
    // other: an array broadcast along its rows has stride 0 and is refused here.
    if (rows >= 2) {
        const ssize_t s = p.step < 0 ? -p.step : p.step;
        if (s < row_bytes)
            throw py::value_error(what + ": rows " + std::to_string(row_bytes) + " bytes long must lie at least that far apart, got a row stride of " +
                                  std::to_string(p.step) + " bytes");
        // plane::stride() narrows the step to int, and this limit keeps that cast exact.
        if (s > INT_MAX)
            throw py::value_error(what + ": a row stride of " + std::to_string(p.step) +
                                  " bytes is past what the library takes (2^31 - 1)");
    }
    p.array = std::move(a);
    return p;
}

py::array new_plane(const py::dtype& dtype, int rows, int row_bytes, bool pairs) {
    const ssize_t n = row_bytes / dtype.itemsize();
    return py::array(dtype, pairs ? std::vector<ssize_t>{rows, n / 2, 2} : std::vector<ssize_t>{rows, n});
}

int common_direction(const std::vector<plane>& planes, const std::vector<std::string>& names) {
    int d = 0;
    size_t first = 0;
    for (size_t i = 0; i < planes.size(); i++) {
        const int di = planes[i].direction();
        // Planes of one row or none fit either way. In a 4:2:0 picture two rows high, the single
        // chroma row follows luma's direction; if no plane has a direction, the result is 0 and
        // the picture counts as top-down.
        if (di == 0) continue;
        if (d == 0) {
            d = di;
            first = i;
        } else if (di != d) {
            throw py::value_error(names[i] + " and " + names[first] +
                                  " run opposite ways (one row stride negative, one positive): the planes of a "
                                  "picture must be stored the same way up");
        }
    }
    return d;
}

void refuse_overlap(const std::vector<plane>& a, const std::vector<std::string>& an, const std::vector<plane>& b,
                    const std::vector<std::string>& bn, bool same) {
    for (size_t i = 0; i < a.size(); i++)
        for (size_t j = same ? i + 1 : 0; j < b.size(); j++)
            if (a[i].low() < b[j].high() && b[j].low() < a[i].high())
                throw py::value_error(an[i] + " overlaps " + bn[j] +
                                      ": the memory the result is written to may not hold a source or another result");
}

std::vector<plane> result_planes(int format, int w, int h, py::handle out, const std::vector<std::string>& names,
                                 const py::dtype& dtype, const std::string& fn, const std::string& picture) {
    const int planes = chromdn_format_describe(format)->planes;
    std::vector<plane> r;
    if (!out.is_none()) {
        if (!py::isinstance<py::tuple>(out) && !py::isinstance<py::list>(out))
            throw py::type_error("out: a tuple of " + std::to_string(planes) + " arrays expected, got " + type_name(out));
        // An exact count is needed because the loop below indexes out by plane number.
        if (py::len(out) != static_cast<size_t>(planes))
            throw py::value_error("out: " + std::to_string(planes) + " arrays expected, got " + std::to_string(py::len(out)));
    }
    for (int p = 0; p < planes; p++) {
        int row_bytes = 0, rows = 0;
        if (const int e = chromdn_plane_size(format, w, h, p, &row_bytes, &rows)) refuse(fn, e);
        const bool pairs = planes == 2 && p == 1;  // interleaved Cb Cr
        py::object a = out.is_none() ? py::object(new_plane(dtype, rows, row_bytes, pairs))
                                     : py::sequence(py::reinterpret_borrow<py::object>(out))[p];
        r.push_back(take_plane(a, names[p], dtype, rows, row_bytes, pairs, true, picture));
    }
    return r;
}

chromdn_picture picture_of(int format, int w, int h, const std::vector<plane>& planes, int direction) {
    chromdn_picture pic{};
    pic.format = format;
    pic.width = w;
    // For 1080 rows stored bottom-up with a step of -1920, the height becomes -1080, the data
    // pointer is top - 1079 * 1920 and the stride is 1920.
    pic.height = direction < 0 ? -h : h;
    for (size_t p = 0; p < planes.size(); p++) {
        pic.data[p] = planes[p].stored();
        pic.stride[p] = planes[p].stride();
    }
    return pic;
}

}  // namespace chromdn_python
