// SPDX-License-Identifier: BSD-2-Clause
// The library's interlace watch over a sequence of pictures: numpy luma
// planes or PyAV frames.
#pragma once

#include "arguments.h"

namespace chromdn_python {

py::dict watch_interlace(py::handle pictures, py::handle bits);

}  // namespace chromdn_python
