// SPDX-License-Identifier: BSD-2-Clause
// PyAV's video frames: a 4:2:2 frame read where its planes lie, into a new
// 4:2:0 frame.
#pragma once

#include "arguments.h"

namespace chromdn_python {

py::object from_av(py::handle frame, py::handle mode, py::handle threads);

}  // namespace chromdn_python
