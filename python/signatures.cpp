// SPDX-License-Identifier: BSD-2-Clause
// The functions are the interpreter's own kind, bound to the module, made
// with PyCFunction_NewEx from a method definition of the table's:
// pybind11's functions are bound to a capsule that holds their record,
// and pydoc shows them as methods of it ("method of builtins.PyCapsule
// instance"), and a call that does not fit their arguments gets pybind11's
// list of the overloads rather than Python's one line.
#include "signatures.h"

#include <chromdn.h>

#include "arguments.h"
#include "conversions.h"
#include "pyav.h"
#include "watch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace chromdn_python {

namespace {

using handles = std::vector<py::handle>;

// One parameter of a published function, read in three places: docstring() prints it, call()
// matches keywords against its name, and publish() turns its shown default into a Python object.
// The table fills it as an aggregate, so the order of the fields matters.
struct parameter {
    const char* name;
    // Keyword-only parameters have to come last in a signature: call() counts the positional ones
    // up to the first keyword-only one, and docstring() writes a single "*" in front of it.
    bool keyword;         // keyword-only
    // publish() understands "None", "False" and whatever std::stoi can read; other text would make
    // it throw. A keyword-only parameter with nullptr here is not refused by call() when it is
    // left out: its function receives None and has to deal with that.
    const char* shown;    // the default the signature shows: "None", "False", "1", or nullptr for none
    std::string text;     // what it is, for the docstring; '\n' breaks its lines
};

// One row of the table. A row's index is its function's identity: the entry points, the method
// definitions, the docstrings and first_default are all indexed by it.
struct signature {
    // The name's characters are handed to the interpreter by pointer in publish(), so it must
    // neither change nor move once the table is built.
    std::string name, summary;
    std::vector<parameter> params;
    std::string returns, raises;
    // A plain function pointer, which can carry no state: hence the lambdas without captures in
    // make_table() and the templates below, which take the target family as a template argument.
    // The handles are borrowed; the object returned is owned.
    py::object (*call)(const handles&);  // the arguments in the order of params, a default where none is given
};

const char* const array_raises =
    "Raises TypeError or ValueError, having written nothing, when an array does\n"
    "not fit (dtype, shape, strides, a read-only or overlapping out=).";

// Shared by the ten pair conversions; decimate_plane and from_av describe a mode of their own, as
// they accept other values or a default.
const parameter mode_param{"mode", true, nullptr,
                           "\"frame\" (progressive), \"field\" (interlaced: each field filtered\n"
                           "from its own rows), \"top_field\" or \"bottom_field\" (the picture is\n"
                           "one field alone); there is no default"};
const parameter threads_param{"threads", true, "1",
                              "threads that convert bands of the rows at once, 1 to 64, or 0\n"
                              "for one a processor (the same bytes for any count)"};
// Kept apart from cold_param because decimate_plane appends a sentence of its own to this text.
const char* const cold_text =
    "True when the result will not be read back soon (written to a\n"
    "file or a pipe, or kept among more frames than the cache holds):\n"
    "the library then writes it with streaming stores, past the cache\n"
    "(the rows that begin on a 64-byte line, in planes whose row stride\n"
    "is a multiple of 64); False (the default) leaves it to the library,\n"
    "which streams only results larger than a share of the last-level\n"
    "cache. The bytes are the same either way.";
const parameter cold_param{"cold", true, "False", cold_text};

// Families are told apart by address, not by content, so this relies on one i420_family object for
// the whole program. Any other family is described as having two planes.
parameter out_param(const family& to) {
    if (&to == &i420_family)
        return {"out", true, "None", "(y, u, v) to write into, of shapes (H, W) and\n(ceil(H/2), ceil(W/2)) twice"};
    return {"out", true, "None",
            "(y, uv) to write into, of shapes (H, W) and\n(ceil(H/2), ceil(W/2), 2) or (ceil(H/2), 2 * ceil(W/2))"};
}

std::string returns_text(const family& to, const std::string& depth) {
    if (&to == &i420_family) return "Returns (y, u, v), " + depth + ": the out= arrays, or new ones.";
    return "Returns (y, uv), " + depth + ": the out= arrays, or new ones; uv[..., 0] is Cb.";
}

// Gives both the name in the table and the one the conversion is called with, so the two cannot
// drift apart.
std::string pair_name(const family& from, const family& to) { return std::string(from.name) + "_to_" + to.name; }

// Packed UYVY and YUY2 (Y210 in words) to `to`.
template <const family& to>
py::object uyvy_call(const handles& a) {
    // The indices follow the order of the parameters in pairs_to(): frame, mode, width, out,
    // threads, cold. UYVY has no bits parameter, so None stands in the place where yuy2_call
    // passes its own. Reordering the parameters there means changing the indices here.
    return packed_to(pair_name(uyvy_family, to), uyvy_family, to, a[0], a[1], py::none(), a[2], a[3], a[4], a[5]);
}
template <const family& to>
py::object yuy2_call(const handles& a) {
    // Here bits is a parameter, at a[2], which moves width, out, threads and cold one place along
    // from uyvy_call's.
    return packed_to(pair_name(yuy2_family, to), yuy2_family, to, a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
}
template <const family& to>
py::object i422_call(const handles& a) {
    // Three planes come first, so mode is a[3] and cold a[7]; the names in braces are those of the
    // parameters the planes came from.
    return planes_to(pair_name(i422_family, to), i422_family, to, {a[0], a[1], a[2]}, {"y", "u", "v"}, a[3], a[4],
                     a[5], a[6], a[7]);
}
template <const family& to>
py::object nv16_call(const handles& a) {
    return planes_to(pair_name(nv16_family, to), nv16_family, to, {a[0], a[1]}, {"y", "uv"}, a[2], a[3], a[4], a[5],
                     a[6]);
}
template <const family& to>
py::object v210_call(const handles& a) {
    // The width is a[2], and its signature shows no default: when the caller leaves it out, None
    // arrives here.
    return v210_to(std::string("v210_to_") + to.name, to, a[0], a[1], a[2], a[3], a[4], a[5]);
}

// The five conversions to one target family. It is a template so that the address of each call
// function, already fixed to that family, can go into the row.
template <const family& to>
std::vector<signature> pairs_to() {
    const bool planar = &to == &i420_family;
    // Used for the sources that also come as 10-bit words; UYVY is bytes alone, so its summary
    // says NV12 only.
    const std::string interleaved = "NV12, or P010.";
    return {
        {pair_name(uyvy_family, to),
         std::string("Packed 4:2:2 bytes Cb Y Cr Y (UYVY) to ") + (planar ? "planar 4:2:0 (I420)." : "NV12.") +
             "\n\nUYVY is PyAV's and ffmpeg's uyvy422, what SDI and HDMI capture gives.",
         {{"frame", false, nullptr, "uint8, shape (H, 4 * G) or (H, 2 * G, 2): G = ceil(W/2)\ngroups of four bytes a row"},
          mode_param,
          {"width", true, "None", "W, when odd (2 * G - 1: the last group's second luma byte\nis padding); 2 * G by default"},
          out_param(to), threads_param, cold_param},
         returns_text(to, "uint8"), array_raises, &uyvy_call<to>},
        {pair_name(yuy2_family, to),
         std::string("Packed 4:2:2 Y Cb Y Cr (YUY2, or Y210 in words) to ") + (planar ? "planar 4:2:0." : interleaved) +
             "\n\nYUY2 is PyAV's yuyv422, Y210 its y210le; the result has the source's depth.",
         {{"frame", false, nullptr,
           "shape (H, 4 * G) or (H, 2 * G, 2): G = ceil(W/2) groups of four\n"
           "samples a row; uint8, or uint16 words with bits=10 (Y210:\neach sample in a word's top 10 bits)"},
          mode_param,
          {"bits", true, "None", "10 for uint16 words; None (or 8) for bytes"},
          {"width", true, "None", "W, when odd (2 * G - 1: the last group's second luma is\npadding); 2 * G by default"},
          out_param(to), threads_param, cold_param},
         returns_text(to, planar ? "uint8, or uint16 of 10-bit samples in the low bits"
                                 : "uint8, or uint16 words as P010 (samples in the top\n10 bits)"),
         array_raises, &yuy2_call<to>},
        {pair_name(i422_family, to),
         std::string("Planar 4:2:2 (I422, or its words) to ") + (planar ? "planar 4:2:0 of the same depth." : interleaved) +
             "\n\nI422 is PyAV's yuv422p; its 10, 12 and 16-bit forms yuv422p10le, yuv422p12le\nand yuv422p16le.",
         {{"y", false, nullptr, "shape (H, W); uint8, or uint16 with bits=10, 12 or 16 (samples\nin the low bits)"},
          {"u", false, nullptr, "Cb, shape (H, ceil(W/2)), y's dtype"},
          {"v", false, nullptr, "Cr, shape (H, ceil(W/2)), y's dtype"},
          mode_param,
          {"bits", true, "None",
           planar ? "the depth of uint16 samples: 10, 12 or 16; None (or 8) for uint8"
                  : "10 for uint16 samples (P010 holds 10 bits); None (or 8) for\nuint8"},
          out_param(to), threads_param, cold_param},
         returns_text(to, planar ? "of y's dtype" : "uint8, or uint16 words as P010 (samples in the top\n10 bits)"),
         array_raises, &i422_call<to>},
        {pair_name(nv16_family, to),
         std::string("4:2:2 with interleaved chroma (NV16, or P210 in words) to ") +
             (planar ? "planar 4:2:0." : interleaved) +
             "\n\nY in one plane, Cb Cr pairs in the other; P210 is PyAV's p210le. The result\nhas the source's depth.",
         {{"y", false, nullptr, "shape (H, W); uint8, or uint16 words with bits=10 (P210: each\nsample in a word's top 10 bits)"},
          {"uv", false, nullptr, "Cb Cr pairs, shape (H, 2 * ceil(W/2)) or (H, ceil(W/2), 2), y's\ndtype"},
          mode_param,
          {"bits", true, "None", "10 for uint16 words; None (or 8) for bytes"},
          out_param(to), threads_param, cold_param},
         returns_text(to, planar ? "uint8, or uint16 of 10-bit samples in the low bits" : "of y's dtype (P010 words from P210)"),
         array_raises, &nv16_call<to>},
        {std::string("v210_to_") + to.name,
         std::string("v210 (10-bit 4:2:2, six pixels in 16 bytes) to ") + (planar ? "10-bit planar 4:2:0." : "P010.") +
             "\n\nRows are whole 128-byte blocks of 48 pixels, as in v210 files and SDI capture.",
         {{"frame", false, nullptr, "the rows' bytes: uint8, shape (H, 128 * ceil(W/48))"},
          mode_param,
          {"width", true, nullptr, "W, even; needed, since a row of 128-byte blocks holds up to\n48 pixels"},
          out_param(to), threads_param, cold_param},
         returns_text(to, planar ? "uint16 of 10-bit samples in the low bits" : "uint16 words as P010 (samples in the top 10 bits)"),
         array_raises, &v210_call<to>},
    };
}

// The order of the rows fixes the index of each function. There are 2 here, 5 for each of the two
// targets, then from_av and watch_interlace: 2 + 5 + 5 + 1 + 1 = 14, which function_count must
// equal. A new row needs that constant raised too.
std::vector<signature> make_table() {
    std::vector<signature> t{
        {"kernel_level",
         "The instruction set of the library's kernels in use.",
         {},
         "Returns \"scalar\", \"sse2\", \"avx2\", \"avxvnni\" (AVX2 with AVX-VNNI), \"avx512\"\n"
         "(AVX-512BW), \"avx512vnni\" (AVX-512BW with AVX-512 VNNI) or \"neon\": the best\n"
         "this CPU has, or the best up to the one that the environment variable\n"
         "CHROMDN_KERNELS names (one of these names, read once, when the kernels are\n"
         "first chosen). Every level gives the same bytes.",
         "",
         [](const handles&) -> py::object { return py::str(chromdn_kernel_level()); }},
        {"decimate_plane",
         "One chroma plane halved vertically: W x H samples to W x ceil(H/2).",
         {{"plane", false, nullptr, "shape (H, W); uint8, or uint16 with bits=10, 12 or 16 (samples\nin the low bits)"},
          {"mode", true, nullptr, "\"frame\" or \"field\"; there is no default"},
          {"bits", true, "None", "the depth of uint16 samples: 10, 12 or 16; None (or 8) for uint8"},
          {"out", true, "None", "the array to write into: plane's dtype, shape (ceil(H/2), W),\nits rows top-down"},
          threads_param,
          {"cold", true, "False",
           std::string(cold_text) + "\nuint8 planes are left to the library, whose call for a plane of\nbytes takes no hint."}},
         "Returns the out= array, or a new one.",
         array_raises,
         [](const handles& a) -> py::object { return decimate_plane(a[0], a[1], a[2], a[3], a[4], a[5]); }},
    };
    for (auto&& s : pairs_to<i420_family>()) t.push_back(std::move(s));
    for (auto&& s : pairs_to<nv12_family>()) t.push_back(std::move(s));
    t.push_back({"from_av",
                 "A PyAV VideoFrame of 4:2:2 converted to a new one of 4:2:0.\n\n"
                 "    yuv422p, uyvy422, yuyv422    to yuv420p\n"
                 "    yuv422p10le, y210le          to yuv420p10le\n"
                 "    yuv422p12le, yuv422p16le     to yuv420p12le, yuv420p16le\n"
                 "    nv16, p210le                 to nv12, p010le\n\n"
                 "The planes are read where they lie, and written into the new frame's.\n"
                 "It has the source's interlace flag and field order (which an encoder\n"
                 "reads from each frame), time stamp, time base and picture type, even\n"
                 "where mode= overrides the interlace flag. PyAV 10 cannot carry the\n"
                 "source's colour properties or chroma location into it without a pass of\n"
                 "ffmpeg's scaler; tell the encoder: MPEG-2's chroma location, \"left\" (the\n"
                 "codec option chroma_sample_location=left), is where chromdn puts it.",
                 {{"frame", false, nullptr, "an av.VideoFrame in one of the formats above"},
                  {"mode", true, "None",
                   "as for the other functions; None (the default): \"field\" when\n"
                   "frame.interlaced_frame says so, \"frame\" otherwise"},
                  threads_param, cold_param},
                 "Returns the new av.VideoFrame.",
                 "Raises TypeError for another object, ValueError for a format it does not\n"
                 "take, ImportError without PyAV.",
                 [](const handles& a) -> py::object { return from_av(a[0], a[1], a[2], a[3]); }});
    t.push_back({"watch_interlace",
                 "Whether pictures are interlaced, by the library's interlace watch.\n\n"
                 "For material that does not say whether it is: the watch looks at the luma\n"
                 "of the pictures in turn until it decides (after five that moved enough to\n"
                 "tell, or 50 in all), and takes no more of them then. \"combed\" says that\n"
                 "they hold two fields taken at different moments, whose chroma frame mode\n"
                 "would smear together: convert them with mode=\"field\".",
                 {{"pictures", false, nullptr,
                   "an iterable of pictures of one size: luma planes, shape (H, W),\n"
                   "uint8 or uint16 with bits=10, 12 or 16 (the y of a source or of\n"
                   "its conversion's result), or av.VideoFrames of a format the library\n"
                   "has"},
                  {"bits", true, "None", "the depth of uint16 luma planes: 10, 12 or 16; None (or 8)\nfor uint8"}},
                 "Returns a dict: verdict (\"combed\", \"not_combed\", or \"looking\" when the\n"
                 "pictures ran out first), pictures (those looked at), moving (of them,\n"
                 "those that moved enough to tell), combed (of those, those that showed\n"
                 "two moments) and field_order (\"top\" or \"bottom\" first when combed,\n"
                 "else None).",
                 "Raises TypeError or ValueError for a picture it cannot read or of another\n"
                 "size than the first.",
                 [](const handles& a) -> py::object { return watch_interlace(a[0], a[1]); }});
    return t;
}

// The docstring: the signature as inspect reads it, a summary, the
// arguments one a paragraph, what it returns and raises.
std::string docstring(const signature& s) {
    // CPython takes a built-in's signature from the start of its docstring, if that is the
    // function's own name, the parameters in parentheses and the marker line added below. For
    // decimate_plane this gives "decimate_plane(plane, *, mode, bits=None, out=None, threads=1,
    // cold=False)".
    std::string sig = s.name + "(";
    bool star = false;
    for (size_t i = 0; i < s.params.size(); i++) {
        const parameter& p = s.params[i];
        if (i) sig += ", ";
        // A bare "*" may stand only once in a Python signature, so the flag lets just the first
        // keyword-only parameter write it.
        if (p.keyword && !star) {
            sig += "*, ";
            star = true;
        }
        sig += std::string(p.name) + (p.shown ? std::string("=") + p.shown : "");
    }
    // The ")", the line of two dashes and the blank line end the signature. Without exactly these,
    // inspect would find none and help() would show the line as ordinary text.
    std::string d = sig + ")\n--\n\n" + s.summary + "\n\n";
    for (const parameter& p : s.params) {
        const std::string name = p.name;
        // The descriptions begin in column nine: "mode" is followed by five spaces, "pictures" by
        // one. A name of nine characters or more would still get one space, but its first line
        // would then stand further right than the rest.
        std::string line = name + std::string(name.size() < 9 ? 9 - name.size() : 1, ' ');
        // Continuation lines are indented by the same nine spaces, so a change of the column above
        // must be made here as well.
        for (char c : p.text) line += c == '\n' ? std::string("\n         ") : std::string(1, c);
        d += line + "\n";
    }
    // The summary already ends in a blank line, so a function without parameters, such as
    // kernel_level, needs no second one.
    if (!s.params.empty()) d += "\n";
    d += s.returns;
    return s.raises.empty() ? d : d + "\n\n" + s.raises;
}

// Built on the first call rather than during static initialisation, by which time the shared
// parameters above exist. The reference is not const, yet the rows must stay as they are after
// publish(), which hands out pointers into them.
std::vector<signature>& table() {
    static std::vector<signature>* t = new std::vector<signature>(make_table());  // for good: the functions hold it
    return *t;
}

// One flat list for all the functions. It is never destroyed, since dropping these references at
// process exit could come after the interpreter has shut down. call() borrows from it without
// taking references of its own.
std::vector<py::object>& defaults() {  // each parameter's default, by function
    static auto* d = new std::vector<py::object>;
    return *d;
}
// Positional parameters have a slot too, so that parameter i of a function is simply at its start
// + i. kernel_level has no parameters and decimate_plane six, so the starts run 0, 0, 6, and the
// next function, with six more, puts the one after it at 12.
std::vector<size_t> first_default;  // where each function's defaults begin in defaults()

// The arguments of a call of s bound to its parameters, as Python binds a
// function's: positional ones first, then by name; each left out takes
// its default (None for those whose signature shows none), but a
// positional one is needed. nullptr with Python's TypeError set for a call
// that does not fit.
PyObject* call(size_t index, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const signature& s = table()[index];
    const char* name = s.name.c_str();
    // Also the index of the first keyword-only parameter, or the number of parameters when there
    // is none.
    size_t positional = 0;
    while (positional < s.params.size() && !s.params[positional].keyword) positional++;
    // In this calling convention nargs counts the positional arguments alone; the values given by
    // name follow them in args.
    const size_t given = static_cast<size_t>(nargs);
    // This must come before the copy below, which would otherwise bind positional values to
    // keyword-only parameters or write past the end of bound.
    if (given > positional) {
        PyErr_Format(PyExc_TypeError, "%s() takes %zu positional argument%s but %zu %s given", name, positional,
                     positional == 1 ? "" : "s", given, given == 1 ? "was" : "were");
        return nullptr;
    }
    // A null handle means "not given". An explicit None is a real object and so counts as given.
    // The references are borrowed: the caller keeps the arguments alive for the length of the
    // call.
    handles bound(s.params.size());
    for (size_t i = 0; i < given; i++) bound[i] = args[i];
    // kwnames is null, not an empty tuple, when nothing is passed by name.
    const Py_ssize_t named = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < named; k++) {
        const char* key = PyUnicode_AsUTF8(PyTuple_GET_ITEM(kwnames, k));
        // A name that cannot be encoded as UTF-8, such as one with a lone surrogate, has already
        // set Python's error.
        if (!key) return nullptr;
        // The search covers the positional parameters too, so they may also be given by name.
        size_t at = 0;
        while (at < s.params.size() && std::strcmp(s.params[at].name, key) != 0) at++;
        if (at == s.params.size()) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%s'", name, key);
            return nullptr;
        }
        // Catches a parameter given both by position and by name; without this the named value
        // would silently replace the other.
        if (bound[at]) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", name, key);
            return nullptr;
        }
        // For decimate_plane(p, mode="field"), nargs is 1 and kwnames holds "mode", so args[1]
        // goes into bound[1].
        bound[at] = args[nargs + k];
    }
    for (size_t i = 0; i < s.params.size(); i++) {
        if (bound[i]) continue;
        // Must be tested before the default is taken: a positional parameter has a slot in
        // defaults() as well, and its None would otherwise reach the function as if it had been
        // passed.
        if (i < positional) {
            PyErr_Format(PyExc_TypeError, "%s() missing required argument: '%s'", name, s.params[i].name);
            return nullptr;
        }
        // In the same example threads is parameter 4 and the function's start is 0, so it gets
        // defaults()[4], the int 1.
        bound[i] = defaults()[first_default[index] + i];
    }
    // The interpreter calls this through a C function pointer, with no pybind11 dispatcher in
    // between to translate exceptions, so none may leave here. The specific handlers stand before
    // std::exception, their common base, which would otherwise turn a TypeError or ValueError into
    // a RuntimeError.
    try {
        // release() gives up the reference without dropping it, since the interpreter expects a
        // new reference that it then owns.
        return s.call(bound).release().ptr();
    } catch (py::error_already_set& e) {
        // An error that Python code raised goes back with its own type and traceback.
        e.restore();
    } catch (py::builtin_exception& e) {
        // pybind11's type_error, value_error and their like each set the Python exception they
        // stand for.
        e.set_error();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    // Reached only from the handlers, so a Python error is set, as a null result requires.
    return nullptr;
}

