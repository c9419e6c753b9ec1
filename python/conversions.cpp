// SPDX-License-Identifier: BSD-2-Clause
// Plane sizes come from the library's format table (chromdn_plane_size),
// and every refusal, the module's or the library's, comes before a byte is
// written: the library checks its arguments on a band of no rows first.
#include "conversions.h"

#include "bands.h"
#include "planes.h"

#include <cstdint>
#include <memory>

namespace chromdn_python {

// Each conversion first reads its mode and thread count, then checks the source array, takes one
// bit depth from it and looks up the source and result formats for that depth. The result arrays
// are then made or checked, memory overlaps refused, and both sides described to the library as
// pictures that point into the arrays. A call on zero rows brings out the library's refusals, and
// only then do bands of rows run without the GIL. The planes hold references to their arrays, so
// they must outlive the bands. A lone chroma plane takes its own route: bytes go to a dedicated
// library call, words are dressed up as 4:2:2 pictures.
void convert_pictures(const std::string& fn, const chromdn_picture& in, const chromdn_picture& out, int mode,
                      int threads) {
    if (const int e = chromdn_convert_rows(&in, &out, mode, 0, 0)) refuse(fn, e);  // every check, nothing written
    int chroma_rows = 0;
    // Bands are counted in rows of the result's chroma, plane 1, not in rows of luma: a picture
    // 1080 rows high is split over 540.
    chromdn_plane_size(out.format, out.width, out.height, 1, nullptr, &chroma_rows);
    int e;
    {
        // The inner scope takes the GIL back before fail, which raises a Python exception; e is
        // declared outside so that the code survives the scope.
        py::gil_scoped_release unlocked;
        e = run_bands(chroma_rows, threads,
                      [&](int first, int count) { return chromdn_convert_rows(&in, &out, mode, first, count); });
    }
    // An error at this point comes after bands have run, so the result may be partly written,
    // unlike after the refusal at the top.
    if (e) fail(fn, e);
}

namespace {

// The conversion itself, once every array is checked: src into dst.
py::tuple convert(const std::string& fn, int src_format, const std::vector<plane>& src,
                  const std::vector<std::string>& src_names, int dst_format, const std::vector<plane>& dst,
                  const std::vector<std::string>& dst_names, int w, int h, int mode, int threads) {
    // Results are compared with sources first, then with each other; the last argument keeps a
    // plane from being compared with itself.
    refuse_overlap(dst, dst_names, src, src_names, false);
    refuse_overlap(dst, dst_names, dst, dst_names, true);
    // Each side has a direction of its own, so a bottom-up source can go into a top-down result;
    // only the planes within one picture must agree.
    const chromdn_picture in = picture_of(src_format, w, h, src, common_direction(src, src_names));
    const chromdn_picture out = picture_of(dst_format, w, h, dst, common_direction(dst, dst_names));
    convert_pictures(fn, in, out, mode, threads);
    py::tuple r(dst.size());
    // These are the arrays whose memory was just written, not copies of it.
    for (size_t p = 0; p < dst.size(); p++) r[p] = dst[p].array;
    return r;
}

std::vector<std::string> out_names(int planes) {
    // The names are indexed by plane number in result_planes, so their order is the library's
    // plane order.
    if (planes == 2) return {"out[0] (y)", "out[1] (uv)"};
    return {"out[0] (y)", "out[1] (u)", "out[2] (v)"};
}

int result_format(const std::string& fn, const family& f, int bits) {
    // Zero in a family's slot means that it has no format of that depth. For i422_to_nv12 with 12
    // bits, the message cuts the name at "_to_" and suggests i422_to_i420.
    const int format = f.at[depth_slot(bits)];
    if (!format)  // interleaved chroma: NV12 and P010 only
        throw py::value_error(fn + ": no result with interleaved chroma has " + std::to_string(bits) +
                              " bits (NV12 has 8, P010 10); " + fn.substr(0, fn.find("_to_")) + "_to_i420 gives " +
                              std::to_string(bits) + "-bit planar 4:2:0");
    return format;
}

// The result's planes and the conversion, for a checked source.
py::tuple convert_into(const std::string& fn, int sf, const std::vector<plane>& src,
                       const std::vector<std::string>& src_names, int df, int w, int h, py::handle out,
                       const py::dtype& dtype, const std::string& picture, int mode, int threads) {
    // Taking the names from the format's own plane count keeps them as many as the planes that
    // result_planes returns.
    const std::vector<std::string> dst_names = out_names(chromdn_format_describe(df)->planes);
    const std::vector<plane> dst = result_planes(df, w, h, out, dst_names, dtype, fn, picture);
    return convert(fn, sf, src, src_names, df, dst, dst_names, w, h, mode, threads);
}

}  // namespace

py::tuple packed_to(const std::string& fn, const family& f, const family& to, py::handle frame, py::handle mode,
                    py::handle bits, py::handle width, py::handle out, py::handle threads, py::handle cold) {
    // The mode and the cold flag travel as one integer from here to the library.
    const int m = take_mode(fn, mode, true) | take_cold(cold);
    const int n_threads = take_threads(threads);
    py::array a = take_array(frame, "frame");
    const int b = take_depth(f, a, "frame", bits);
    // Source and result share one depth, and so one dtype: nothing here converts between depths.
    const int sf = f.at[depth_slot(b)], df = result_format(fn, to, b);
    const py::dtype dtype = a.dtype();
    if (a.ndim() != 2 && a.ndim() != 3)
        throw py::value_error("frame: a 2-D array (H, 4 * groups) or 3-D (H, 2 * groups, 2) expected, got " +
                              std::to_string(a.ndim()) + "-D of shape " + shape_of(a));
    const bool three = a.ndim() == 3;
    // Both shapes reduce to samples a row: (1080, 3840) and (1080, 1920, 2) each give 3840, which
    // is 960 groups.
    const ssize_t samples = three ? a.shape(1) * a.shape(2) : a.shape(1);
    // The last axis is tested apart from the count, since a shape such as (H, 4, 4) also has a
    // multiple of four samples.
    if ((three && a.shape(2) != 2) || samples % 4 != 0)
        throw py::value_error("frame: rows of whole groups of four samples (2 luma, Cb, Cr) expected, as shape "
                              "(H, 4 * groups) or (H, 2 * groups, 2); got " + shape_of(a));
    const int h = dimension("frame", a.shape(0));
    const int groups = dimension("frame", samples / 4);
    // A group carries two luma samples, so the shape alone can only tell an even width; an odd one
    // has to come from width=.
    int w = 2 * groups;
    if (!width.is_none()) {
        if (!is_whole(width)) throw py::type_error("width: a whole number expected, got " + text_of(width));
        const long long ww = whole(width);
        // 960 groups fit a width of 1920 or 1919; with the odd width, the last group's second luma
        // sample lies outside the picture.
        if (ww != 2 * groups && ww != 2 * groups - 1)
            throw py::value_error("width=" + text_of(width) + " does not fit rows of " + std::to_string(groups) +
                                  " groups: " + (groups ? std::to_string(2 * groups - 1) + " or " : "") +
                                  std::to_string(2 * groups) + " expected");
        // ww equals one of two int values by now, so the cast loses nothing.
        w = static_cast<int>(ww);
    }
    const std::string picture = picture_text(w, h);
    int row_bytes = 0, rows = 0;
    if (const int e = chromdn_plane_size(sf, w, h, 0, &row_bytes, &rows)) refuse(fn, e);
    // The array is measured against the row size from the library's table; allowing pairs is what
    // lets the 3-D shape through.
    const std::vector<plane> src{take_plane(a, "frame", dtype, rows, row_bytes, true, false, picture)};
    return convert_into(fn, sf, src, {"frame"}, df, w, h, out, dtype, picture, m, n_threads);
}

py::tuple planes_to(const std::string& fn, const family& f, const family& to, const std::vector<py::handle>& objs,
                    const std::vector<std::string>& names, py::handle mode, py::handle bits, py::handle out,
                    py::handle threads, py::handle cold) {
    const int m = take_mode(fn, mode, true) | take_cold(cold);
    const int n_threads = take_threads(threads);
    // The first array is luma, and it alone sets the depth, dtype, width and height that the other
    // planes are checked against.
    py::array y = take_array(objs[0], names[0]);
    const int b = take_depth(f, y, names[0], bits);
    const int sf = f.at[depth_slot(b)], df = result_format(fn, to, b);
    const py::dtype dtype = y.dtype();
    if (y.ndim() != 2)
        throw py::value_error(names[0] + ": a 2-D array (H, W) expected, got " + std::to_string(y.ndim()) +
                              "-D of shape " + shape_of(y));
    const int h = dimension(names[0], y.shape(0)), w = dimension(names[0], y.shape(1));
    const std::string picture = picture_text(w, h);
    std::vector<plane> src;
    for (size_t p = 0; p < objs.size(); p++) {
        int row_bytes = 0, rows = 0;
        if (const int e = chromdn_plane_size(sf, w, h, static_cast<int>(p), &row_bytes, &rows)) refuse(fn, e);
        // Two arrays mean semi-planar input, where the second holds Cb and Cr interleaved and may
        // also be 3-D.
        const bool pairs = objs.size() == 2 && p == 1;
        // Luma goes through the same check, for its strides. Chroma planes also pass luma's name,
        // so that a dtype error can say which array set the expectation.
        src.push_back(take_plane(objs[p], names[p], dtype, rows, row_bytes, pairs, false, picture, p ? names[0] : ""));
    }
    return convert_into(fn, sf, src, names, df, w, h, out, dtype, picture, m, n_threads);
}

py::tuple v210_to(const std::string& fn, const family& to, py::handle frame, py::handle mode, py::handle width,
                  py::handle out, py::handle threads, py::handle cold) {
    const int m = take_mode(fn, mode, true) | take_cold(cold);
    const int n_threads = take_threads(threads);
    if (width.is_none())
        throw py::type_error(fn + "() needs width=: a v210 row of 128-byte blocks holds up to 48 pixels, so "
                                  "the array's shape does not say the width");
    if (!is_whole(width)) throw py::type_error("width: a whole number expected, got " + text_of(width));
    py::array a = take_array(frame, "frame");
    const py::dtype bytes = py::dtype::of<uint8_t>();
    if (!a.dtype().equal(bytes))
        throw py::type_error("frame: dtype uint8 expected (the bytes of v210 rows), got " + dtype_name(a.dtype()));
    const long long wl = whole(width);
    // The range is tested while the value is still a long long, before the cast to int. Widths up
    // to four times the limit pass here and are left to the library's own checks.
    if (wl < 0 || wl > 4 * CHROMDN_MAX_SIZE) refuse(fn, wl < 0 ? CHROMDN_ENEGATIVE : CHROMDN_ETOOLARGE);
    const int w = static_cast<int>(wl);
    if (a.ndim() != 2)
        throw py::value_error("frame: a 2-D array (H, bytes a row) expected, got " + std::to_string(a.ndim()) +
                              "-D of shape " + shape_of(a));
    const int h = dimension("frame", a.shape(0));
    const std::string picture = picture_text(w, h);
    int row_bytes = 0, rows = 0;
    if (const int e = chromdn_plane_size(CHROMDN_V210, w, h, 0, &row_bytes, &rows)) refuse(fn, e);
    const std::vector<plane> src{take_plane(a, "frame", bytes, rows, row_bytes, false, false, picture)};
    // The source's dtype cannot be handed on as in the other conversions: v210 arrives as bytes,
    // but its 10-bit results are uint16 words.
    return convert_into(fn, CHROMDN_V210, src, {"frame"}, result_format(fn, to, 10), w, h, out,
                        py::dtype::of<uint16_t>(), picture, m, n_threads);
}

namespace {

// A plane of words through the library's conversion: the plane is the
// chroma of a planar 4:2:2 picture of its depth, its left half Cb and its
// right half Cr, and the picture's luma is the plane's own rows, copied
// into rows of scratch. An odd column left over is the chroma of a picture
// one pixel wide of its own (its Cr a scratch column).
struct word_plane_job {
    // A width of 7 gives two pictures: one 6 wide, with columns 0 to 2 as Cb and 3 to 5 as Cr, and
    // one for column 6. A width of 0 gives none, and rows then returns 0 without a library call.
    chromdn_picture in[2]{}, out[2]{};
    int pictures = 0;
    // The output pictures point into this buffer, so the job must live until the last band is
    // done.
    std::unique_ptr<uint16_t[]> scratch;

