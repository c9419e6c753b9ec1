// SPDX-License-Identifier: BSD-2-Clause
// The Python module chromdn: numpy arrays through the library's public
// interface (chromdn.h) and nothing else. An array is taken where it lies
// whenever the library can read or write it there: the samples of a row
// adjacent, rows any number of bytes apart, top-down or bottom-up (a
// negative row stride is a plane stored bottom-up, which the library takes
// as a negative height). Anything else is refused, never copied. Plane
// sizes come from the library's format table (chromdn_plane_size), and
// every refusal, the module's or the library's, comes before a byte is
// written: the library checks its arguments on a band of no rows first.
#include <chromdn.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>

namespace py = pybind11;

namespace {

// ---------------------------------------------------------------- names

// One layout of samples at the depths the library has it in: its format
// at 8, 10, 12 and 16 bits (0 where there is none). The words of the
// 10-bit forms of the interleaved layouts (Y210, P210, P010) are
// MSB-aligned and those of the planar ones LSB-aligned, as the library's
// table has them.
struct family {
    const char* name;
    int at[4];
};
constexpr family uyvy_family{"uyvy", {CHROMDN_UYVY, 0, 0, 0}};
constexpr family yuy2_family{"yuy2", {CHROMDN_YUY2, CHROMDN_Y210, 0, 0}};
constexpr family i422_family{"i422", {CHROMDN_I422, CHROMDN_I422_10, CHROMDN_I422_12, CHROMDN_I422_16}};
constexpr family nv16_family{"nv16", {CHROMDN_NV16, CHROMDN_P210, 0, 0}};
constexpr family i420_family{"i420", {CHROMDN_I420, CHROMDN_I420_10, CHROMDN_I420_12, CHROMDN_I420_16}};
constexpr family nv12_family{"nv12", {CHROMDN_NV12, CHROMDN_P010, 0, 0}};

constexpr int depths[4] = {8, 10, 12, 16};

int depth_slot(int bits) {
    for (int i = 0; i < 4; i++)
        if (depths[i] == bits) return i;
    return -1;
}

std::string type_name(py::handle o) { return py::str(py::type::handle_of(o).attr("__name__")); }

std::string text_of(py::handle o) { return py::repr(o).cast<std::string>(); }

template <typename T>
std::string tuple_text(const std::vector<T>& v) {
    std::string s = "(";
    for (size_t i = 0; i < v.size(); i++) s += (i ? ", " : "") + std::to_string(v[i]);
    return s + (v.size() == 1 ? ",)" : ")");
}

std::string shape_of(const py::array& a) {
    return tuple_text(std::vector<ssize_t>(a.shape(), a.shape() + a.ndim()));
}
std::string strides_of(const py::array& a) {
    return tuple_text(std::vector<ssize_t>(a.strides(), a.strides() + a.ndim()));
}

std::string dtype_name(const py::dtype& d) { return py::str(py::handle(d)).cast<std::string>(); }

// "a 7 x 5 picture", "an 8 x 4 picture", for messages.
std::string picture_text(int w, int h, const char* what = "picture") {
    const std::string n = std::to_string(w);
    const bool an = n[0] == '8' || ((n.size() == 2 || n.size() == 5) && (n.rfind("11", 0) == 0 || n.rfind("18", 0) == 0));
    return (an ? "an " : "a ") + n + " x " + std::to_string(h) + " " + what;
}

// A refusal of the library's, with the call that had it.
[[noreturn]] void refuse(const std::string& fn, int code) {
    throw py::value_error(fn + ": " + chromdn_error_text(code));
}

// An array's dimension as an int: past four times the largest side (more
// samples than any row of the library's has) it is refused as too large
// here, before it could overflow one.
int dimension(const std::string& what, ssize_t n) {
    if (n > 4 * CHROMDN_MAX_SIZE) throw py::value_error(what + ": " + chromdn_error_text(CHROMDN_ETOOLARGE));
    return static_cast<int>(n);
}

// ---------------------------------------------------------------- arguments

int take_mode(const std::string& fn, py::handle m, bool one_field_too) {
    const char* choices = one_field_too ? "'frame', 'field', 'top_field' or 'bottom_field'" : "'frame' or 'field'";
    if (m.is_none())
        throw py::type_error(fn + "() needs mode='frame' or mode='field': there is no default, so that "
                                  "interlaced material is never filtered as whole frames without a choice");
    if (!py::isinstance<py::str>(m)) throw py::type_error("mode: " + std::string(choices) + " expected, got " + text_of(m));
    const std::string s = m.cast<std::string>();
    if (s == "frame") return CHROMDN_MODE_FRAME;
    if (s == "field") return CHROMDN_MODE_FIELDS;
    if (one_field_too && s == "top_field") return CHROMDN_MODE_TOP_FIELD;
    if (one_field_too && s == "bottom_field") return CHROMDN_MODE_BOTTOM_FIELD;
    throw py::value_error("mode: " + std::string(choices) + " expected, got " + text_of(m));
}

// A Python int as a long long, those past its range clipped to its ends
// (every check that follows refuses them all the same).
long long whole(py::handle o) {
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(o.ptr(), &overflow);
    return overflow > 0 ? LLONG_MAX : overflow < 0 ? LLONG_MIN : n;
}

constexpr int most_threads = 64;

int take_threads(py::handle t) {
    if (!py::isinstance<py::int_>(t) || py::isinstance<py::bool_>(t))
        throw py::type_error("threads: a whole number from 1 to " + std::to_string(most_threads) + " expected, got " +
                             text_of(t));
    const long long n = whole(t);
    if (n < 1 || n > most_threads)
        throw py::value_error("threads: from 1 to " + std::to_string(most_threads) + " expected, got " + text_of(t));
    return static_cast<int>(n);
}

py::array take_array(py::handle obj, const std::string& what) {
    if (!py::isinstance<py::array>(obj)) throw py::type_error(what + ": a numpy array expected, got " + type_name(obj));
    return py::reinterpret_borrow<py::array>(obj);
}

bool is_uint(const py::dtype& d, ssize_t bytes) {
    // Words in the machine's own order (the library reads little-endian
    // words, and builds only for little-endian machines).
    return d.kind() == 'u' && d.itemsize() == bytes && d.byteorder() != '>';
}

// The depth of a layout's samples, from the first array's dtype and bits=.
int take_depth(const family& f, const py::array& first, const std::string& what, py::handle bits) {
    std::vector<int> word_bits;
    for (int i = 1; i < 4; i++)
        if (f.at[i]) word_bits.push_back(depths[i]);
    std::string word_choice;
    for (size_t i = 0; i < word_bits.size(); i++)
        word_choice += (i == 0 ? "" : i + 1 == word_bits.size() ? " or " : ", ") + std::to_string(word_bits[i]);
    const py::dtype d = first.dtype();
    const bool words = is_uint(d, 2) && !word_bits.empty();
    if (!is_uint(d, 1) && !words)
        throw py::type_error(what + ": dtype uint8" + (word_bits.empty() ? "" : ", or uint16 with bits=" + word_choice + ",") +
                             " expected, got " + dtype_name(d));
    if (!bits.is_none() && (!py::isinstance<py::int_>(bits) || py::isinstance<py::bool_>(bits)))
        throw py::type_error("bits: a whole number expected, got " + text_of(bits));
    if (!words) {
        if (!bits.is_none() && whole(bits) != 8)
            throw py::value_error("bits=" + text_of(bits) + " is for uint16 samples; " + what + " is uint8 (8 bits)");
        return 8;
    }
    if (bits.is_none())
        throw py::value_error(what + ": uint16 samples need bits=" + word_choice + ", the depth the words hold");
    const long long b = whole(bits);
    for (int wb : word_bits)
        if (b == wb) return wb;
    throw py::value_error("bits=" + text_of(bits) + ": " + f.name + " samples in uint16 words have " + word_choice + " bits");
}

// ---------------------------------------------------------------- planes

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
                 bool for_output, const std::string& picture, const std::string& like = "") {
    py::array a = take_array(obj, what);
    if (!a.dtype().equal(dtype))
        throw py::type_error(what + ": dtype " + dtype_name(dtype) + " expected" + (like.empty() ? "" : " (as " + like + ")") +
                             ", got " + dtype_name(a.dtype()));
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
    const bool adjacent = empty || (three ? a.strides(2) == item && (across < 2 || a.strides(1) == 2 * item)
                                          : across < 2 || a.strides(1) == item);
    if (!adjacent)
        throw py::value_error(what + ": the samples of each row must be adjacent, left to right (strides (any, " +
                              (three ? std::to_string(2 * item) + ", " : "") + std::to_string(item) + ")), got strides " +
                              strides_of(a) + "; numpy.ascontiguousarray() makes a copy that is");
    plane p;
    p.rows = rows;
    p.row_bytes = row_bytes;
    if (for_output && !a.writeable()) throw py::value_error(what + ": the array is read-only");
    p.top = static_cast<uint8_t*>(for_output ? a.mutable_data() : const_cast<void*>(a.data()));
    p.step = empty ? row_bytes : a.strides(0);
    if (rows >= 2) {
        const ssize_t s = p.step < 0 ? -p.step : p.step;
        if (s < row_bytes)
            throw py::value_error(what + ": rows " + std::to_string(row_bytes) + " bytes long must lie at least that far apart, got a row stride of " +
                                  std::to_string(p.step) + " bytes");
        if (s > INT_MAX)
            throw py::value_error(what + ": a row stride of " + std::to_string(p.step) +
                                  " bytes is past what the library takes (2^31 - 1)");
    }
    p.array = std::move(a);
    return p;
}

