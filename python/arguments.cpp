// SPDX-License-Identifier: BSD-2-Clause
#include "arguments.h"

#include <chromdn.h>

#include <sched.h>

#include <algorithm>
#include <climits>
#include <thread>

namespace chromdn_python {

// Each row lists a layout's formats by depth, in the order of the depths table below: 8, 10, 12
// and 16 bits. A 0 marks a depth the layout does not have, and take_depth leaves it out of the
// choices it accepts and prints. For yuy2, slot 1 holds Y210, its 10-bit form. A new depth must be
// added to the table and to the rows in the same position.
const family uyvy_family{"uyvy", {CHROMDN_UYVY, 0, 0, 0}};
const family yuy2_family{"yuy2", {CHROMDN_YUY2, CHROMDN_Y210, 0, 0}};
const family i422_family{"i422", {CHROMDN_I422, CHROMDN_I422_10, CHROMDN_I422_12, CHROMDN_I422_16}};
const family nv16_family{"nv16", {CHROMDN_NV16, CHROMDN_P210, 0, 0}};
const family i420_family{"i420", {CHROMDN_I420, CHROMDN_I420_10, CHROMDN_I420_12, CHROMDN_I420_16}};
const family nv12_family{"nv12", {CHROMDN_NV12, CHROMDN_P010, 0, 0}};
// A chroma plane alone: the planar layouts' depths.
const family plane_family{"plane", {CHROMDN_I422, CHROMDN_I422_10, CHROMDN_I422_12, CHROMDN_I422_16}};

namespace {
constexpr int depths[4] = {8, 10, 12, 16};
}

// Turns a bit depth into its index in a family's at[]: 12 gives 2. Any depth outside the table
// gives -1, which must not be used as an index.
int depth_slot(int bits) {
    for (int i = 0; i < 4; i++)
        if (depths[i] == bits) return i;
    return -1;
}

std::string type_name(py::handle o) { return py::str(py::type::handle_of(o).attr("__name__")); }

std::string text_of(py::handle o) { return py::repr(o).cast<std::string>(); }

std::string tuple_text(const std::vector<ssize_t>& v) {
    std::string s = "(";
    for (size_t i = 0; i < v.size(); i++) s += (i ? ", " : "") + std::to_string(v[i]);
    // One element keeps its trailing comma, as Python prints tuples: (5,) but (5, 3), and () for
    // none.
    return s + (v.size() == 1 ? ",)" : ")");
}

std::string shape_of(const py::array& a) {
    return tuple_text(std::vector<ssize_t>(a.shape(), a.shape() + a.ndim()));
}
std::string strides_of(const py::array& a) {
    return tuple_text(std::vector<ssize_t>(a.strides(), a.strides() + a.ndim()));
}

std::string dtype_name(const py::dtype& d) { return py::str(py::handle(d)).cast<std::string>(); }

std::string picture_text(int w, int h, const char* what) {
    const std::string n = std::to_string(w);
    // Numbers spoken with a leading vowel take "an": any that starts with 8, and 11 or 18 when
    // they are spoken as such, in two digits or five. So "an 11 x" and "an 11520 x", but "a 1080
    // x" and "a 1920 x".
    const bool an = n[0] == '8' || ((n.size() == 2 || n.size() == 5) && (n.rfind("11", 0) == 0 || n.rfind("18", 0) == 0));
    return (an ? "an " : "a ") + n + " x " + std::to_string(h) + " " + what;
}

// Neither this nor fail returns: this raises Python's ValueError, fail a RuntimeError, with the
// library's own text for the code.
void refuse(const std::string& fn, int code) { throw py::value_error(fn + ": " + chromdn_error_text(code)); }

void fail(const std::string& fn, int code) { throw std::runtime_error(fn + ": " + chromdn_error_text(code)); }

int dimension(const std::string& what, ssize_t n) {
    // The bound, 65536, keeps the cast below from losing bits. Sizes from 16385 to 65536 still
    // pass, so the library's own limit has to be applied after this.
    if (n > 4 * CHROMDN_MAX_SIZE) throw py::value_error(what + ": " + chromdn_error_text(CHROMDN_ETOOLARGE));
    return static_cast<int>(n);
}

long long whole(py::handle o) {
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(o.ptr(), &overflow);
    // An integer too big for long long saturates instead of raising, so that callers' range checks
    // refuse it: 2**70 becomes LLONG_MAX. Callers test is_whole first.
    return overflow > 0 ? LLONG_MAX : overflow < 0 ? LLONG_MIN : n;
}

// Python's bool is a subclass of int, so True would otherwise pass as 1.
bool is_whole(py::handle o) { return py::isinstance<py::int_>(o) && !py::isinstance<py::bool_>(o); }

int take_mode(const std::string& fn, py::handle m, bool one_field_too) {
    const char* choices = one_field_too ? "'frame', 'field', 'top_field' or 'bottom_field'" : "'frame' or 'field'";
    if (m.is_none())
        throw py::type_error(fn + "() needs mode='frame' or mode='field': there is no default, so that "
                                  "interlaced material is never filtered as whole frames without a choice");
    if (!py::isinstance<py::str>(m)) throw py::type_error("mode: " + std::string(choices) + " expected, got " + text_of(m));
    const std::string s = m.cast<std::string>();
    if (s == "frame") return CHROMDN_MODE_FRAME;
    if (s == "field") return CHROMDN_MODE_FIELDS;
    // Where single fields are not offered, these two names fall through to the ValueError, whose
    // text then lists only the two accepted modes.
    if (one_field_too && s == "top_field") return CHROMDN_MODE_TOP_FIELD;
    if (one_field_too && s == "bottom_field") return CHROMDN_MODE_BOTTOM_FIELD;
    throw py::value_error("mode: " + std::string(choices) + " expected, got " + text_of(m));
}

namespace {
// The processors this process may run on, as GStreamer counts them for
// the element's n-threads=0.
int processors() {
    cpu_set_t set;
    // The affinity mask can hold fewer processors than the machine has. If it cannot be read, the
    // fallback may report 0 for unknown, hence the floor of 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}
}  // namespace

int take_threads(py::handle t) {
    const std::string range = "from 0 (one a processor) to " + std::to_string(most_threads);
    if (!is_whole(t)) throw py::type_error("threads: a whole number " + range + " expected, got " + text_of(t));
    const long long n = whole(t);
    if (n < 0 || n > most_threads) throw py::value_error("threads: " + range + " expected, got " + text_of(t));
    // The processor count is capped, so that 0 never yields more threads than a caller may ask for
    // by number.
    return n == 0 ? std::min(processors(), most_threads) : static_cast<int>(n);
}

// Gives a flag to OR into the mode. Only a real bool is taken: 1 and 0 raise TypeError.
int take_cold(py::handle c) {
    if (!py::isinstance<py::bool_>(c)) throw py::type_error("cold: True or False expected, got " + text_of(c));
    return c.ptr() == Py_True ? CHROMDN_COLD_RESULT : 0;
}

py::array take_array(py::handle obj, const std::string& what) {
    if (!py::isinstance<py::array>(obj)) throw py::type_error(what + ": a numpy array expected, got " + type_name(obj));
    // The caller's own array is borrowed, not converted or copied, so its dtype, shape and strides
    // are still the caller's to be checked.
    return py::reinterpret_borrow<py::array>(obj);
}

bool is_uint(const py::dtype& d, ssize_t bytes) {
    // Words in the machine's own order (the library reads little-endian
    // words, and builds only for little-endian machines).
    return d.kind() == 'u' && d.itemsize() == bytes && d.byteorder() != '>';
}

// Settles the sample depth from the first array's dtype together with bits. uint8 means 8 bits,
// and bits may then be None or 8. uint16 cannot tell 10 bits from 12 or 16, so bits is required
// and must be a depth the family has: nv16 words take 10 only.
int take_depth(const family& f, const py::array& first, const std::string& what, py::handle bits) {
    std::vector<int> word_bits;
    // Starts at slot 1 because slot 0 is the 8-bit format, which uint8 samples use.
    for (int i = 1; i < 4; i++)
        if (f.at[i]) word_bits.push_back(depths[i]);
    std::string word_choice;
    // Joins the depths as prose: "10", or "10, 12 or 16".
    for (size_t i = 0; i < word_bits.size(); i++)
        word_choice += (i == 0 ? "" : i + 1 == word_bits.size() ? " or " : ", ") + std::to_string(word_bits[i]);
    const py::dtype d = first.dtype();
    // A family without word formats, such as uyvy, has uint16 refused as a wrong dtype, whatever
    // bits says.
    const bool words = is_uint(d, 2) && !word_bits.empty();
    if (!is_uint(d, 1) && !words)
        throw py::type_error(what + ": dtype uint8" + (word_bits.empty() ? "" : ", or uint16 with bits=" + word_choice + ",") +
                             " expected, got " + dtype_name(d));
    if (!bits.is_none() && !is_whole(bits)) throw py::type_error("bits: a whole number expected, got " + text_of(bits));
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

}  // namespace chromdn_python