    word_plane_job(int bits, const uint8_t* src, int src_stride, int src_height, uint8_t* dst, int dst_stride,
                   int w, int h) {
        const int sf = plane_family.at[depth_slot(bits)], df = i420_family.at[depth_slot(bits)];
        const int half = w / 2, odd = w % 2, out_rows = (h + 1) / 2;
        // Scratch: the even part's luma (h rows of 2 * half words), the odd
        // column's luma (h words) and its Cr (out_rows words).
        scratch.reset(new uint16_t[static_cast<size_t>(h) * (2 * half + odd) + static_cast<size_t>(odd) * out_rows + 1]);
        // For w = 7 and h = 5 the buffer has 5 * 7 + 3 + 1 = 39 words; the added one leaves it
        // non-empty for an empty plane.
        uint16_t* luma = scratch.get();
        if (half) {
            // Offsets are in bytes and samples have two, so Cr, half a row of words further on,
            // starts at 2 * half: byte 6 for a width of 7. The source's luma and chroma may share
            // memory because they are only read.
            in[pictures] = {sf, 2 * half, src_height, {const_cast<uint8_t*>(src), const_cast<uint8_t*>(src),
                            const_cast<uint8_t*>(src) + 2 * half}, {src_stride, src_stride, src_stride}};
            out[pictures] = {df, 2 * half, h, {luma, dst, dst + 2 * half}, {4 * half, dst_stride, dst_stride}};
            pictures++;
            luma += static_cast<size_t>(h) * 2 * half;
        }
        if (odd) {
            // The odd column is word 2 * half of the row, hence byte 4 * half: byte 12 for a width
            // of 7.
            const uint8_t* last = src + 4 * half;
            in[pictures] = {sf, 1, src_height, {const_cast<uint8_t*>(last), const_cast<uint8_t*>(last),
                            const_cast<uint8_t*>(last)}, {src_stride, src_stride, src_stride}};
            // The scratch Cr column follows the h luma words; both are one word wide, so their
            // stride is 2 bytes.
            out[pictures] = {df, 1, h, {luma, dst + 4 * half, luma + h}, {2, dst_stride, 2}};
            pictures++;
        }
    }
    int rows(int mode, int first, int count) const {
        // Both pictures have the same number of chroma rows, so one band range fits each. With a
        // count of 0 this is the check of both before anything is written.
        for (int i = 0; i < pictures; i++)
            if (const int e = chromdn_convert_rows(&in[i], &out[i], mode, first, count)) return e;
        return 0;
    }
};

}  // namespace

py::array decimate_plane(py::handle src_obj, py::handle mode, py::handle bits, py::handle out, py::handle threads,
                         py::handle cold) {
    const std::string fn = "decimate_plane";
    const int m = take_mode(fn, mode, false);
    const int n_threads = take_threads(threads);
    const int flags = take_cold(cold);  // for words: the library's plane call for bytes has no mode to carry it
    py::array a = take_array(src_obj, "plane");
    const int b = take_depth(plane_family, a, "plane", bits);
    const py::dtype dtype = a.dtype();
    if (a.ndim() != 2)
        throw py::value_error("plane: a 2-D array (H, W) expected, got " + std::to_string(a.ndim()) + "-D of shape " +
                              shape_of(a));
    const int h = dimension("plane", a.shape(0)), w = dimension("plane", a.shape(1));
    // An odd height rounds up: 5 rows give 3.
    const int out_rows = (h + 1) / 2, row_bytes = w * static_cast<int>(dtype.itemsize());
    const std::string picture = picture_text(w, h, "plane");
    const std::vector<plane> src{take_plane(a, "plane", dtype, h, row_bytes, false, false, picture)};
    // A new array passes through the same check as a given one, which fills in the pointer and
    // stride used below.
    const std::vector<plane> dst{take_plane(out.is_none() ? py::object(new_plane(dtype, out_rows, row_bytes, false))
                                                          : py::reinterpret_borrow<py::object>(out),
                                            "out", dtype, out_rows, row_bytes, false, true, picture)};
    if (dst[0].direction() < 0)
        throw py::value_error("out: the plane function writes its result top-down: a positive row stride expected, "
                              "got " + std::to_string(dst[0].step));
    refuse_overlap(dst, {"out"}, src, {"plane"}, false);
    const uint8_t* s = static_cast<const uint8_t*>(src[0].stored());
    // A negative height tells the library that the source is stored bottom-up; s is then its
    // lowest row in memory, not the picture's first.
    const int sh = src[0].direction() < 0 ? -h : h;
    uint8_t* d = static_cast<uint8_t*>(dst[0].stored());
    const int ss = src[0].stride(), ds = dst[0].stride();
    // Both are declared outside the branches because the word route's band refers to the job while
    // the worker threads run.
    std::function<int(int, int)> band;
    std::unique_ptr<word_plane_job> words;
    if (b == 8) {
        // The byte call takes a yes or no for fields in place of a mode.
        const int field = m == CHROMDN_MODE_FIELDS;
        if (const int e = chromdn_decimate_plane_rows(s, ss, d, ds, w, sh, field, 0, 0)) refuse(fn, e);
        band = [=](int first, int count) { return chromdn_decimate_plane_rows(s, ss, d, ds, w, sh, field, first, count); };
    } else {
        if (w > CHROMDN_MAX_SIZE || h > CHROMDN_MAX_SIZE) refuse(fn, CHROMDN_ETOOLARGE);  // before the scratch
        words = std::make_unique<word_plane_job>(b, s, ss, sh, d, ds, w, h);
        if (const int e = words->rows(m | flags, 0, 0)) refuse(fn, e);
        // Capturing by reference works because run_bands returns before these locals go away.
        band = [&](int first, int count) { return words->rows(m | flags, first, count); };
    }
    int e;
    {
        py::gil_scoped_release unlocked;
        e = run_bands(out_rows, n_threads, band);
    }
    if (e) fail(fn, e);
    return dst[0].array;
}

}  // namespace chromdn_python