// The planes of one picture run the same way (the library takes one
// height, negative for a picture stored bottom-up): its direction.
int common_direction(const std::vector<plane>& planes, const std::vector<std::string>& names) {
    int d = 0;
    size_t first = 0;
    for (size_t i = 0; i < planes.size(); i++) {
        const int di = planes[i].direction();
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

// The result's planes: the arrays of out= checked, or new ones.
std::vector<plane> result_planes(int format, int w, int h, py::handle out, const std::vector<std::string>& names,
                                 const py::dtype& dtype, const std::string& fn, const std::string& picture) {
    const int planes = chromdn_format_describe(format)->planes;
    std::vector<plane> r;
    if (!out.is_none()) {
        if (!py::isinstance<py::tuple>(out) && !py::isinstance<py::list>(out))
            throw py::type_error("out: a tuple of " + std::to_string(planes) + " arrays expected, got " + type_name(out));
        if (py::len(out) != static_cast<size_t>(planes))
            throw py::value_error("out: " + std::to_string(planes) + " arrays expected, got " + std::to_string(py::len(out)));
    }
    for (int p = 0; p < planes; p++) {
        int row_bytes = 0, rows = 0;
        if (const int e = chromdn_plane_size(format, w, h, p, &row_bytes, &rows)) refuse(fn, e);
        const bool pairs = planes == 2 && p == 1;  // interleaved Cb Cr
        if (out.is_none()) {
            const ssize_t n = row_bytes / dtype.itemsize();
            std::vector<ssize_t> shape = pairs ? std::vector<ssize_t>{rows, n / 2, 2} : std::vector<ssize_t>{rows, n};
            py::array a(dtype, shape);
            r.push_back(take_plane(a, names[p], dtype, rows, row_bytes, pairs, true, picture));
        } else {
            r.push_back(take_plane(py::sequence(py::reinterpret_borrow<py::object>(out))[p], names[p], dtype, rows,
                                   row_bytes, pairs, true, picture));
        }
    }
    return r;
}

// ---------------------------------------------------------------- bands

// Bands run on worker threads kept from call to call: starting a thread
// can cost more than converting a frame (1.7 ms against 0.25 ms for a
// 1080p one, on the virtual machines this was measured on). The workers
// are started when a call first needs them, wait for bands between calls,
// and live as long as the process; a child made by fork() starts with a
// pool of its own, since its parent's workers are not in it.
struct band_job {
    std::function<int(int, int)> band;  // band(first, count): a library call's result
    int rows = 0, bands = 0, threads = 0;  // bands of the rows, for as many threads
    std::atomic<int> next{0}, left{0};
    std::vector<int> rc;
    std::mutex m;
    std::condition_variable finished;

    // Claims bands and converts them until none is left unclaimed.
    void drain() {
        for (int i; (i = next.fetch_add(1)) < bands;) {
            const int first = static_cast<int>(static_cast<long long>(rows) * i / bands);
            const int end = static_cast<int>(static_cast<long long>(rows) * (i + 1) / bands);
            rc[static_cast<size_t>(i)] = band(first, end - first);
            if (left.fetch_sub(1) == 1) {
                std::lock_guard<std::mutex> lock(m);
                finished.notify_all();
            }
        }
    }
};

class band_pool {
  public:
    // The job's bands on this thread and on up to bands - 1 workers; returns
    // once all are converted.
    void run(const std::shared_ptr<band_job>& job) {
        {
            std::lock_guard<std::mutex> lock(m);
            for (; workers + 1 < static_cast<size_t>(job->threads); workers++) {
                try {
                    std::thread(&band_pool::serve, this).detach();
                } catch (const std::system_error&) {  // no more threads: the bands go to those there are
                    break;
                }
            }
            queue.push_back(job);
        }
        for (int i = 1; i < job->threads; i++) work.notify_one();
        job->drain();
        done_with(job);
        std::unique_lock<std::mutex> lock(job->m);
        job->finished.wait(lock, [&] { return job->left.load() == 0; });
    }

  private:
    std::mutex m;
    std::condition_variable work;
    std::deque<std::shared_ptr<band_job>> queue;  // jobs that may have bands unclaimed
    size_t workers = 0;

    void serve() {
        for (;;) {
            std::shared_ptr<band_job> job;
            {
                std::unique_lock<std::mutex> lock(m);
                work.wait(lock, [&] { return !queue.empty(); });
                job = queue.front();
            }
            job->drain();
            done_with(job);
        }
    }
    // A job whose bands are all claimed leaves the queue.
    void done_with(const std::shared_ptr<band_job>& job) {
        std::lock_guard<std::mutex> lock(m);
        const auto at = std::find(queue.begin(), queue.end(), job);
        if (at != queue.end()) queue.erase(at);
    }
};

// The process's pool, never freed: its workers are never joined, and exit
// ends them wherever they wait.
band_pool* pool = nullptr;
std::mutex pool_lock;

band_pool& the_pool() {
    static const bool watching_forks = [] {
        pthread_atfork(nullptr, nullptr, [] { pool = nullptr; });  // the parent's workers are not in the child
        return true;
    }();
    (void)watching_forks;
    std::lock_guard<std::mutex> lock(pool_lock);
    if (!pool) pool = new band_pool;
    return *pool;
}

// Output chroma rows 0 .. rows-1 on `threads` threads, band(first, count)
// for each band; the first failure's code, or 0. There are up to four
// bands a thread, of 32 rows at least, claimed as each thread comes to
// them: workers wake some tens of microseconds after the call, and the
// calling thread takes the bands they have not reached (a 1080p frame on
// four threads: 265 against 289 us with a band each, 4K 1103 against 1228).
int run_bands(int rows, int threads, std::function<int(int, int)> band) {
    const int n = std::max(1, std::min(threads, rows));
    if (n == 1) return band(0, rows);
    auto job = std::make_shared<band_job>();
    job->band = std::move(band);
    job->rows = rows;
    job->threads = n;
    job->bands = std::max(n, std::min(4 * n, rows / 32));
    job->left = job->bands;
    job->rc.assign(static_cast<size_t>(job->bands), 0);
    the_pool().run(job);
    for (int e : job->rc)
        if (e) return e;
    return 0;
}

chromdn_picture picture_of(int format, int w, int h, const std::vector<plane>& planes, int direction) {
    chromdn_picture pic{};
    pic.format = format;
    pic.width = w;
    pic.height = direction < 0 ? -h : h;
    for (size_t p = 0; p < planes.size(); p++) {
        pic.data[p] = planes[p].stored();
        pic.stride[p] = planes[p].stride();
    }
    return pic;
}

// in into out, refused with nothing written if the library refuses the
// pair, else in bands over `threads` threads without the GIL.
void convert_pictures(const std::string& fn, const chromdn_picture& in, const chromdn_picture& out, int mode,
                      int threads) {
    if (const int e = chromdn_convert_rows(&in, &out, mode, 0, 0)) refuse(fn, e);  // every check, nothing written
    int chroma_rows = 0;
    chromdn_plane_size(out.format, out.width, out.height, 1, nullptr, &chroma_rows);
    int e;
    {
        py::gil_scoped_release unlocked;
        e = run_bands(chroma_rows, threads,
                      [&](int first, int count) { return chromdn_convert_rows(&in, &out, mode, first, count); });
    }
    if (e) throw std::runtime_error(fn + ": " + chromdn_error_text(e));
}

// The conversion itself, once every array is checked: src into dst.
py::tuple convert(const std::string& fn, int src_format, const std::vector<plane>& src,
                  const std::vector<std::string>& src_names, int dst_format, const std::vector<plane>& dst,
                  const std::vector<std::string>& dst_names, int w, int h, int mode, int threads) {
    refuse_overlap(dst, dst_names, src, src_names, false);
    refuse_overlap(dst, dst_names, dst, dst_names, true);
    const chromdn_picture in = picture_of(src_format, w, h, src, common_direction(src, src_names));
    const chromdn_picture out = picture_of(dst_format, w, h, dst, common_direction(dst, dst_names));
    convert_pictures(fn, in, out, mode, threads);
    py::tuple r(dst.size());
    for (size_t p = 0; p < dst.size(); p++) r[p] = dst[p].array;
    return r;
}

std::vector<std::string> out_names(int planes) {
    if (planes == 2) return {"out[0] (y)", "out[1] (uv)"};
    return {"out[0] (y)", "out[1] (u)", "out[2] (v)"};
}

int result_format(const std::string& fn, const family& f, int bits) {
    const int format = f.at[depth_slot(bits)];
    if (!format)  // interleaved chroma: NV12 and P010 only
        throw py::value_error(fn + ": no result with interleaved chroma has " + std::to_string(bits) +
                              " bits (NV12 has 8, P010 10); " + fn.substr(0, fn.find("_to_")) + "_to_i420 gives " +
                              std::to_string(bits) + "-bit planar 4:2:0");
    return format;
}

// ---------------------------------------------------------------- functions

// Packed sources (UYVY, YUY2, Y210): one array of ceil(W/2) groups a row.
py::tuple packed_to(const std::string& fn, const family& f, const family& to, py::handle frame, py::handle mode,
                    py::handle bits, py::handle width, py::handle out, py::handle threads) {
    const int m = take_mode(fn, mode, true);
    const int n_threads = take_threads(threads);
    py::array a = take_array(frame, "frame");
    const int b = take_depth(f, a, "frame", bits);
    const int sf = f.at[depth_slot(b)], df = result_format(fn, to, b);
    const py::dtype dtype = a.dtype();
    if (a.ndim() != 2 && a.ndim() != 3)
        throw py::value_error("frame: a 2-D array (H, 4 * groups) or 3-D (H, 2 * groups, 2) expected, got " +
                              std::to_string(a.ndim()) + "-D of shape " + shape_of(a));
    const bool three = a.ndim() == 3;
    const ssize_t samples = three ? a.shape(1) * a.shape(2) : a.shape(1);
    if ((three && a.shape(2) != 2) || samples % 4 != 0)
        throw py::value_error("frame: rows of whole groups of four samples (2 luma, Cb, Cr) expected, as shape "
                              "(H, 4 * groups) or (H, 2 * groups, 2); got " + shape_of(a));
    const int h = dimension("frame", a.shape(0));
    const int groups = dimension("frame", samples / 4);
    int w = 2 * groups;
    if (!width.is_none()) {
        if (!py::isinstance<py::int_>(width) || py::isinstance<py::bool_>(width))
            throw py::type_error("width: a whole number expected, got " + text_of(width));
        const long long ww = whole(width);
        if (ww != 2 * groups && ww != 2 * groups - 1)
            throw py::value_error("width=" + text_of(width) + " does not fit rows of " + std::to_string(groups) +
                                  " groups: " + (groups ? std::to_string(2 * groups - 1) + " or " : "") +
                                  std::to_string(2 * groups) + " expected");
        w = static_cast<int>(ww);
    }
    const std::string picture = picture_text(w, h);
    int row_bytes = 0, rows = 0;
    if (const int e = chromdn_plane_size(sf, w, h, 0, &row_bytes, &rows)) refuse(fn, e);
    const std::vector<plane> src{take_plane(a, "frame", dtype, rows, row_bytes, true, false, picture)};
    const std::vector<std::string> dst_names = out_names(chromdn_format_describe(df)->planes);
    const std::vector<plane> dst = result_planes(df, w, h, out, dst_names, dtype, fn, picture);
    return convert(fn, sf, src, {"frame"}, df, dst, dst_names, w, h, m, n_threads);
}

// Planar (I422 and its word forms: Y, Cb, Cr) and semi-planar (NV16, P210:
// Y and interleaved CbCr) sources: the width is luma's.
py::tuple planes_to(const std::string& fn, const family& f, const family& to, const std::vector<py::handle>& objs,
                    const std::vector<std::string>& names, py::handle mode, py::handle bits, py::handle out,
                    py::handle threads) {
    const int m = take_mode(fn, mode, true);
    const int n_threads = take_threads(threads);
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
        const bool pairs = objs.size() == 2 && p == 1;
        src.push_back(take_plane(objs[p], names[p], dtype, rows, row_bytes, pairs, false, picture, p ? names[0] : ""));
    }
    const std::vector<std::string> dst_names = out_names(chromdn_format_describe(df)->planes);
    const std::vector<plane> dst = result_planes(df, w, h, out, dst_names, dtype, fn, picture);
    return convert(fn, sf, src, names, df, dst, dst_names, w, h, m, n_threads);
}

// v210: rows of 128-byte blocks, so the width cannot be read off the shape.
py::tuple v210_to(const std::string& fn, const family& to, py::handle frame, py::handle mode, py::handle width,
                  py::handle out, py::handle threads) {
    const int m = take_mode(fn, mode, true);
    const int n_threads = take_threads(threads);
    if (width.is_none())
        throw py::type_error(fn + "() needs width=: a v210 row of 128-byte blocks holds up to 48 pixels, so "
                                  "the array's shape does not say the width");
    if (!py::isinstance<py::int_>(width) || py::isinstance<py::bool_>(width))
        throw py::type_error("width: a whole number expected, got " + text_of(width));
    py::array a = take_array(frame, "frame");
    const py::dtype bytes = py::dtype::of<uint8_t>();
    if (!a.dtype().equal(bytes))
        throw py::type_error("frame: dtype uint8 expected (the bytes of v210 rows), got " + dtype_name(a.dtype()));
    const long long wl = whole(width);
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
    const int df = result_format(fn, to, 10);
    const std::vector<std::string> dst_names = out_names(chromdn_format_describe(df)->planes);
    const std::vector<plane> dst = result_planes(df, w, h, out, dst_names, py::dtype::of<uint16_t>(), fn, picture);
    return convert(fn, CHROMDN_V210, src, {"frame"}, df, dst, dst_names, w, h, m, n_threads);
}

// One chroma plane alone, through the library's plane function.
py::array decimate_plane(py::handle src_obj, py::handle mode, py::handle out, py::handle threads) {
    const std::string fn = "decimate_plane";
    const int m = take_mode(fn, mode, false);
    const int n_threads = take_threads(threads);
    py::array a = take_array(src_obj, "plane");
    const py::dtype bytes = py::dtype::of<uint8_t>();
    if (!a.dtype().equal(bytes))
        throw py::type_error("plane: dtype uint8 expected (the library's plane function takes 8-bit samples; "
                             "i422_to_i420 takes uint16 planes), got " + dtype_name(a.dtype()));
    if (a.ndim() != 2)
        throw py::value_error("plane: a 2-D array (H, W) expected, got " + std::to_string(a.ndim()) + "-D of shape " +
                              shape_of(a));
    const int h = dimension("plane", a.shape(0)), w = dimension("plane", a.shape(1));
    const int out_rows = (h + 1) / 2;  // the plane function's result: width x ceil(height/2)
    const std::string picture = picture_text(w, h, "plane");
    const std::vector<plane> src{take_plane(a, "plane", bytes, h, w, false, false, picture)};
    std::vector<plane> dst;
    if (out.is_none())
        dst.push_back(take_plane(py::array(bytes, std::vector<ssize_t>{out_rows, w}), "out", bytes, out_rows, w,
                                 false, true, picture));
    else
        dst.push_back(take_plane(out, "out", bytes, out_rows, w, false, true, picture));
    if (dst[0].direction() < 0)
        throw py::value_error("out: the plane function writes its result top-down: a positive row stride expected, "
                              "got " + std::to_string(dst[0].step));
    refuse_overlap(dst, {"out"}, src, {"plane"}, false);
    const uint8_t* s = static_cast<const uint8_t*>(src[0].stored());
    const int sh = src[0].direction() < 0 ? -h : h;
    uint8_t* d = static_cast<uint8_t*>(dst[0].stored());
    const int field = m == CHROMDN_MODE_FIELDS;
    if (const int e = chromdn_decimate_plane_rows(s, src[0].stride(), d, dst[0].stride(), w, sh, field, 0, 0))
        refuse(fn, e);
    int e;
    {
        py::gil_scoped_release unlocked;
        e = run_bands(out_rows, n_threads, [&](int first, int count) {
            return chromdn_decimate_plane_rows(s, src[0].stride(), d, dst[0].stride(), w, sh, field, first, count);
        });
    }
    if (e) throw std::runtime_error(fn + ": " + chromdn_error_text(e));
    return dst[0].array;
}

// ---------------------------------------------------------------- PyAV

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

}  // namespace


