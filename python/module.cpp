// SPDX-License-Identifier: BSD-2-Clause
// The Python module chromdn: numpy arrays and PyAV's frames through the
// library's public interface (chromdn.h) and nothing else.
//
//   arguments   the words of messages, and mode=, threads=, bits= and arrays read
//   planes      arrays checked as the planes of a picture, where they lie
//   bands       a picture's rows in bands on worker threads
//   conversions the functions on arrays, through the library's conversion
//   pyav        from_av, on PyAV's frames
//   watch       watch_interlace, the library's interlace watch
//   signatures  each function's signature, docstring and argument binding, in one table
#include <chromdn.h>

#include <pybind11/pybind11.h>

#include "signatures.h"

namespace {

constexpr const char* module_doc = R"(Exact 4:2:2 to 4:2:0 chroma decimation for numpy arrays.

Luma passes through; chroma is halved vertically by chromdn's 12-tap integer
filter, over the whole frame (mode="frame", for progressive material) or
within each field (mode="field", for interlaced material), at the MPEG-2
chroma positions. The bytes are those of the C library, libchromdn, whose
code this module carries, and of chromdn-stream.

The functions are named SOURCE_to_RESULT after the library's layouts; the
dtype says the depth (uint8, or uint16 words with bits=):

    decimate_plane(plane)          one chroma plane, uint8, or uint16 with
                                   bits=10, 12 or 16: H rows to ceil(H/2)
    uyvy_to_i420, uyvy_to_nv12     packed Cb Y Cr Y bytes (UYVY, uyvy422)
    yuy2_to_i420, yuy2_to_nv12     packed Y Cb Y Cr: bytes (YUY2, yuyv422), or
                                   uint16 words with bits=10 (Y210, y210le)
    i422_to_i420, i422_to_nv12     planar Y, U, V: uint8 (I422, yuv422p), or
                                   uint16 with bits=10, 12 or 16 (yuv422p10le, ...)
    nv16_to_i420, nv16_to_nv12     Y and interleaved CbCr: uint8 (NV16), or
                                   uint16 with bits=10 (P210, p210le)
    v210_to_i420, v210_to_nv12     v210 rows (uint8 bytes) to 10-bit results
    from_av(frame)                 a PyAV VideoFrame to a 4:2:0 VideoFrame
    watch_interlace(pictures)      whether pictures are interlaced (combed)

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
by N threads, with the same bytes as one, and threads=0 gives one thread a
processor.)";

}  // namespace

PYBIND11_MODULE(chromdn, m) {
    m.doc() = module_doc;
    m.attr("__version__") = chromdn_version();
    chromdn_python::publish(m);
}
