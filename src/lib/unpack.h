// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// Splitting packed 4:2:2 (bytes Cb Y Cr Y) into a luma plane and two chroma
// planes, with one kernel per instruction set.

#include <cstddef>
#include <cstdint>

#include "simd.h"

namespace chromdn {

// Splits the first n bytes of src by byte position: odd bytes to y, bytes
// at 0, 4, 8, ... to cb, bytes at 2, 6, 10, ... to cr, each from its first
// byte on. Reads and writes stay within those bytes.
using unpack_fn = void (*)(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr);

// The unpacking kernel of a level (the scalar one for a level this build lacks).
unpack_fn unpack_kernel(simd level);

// The kernel of the level in use, for n packed bytes from a position that
// is a multiple of 4.
void unpack_part(const uint8_t* packed, size_t n, uint8_t* luma, uint8_t* cb, uint8_t* cr);

}  // namespace chromdn