// ---------------------------------------------------------------- the module

namespace {

constexpr const char* module_doc = R"(Exact 4:2:2 to 4:2:0 chroma decimation for numpy arrays.

Luma passes through; chroma is halved vertically by chromdn's 12-tap integer
filter, over the whole frame (mode="frame", for progressive material) or
within each field (mode="field", for interlaced material), at the MPEG-2
chroma positions. The bytes are those of the C library, libchromdn, whose
code this module carries, and of chromdn-stream.

The functions are named SOURCE_to_RESULT after the library's layouts; the
dtype says the depth (uint8, or uint16 words with bits=):

    decimate_plane(plane)          one chroma plane, uint8, H rows to ceil(H/2)
    uyvy_to_i420, uyvy_to_nv12     packed Cb Y Cr Y bytes (UYVY, uyvy422)
    yuy2_to_i420, yuy2_to_nv12     packed Y Cb Y Cr: bytes (YUY2, yuyv422), or
                                   uint16 words with bits=10 (Y210, y210le)
    i422_to_i420, i422_to_nv12     planar Y, U, V: uint8 (I422, yuv422p), or
                                   uint16 with bits=10, 12 or 16 (yuv422p10le, ...)
    nv16_to_i420, nv16_to_nv12     Y and interleaved CbCr: uint8 (NV16), or
                                   uint16 with bits=10 (P210, p210le)
    v210_to_i420, v210_to_nv12     v210 rows (uint8 bytes) to 10-bit results
    from_av(frame)                 a PyAV VideoFrame to a 4:2:0 VideoFrame

*_to_i420 returns planar (y, u, v) of the source's depth: I420, or I420_10,
I420_12, I420_16 in uint16 words. *_to_nv12 returns (y, uv), uv of shape
(ceil(H/2), ceil(W/2), 2), Cb in uv[..., 0] and Cr in uv[..., 1]: NV12, or
P010 from 10-bit sources. Words hold their samples in the low bits in the
planar layouts (as ffmpeg's yuv422p10le) and in the top bits in P210, Y210
and P010 (as ffmpeg's p210le, y210le and p010le).

Sizes: luma is W x H, every chroma plane ceil(W/2) wide, 4:2:2 chroma H rows
and 4:2:0 chroma ceil(H/2).

Arrays are read and written where they lie, as views of any larger array:
each row's samples adjacent, left to right; rows any number of bytes apart
(a[::2], a region a[r0:r1, c0:c1]) or upward (a[::-1], a picture stored
bottom-up). What the library cannot take so (a[:, ::2], a Fortran-ordered
array, another dtype or byte order) is refused, not copied: TypeError for a
wrong type or dtype, ValueError for a wrong shape, stride or size, a
read-only out= or one that overlaps a source; nothing is written then.

The GIL is released while converting, so that Python threads convert
frames at once; threads=N splits one frame into N bands of rows converted
by N threads, with the same bytes as one.)";

// A docstring: the signature as inspect reads it, a summary, the
// arguments one a paragraph, what it returns.
std::string make_doc(const std::string& signature, const std::string& summary,
                     const std::vector<std::pair<std::string, std::string>>& args, const std::string& returns,
                     const std::string& raises = "Raises TypeError or ValueError, having written nothing, when an "
                                                 "array does\nnot fit (dtype, shape, strides, a read-only or "
                                                 "overlapping out=).") {
    std::string d = signature + "\n--\n\n" + summary + "\n\n";
    for (const auto& [name, text] : args) {
        std::string line = name + std::string(name.size() < 9 ? 9 - name.size() : 1, ' ');
        for (char c : text) line += c == '\n' ? std::string("\n         ") : std::string(1, c);
        d += line + "\n";
    }
    return d + "\n" + returns + "\n\n" + raises;
}

const std::pair<std::string, std::string> mode_arg{
    "mode",
    "\"frame\" (progressive), \"field\" (interlaced: each field filtered\n"
    "from its own rows), \"top_field\" or \"bottom_field\" (the picture is\n"
    "one field alone); there is no default"};
const std::pair<std::string, std::string> threads_arg{
    "threads", "threads that convert bands of the rows at once, 1 to 64 (the\nsame bytes for any count)"};

std::pair<std::string, std::string> out_arg(const family& to) {
    if (to.name == std::string("i420"))
        return {"out", "(y, u, v) to write into, of shapes (H, W) and\n(ceil(H/2), ceil(W/2)) twice"};
    return {"out", "(y, uv) to write into, of shapes (H, W) and\n(ceil(H/2), ceil(W/2), 2) or (ceil(H/2), 2 * ceil(W/2))"};
}

std::string returns_text(const family& to, const std::string& depth) {
    if (to.name == std::string("i420")) return "Returns (y, u, v), " + depth + ": the out= arrays, or new ones.";
    return "Returns (y, uv), " + depth + ": the out= arrays, or new ones; uv[..., 0] is Cb.";
}

// pydoc calls a function whose __self__ is not a module a "method of
// builtins.PyCapsule instance", as pybind11's functions are (their
// __self__ holds their record). Each of them is put in the module as a
// plain function of the module instead, with its name and docstring, that
// checks its arguments' names against the signature its docstring opens
// with, as Python checks a function's, and passes them on.
struct published_function {
    PyObject* impl;  // kept for good, with the strings of its record
    std::string name;
    std::vector<std::string> positional, keywords;
};
constexpr size_t most_published = 16;
published_function published[most_published];
PyMethodDef published_defs[most_published];

bool has(const std::vector<std::string>& names, const std::string& n) {
    return std::find(names.begin(), names.end(), n) != names.end();
}

PyObject* call_checked(const published_function& f, PyObject* args, PyObject* kwargs) {
    const size_t given = static_cast<size_t>(PyTuple_GET_SIZE(args));
    if (given > f.positional.size()) {
        PyErr_Format(PyExc_TypeError, "%s() takes %zu positional argument%s but %zu %s given", f.name.c_str(),
                     f.positional.size(), f.positional.size() == 1 ? "" : "s", given, given == 1 ? "was" : "were");
        return nullptr;
    }
    std::vector<std::string> named;
    PyObject *key, *value;
    for (Py_ssize_t at = 0; kwargs && PyDict_Next(kwargs, &at, &key, &value);) {
        const char* k = PyUnicode_AsUTF8(key);
        if (!k) return nullptr;
        const std::string n = k;
        const auto p = std::find(f.positional.begin(), f.positional.end(), n);
        if (p != f.positional.end() && static_cast<size_t>(p - f.positional.begin()) < given) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", f.name.c_str(), k);
            return nullptr;
        }
        if (p == f.positional.end() && !has(f.keywords, n)) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%s'", f.name.c_str(), k);
            return nullptr;
        }
        named.push_back(n);
    }
    for (size_t i = given; i < f.positional.size(); i++)
        if (!has(named, f.positional[i])) {
            PyErr_Format(PyExc_TypeError, "%s() missing required argument: '%s'", f.name.c_str(),
                         f.positional[i].c_str());
            return nullptr;
        }
    return PyObject_Call(f.impl, args, kwargs);
}