// One entry point a function, each knowing its place in the table.
constexpr size_t function_count = 14;
// The interpreter passes an entry point only the module and the arguments, nothing that says which
// function was called; hence one instance for each index, with the index compiled in.
template <size_t I>
PyObject* entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return call(I, args, nargs, kwnames);
}
using fast_call = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);  // METH_FASTCALL | METH_KEYWORDS
// Expands the sequence 0 to 13 into an array where element i is entry<i>, in step with the rows of
// the table.
template <size_t... I>
constexpr std::array<fast_call, sizeof...(I)> entries(std::index_sequence<I...>) {
    return {&entry<I>...};
}

}  // namespace

// Fills the defaults, then the docstring, then the method definition of a function before it
// creates the function object, as each step needs the one before it or is needed by the first
// call.
void publish(py::module_& m) {
    static constexpr auto calls = entries(std::make_index_sequence<function_count>());
    // A function object keeps a pointer to its definition rather than a copy, so the definitions
    // have to outlive every function made from them. The same goes for the texts in docs, a fixed
    // array whose strings do not move.
    static PyMethodDef defs[function_count];
    static std::string docs[function_count];
    const std::vector<signature>& t = table();
    // The arrays above have function_count elements; a longer table would run past their ends in
    // the loop below.
    if (t.size() != function_count) throw std::logic_error("chromdn: the table has " + std::to_string(t.size()) +
                                                           " functions, not function_count");
    for (size_t i = 0; i < t.size(); i++) {
        // Noted before this function's defaults are appended, while the size is still the index of
        // its first one.
        first_default.push_back(defaults().size());
        for (const parameter& p : t[i].params) {
            // A parameter that shows no default gets None as well, which keeps one slot for each
            // parameter.
            const std::string shown = p.shown ? p.shown : "None";
            defaults().push_back(shown == "None"    ? py::object(py::none())
                                 : shown == "False" ? py::object(py::bool_(false))
                                                    : py::object(py::int_(std::stoi(shown))));
        }
        // The text must be in place before the next statement takes its c_str(); assigning to it
        // later could leave the definition with a dangling pointer.
        docs[i] = docstring(t[i]);
        // The flags tell the interpreter the real argument list of the entry point, which the cast
        // to PyCFunction hides; they have to agree with fast_call. The step through void (*)(void)
        // is the usual way to make such a cast without a compiler warning.
        defs[i] = {t[i].name.c_str(), reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(calls[i])),
                   METH_FASTCALL | METH_KEYWORDS, docs[i].c_str()};
        // The module is both the function's self, which entry() ignores, and, by name, its
        // __module__. PyCFunction_NewEx returns a new reference, which reinterpret_steal takes
        // over without adding another.
        m.attr(t[i].name.c_str()) =
            py::reinterpret_steal<py::object>(PyCFunction_NewEx(&defs[i], m.ptr(), m.attr("__name__").ptr()));
    }
}

}  // namespace chromdn_python
