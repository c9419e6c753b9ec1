// SPDX-License-Identifier: BSD-2-Clause
// A picture's output rows cut into bands converted by several threads at
// once, on worker threads kept from call to call.
#pragma once

#include <functional>

namespace chromdn_python {

// Output chroma rows 0 .. rows-1 on `threads` threads, band(first, count)
// for each band; the first failure's code, or 0. Call it without the GIL.
int run_bands(int rows, int threads, std::function<int(int, int)> band);

}  // namespace chromdn_python