template <size_t I>
PyObject* pass_on(PyObject*, PyObject* args, PyObject* kwargs) {
    return call_checked(published[I], args, kwargs);
}
template <size_t... I>
constexpr std::array<PyCFunctionWithKeywords, sizeof...(I)> pass_ons(std::index_sequence<I...>) {
    return {&pass_on<I>...};
}

// The arguments of a signature "name(a, b, *, c=None, d=1)": those before
// the star, and those after it.
void read_signature(const char* doc, published_function& f) {
    const std::string sig(doc, std::strchr(doc, '\n'));
    const std::string list = sig.substr(sig.find('(') + 1, sig.rfind(')') - sig.find('(') - 1);
    bool star = false;
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find(", ", at);
        if (end == std::string::npos) end = list.size();
        const std::string arg = list.substr(at, std::min(end, list.find('=', at)) - at);
        if (arg == "*")
            star = true;
        else
            (star ? f.keywords : f.positional).push_back(arg);
        at = end + 2;
    }
}

void publish(py::module_& m) {
    static constexpr auto calls = pass_ons(std::make_index_sequence<most_published>());
    std::vector<std::string> names;
    for (auto item : py::reinterpret_borrow<py::dict>(m.attr("__dict__"))) {
        PyObject* f = item.second.ptr();
        if (PyCFunction_Check(f) && PyCapsule_CheckExact(PyCFunction_GET_SELF(f))) names.push_back(py::str(item.first));
    }
    if (names.size() > most_published) throw std::logic_error("chromdn: more functions than most_published");
    for (size_t i = 0; i < names.size(); i++) {
        py::object f = m.attr(names[i].c_str());
        const PyMethodDef* def = reinterpret_cast<PyCFunctionObject*>(f.ptr())->m_ml;
        published[i] = published_function{f.release().ptr(), def->ml_name, {}, {}};
        if (!def->ml_doc || !std::strstr(def->ml_doc, ")\n--\n\n"))
            throw std::logic_error("chromdn: " + names[i] + "'s docstring does not open with its signature");
        read_signature(def->ml_doc, published[i]);
        published_defs[i] = {def->ml_name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(calls[i])),
                             METH_VARARGS | METH_KEYWORDS, def->ml_doc};
        m.attr(names[i].c_str()) =
            py::reinterpret_steal<py::object>(PyCFunction_NewEx(&published_defs[i], m.ptr(), m.attr("__name__").ptr()));
    }
}

}  // namespace

PYBIND11_MODULE(chromdn, m) {
    py::options options;
    options.disable_function_signatures();  // each docstring opens with its own, as inspect reads it
    m.doc() = module_doc;
    m.attr("__version__") = chromdn_version();

    m.def("kernel_level", [] { return std::string(chromdn_kernel_level()); },
          "kernel_level()\n--\n\n"
          "The instruction set of the library's kernels in use.\n\n"
          "Returns \"scalar\", \"sse2\", \"avx2\" or \"neon\", chosen for this CPU when the\n"
          "module was loaded.");

    m.def("decimate_plane", &decimate_plane, py::arg("plane"), py::kw_only(), py::arg("mode") = py::none(),
          py::arg("out") = py::none(), py::arg("threads") = 1,
          make_doc("decimate_plane(plane, *, mode, out=None, threads=1)",
                   "One 8-bit chroma plane halved vertically: W x H samples to W x ceil(H/2).",
                   {{"plane", "uint8, shape (H, W)"},
                    {"mode", "\"frame\" or \"field\"; there is no default"},
                    {"out", "the array to write into: uint8, shape (ceil(H/2), W), its rows\ntop-down"},
                    threads_arg},
                   "Returns the out= array, or a new one.")
              .c_str());

    // Packed sources.
    for (const family* to : {&i420_family, &nv12_family}) {
        const std::string name = std::string("uyvy_to_") + to->name;
        m.def(name.c_str(),
              [name, to](py::object frame, py::object mode, py::object width, py::object out, py::object threads) {
                  return packed_to(name, uyvy_family, *to, frame, mode, py::none(), width, out, threads);
              },
              py::arg("frame"), py::kw_only(), py::arg("mode") = py::none(), py::arg("width") = py::none(),
              py::arg("out") = py::none(), py::arg("threads") = 1,
              make_doc(name + "(frame, *, mode, width=None, out=None, threads=1)",
                       std::string("Packed 4:2:2 bytes Cb Y Cr Y (UYVY) to ") +
                           (to == &i420_family ? "planar 4:2:0 (I420)." : "NV12.") +
                           "\n\nUYVY is PyAV's and ffmpeg's uyvy422, what SDI and HDMI capture gives.",
                       {{"frame", "uint8, shape (H, 4 * G) or (H, 2 * G, 2): G = ceil(W/2)\ngroups of four bytes a row"},
                        mode_arg,
                        {"width", "W, when odd (2 * G - 1: the last group's second luma byte\nis padding); 2 * G by default"},
                        out_arg(*to), threads_arg},
                       returns_text(*to, "uint8"))
                  .c_str());
        const std::string yname = std::string("yuy2_to_") + to->name;
        m.def(yname.c_str(),
              [yname, to](py::object frame, py::object mode, py::object bits, py::object width, py::object out,
                          py::object threads) {
                  return packed_to(yname, yuy2_family, *to, frame, mode, bits, width, out, threads);
              },
              py::arg("frame"), py::kw_only(), py::arg("mode") = py::none(), py::arg("bits") = py::none(),
              py::arg("width") = py::none(), py::arg("out") = py::none(), py::arg("threads") = 1,
              make_doc(yname + "(frame, *, mode, bits=None, width=None, out=None, threads=1)",
                       std::string("Packed 4:2:2 Y Cb Y Cr (YUY2, or Y210 in words) to ") +
                           (to == &i420_family ? "planar 4:2:0." : "NV12, or P010.") +
                           "\n\nYUY2 is PyAV's yuyv422, Y210 its y210le; the result has the source's depth.",
                       {{"frame", "shape (H, 4 * G) or (H, 2 * G, 2): G = ceil(W/2) groups of four\n"
                                  "samples a row; uint8, or uint16 words with bits=10 (Y210:\n"
                                  "each sample in a word's top 10 bits)"},
                        mode_arg, {"bits", "10 for uint16 words; None (or 8) for bytes"},
                        {"width", "W, when odd (2 * G - 1: the last group's second luma is\npadding); 2 * G by default"},
                        out_arg(*to), threads_arg},
                       returns_text(*to, to == &i420_family ? "uint8, or uint16 of 10-bit samples in the low bits"
                                                            : "uint8, or uint16 words as P010 (samples in the top\n10 bits)"))
                  .c_str());
    }

    // Planar and semi-planar sources.
    for (const family* to : {&i420_family, &nv12_family}) {
        const bool planar = to == &i420_family;
        const std::string name = std::string("i422_to_") + to->name;
        m.def(name.c_str(),
              [name, to](py::object y, py::object u, py::object v, py::object mode, py::object bits, py::object out,
                         py::object threads) {
                  return planes_to(name, i422_family, *to, {y, u, v}, {"y", "u", "v"}, mode, bits, out, threads);
              },
              py::arg("y"), py::arg("u"), py::arg("v"), py::kw_only(), py::arg("mode") = py::none(),
              py::arg("bits") = py::none(), py::arg("out") = py::none(), py::arg("threads") = 1,
              make_doc(name + "(y, u, v, *, mode, bits=None, out=None, threads=1)",
                       std::string("Planar 4:2:2 (I422, or its words) to ") +
                           (planar ? "planar 4:2:0 of the same depth." : "NV12, or P010.") +
                           "\n\nI422 is PyAV's yuv422p; its 10, 12 and 16-bit forms yuv422p10le, yuv422p12le\n"
                           "and yuv422p16le.",
                       {{"y", "shape (H, W); uint8, or uint16 with bits=10, 12 or 16 (samples\nin the low bits)"},
                        {"u", "Cb, shape (H, ceil(W/2)), y's dtype"},
                        {"v", "Cr, shape (H, ceil(W/2)), y's dtype"},
                        mode_arg,
                        {"bits", planar ? "the depth of uint16 samples: 10, 12 or 16; None (or 8) for uint8"
                                        : "10 for uint16 samples (P010 holds 10 bits); None (or 8) for\nuint8"},
                        out_arg(*to), threads_arg},
                       returns_text(*to, planar ? "of y's dtype" : "uint8, or uint16 words as P010 (samples in the top\n10 bits)"))
                  .c_str());
        const std::string nname = std::string("nv16_to_") + to->name;
        m.def(nname.c_str(),
              [nname, to](py::object y, py::object uv, py::object mode, py::object bits, py::object out,
                          py::object threads) {
                  return planes_to(nname, nv16_family, *to, {y, uv}, {"y", "uv"}, mode, bits, out, threads);
              },
              py::arg("y"), py::arg("uv"), py::kw_only(), py::arg("mode") = py::none(), py::arg("bits") = py::none(),
              py::arg("out") = py::none(), py::arg("threads") = 1,
              make_doc(nname + "(y, uv, *, mode, bits=None, out=None, threads=1)",
                       std::string("4:2:2 with interleaved chroma (NV16, or P210 in words) to ") +
                           (planar ? "planar 4:2:0." : "NV12, or P010.") +
                           "\n\nY in one plane, Cb Cr pairs in the other; P210 is PyAV's p210le. The result\n"
                           "has the source's depth.",
                       {{"y", "shape (H, W); uint8, or uint16 words with bits=10 (P210: each\nsample in a word's top 10 bits)"},
                        {"uv", "Cb Cr pairs, shape (H, 2 * ceil(W/2)) or (H, ceil(W/2), 2), y's\ndtype"},
                        mode_arg, {"bits", "10 for uint16 words; None (or 8) for bytes"},
                        out_arg(*to), threads_arg},
                       returns_text(*to, planar ? "uint8, or uint16 of 10-bit samples in the low bits"
                                                : "of y's dtype (P010 words from P210)"))
                  .c_str());
        const std::string vname = std::string("v210_to_") + to->name;
        m.def(vname.c_str(),
              [vname, to](py::object frame, py::object mode, py::object width, py::object out, py::object threads) {
                  return v210_to(vname, *to, frame, mode, width, out, threads);
              },
              py::arg("frame"), py::kw_only(), py::arg("mode") = py::none(), py::arg("width") = py::none(),
              py::arg("out") = py::none(), py::arg("threads") = 1,
              make_doc(vname + "(frame, *, mode, width, out=None, threads=1)",
                       std::string("v210 (10-bit 4:2:2, six pixels in 16 bytes) to ") +
                           (planar ? "10-bit planar 4:2:0." : "P010.") +
                           "\n\nRows are whole 128-byte blocks of 48 pixels, as in v210 files and SDI capture.",
                       {{"frame", "the rows' bytes: uint8, shape (H, 128 * ceil(W/48))"},
                        mode_arg, {"width", "W, even; needed, since a row of 128-byte blocks holds up to\n48 pixels"},
                        out_arg(*to), threads_arg},
                       returns_text(*to, planar ? "uint16 of 10-bit samples in the low bits"
                                                : "uint16 words as P010 (samples in the top 10 bits)"))
                  .c_str());
    }

    m.def("from_av", &from_av, py::arg("frame"), py::kw_only(), py::arg("mode") = py::none(),
          py::arg("threads") = 1,
          make_doc("from_av(frame, *, mode=None, threads=1)",
                   "A PyAV VideoFrame of 4:2:2 converted to a new one of 4:2:0.\n\n"
                   "    yuv422p, uyvy422, yuyv422    to yuv420p\n"
                   "    yuv422p10le, y210le          to yuv420p10le\n"
                   "    yuv422p12le, yuv422p16le     to yuv420p12le, yuv420p16le\n"
                   "    p210le                       to p010le\n\n"
                   "The new frame has the source's properties (pts, time base, interlace flag\n"
                   "and field order, colour, chroma location), which an encoder reads from\n"
                   "it: PyAV 10 can neither set them nor read the field order, and copies them\n"
                   "only in VideoFrame.reformat, which makes the new frame here (its pixels\n"
                   "are then chromdn's), at the cost of a pass of ffmpeg's scaler: the numpy\n"
                   "functions have none. They are the source's even where mode= overrides the\n"
                   "interlace flag. Tell the encoder the chroma location: MPEG-2's, \"left\"\n"
                   "(the codec option chroma_sample_location=left), is where chromdn puts it.",
                   {{"frame", "an av.VideoFrame in one of the formats above"},
                    {"mode", "as for the other functions; None (the default): \"field\" when\n"
                             "frame.interlaced_frame says so, \"frame\" otherwise"},
                    threads_arg},
                   "Returns the new av.VideoFrame.",
                   "Raises TypeError for another object, ValueError for a format it does not\n"
                   "take, ImportError without PyAV.")
              .c_str());
    publish(m);
}
