// SPDX-License-Identifier: BSD-2-Clause
// The module's functions, each signature written once, in one table: its
// name, its parameters (positional or keyword-only, the default its
// signature shows) and what each means, what it returns. The table makes
// each function's docstring, which opens with the signature as inspect
// reads it, and binds its arguments, with the messages Python gives for a
// function of that signature.
#pragma once

#include <pybind11/pybind11.h>

namespace chromdn_python {

// Puts every function of the table into module m.
void publish(pybind11::module_& m);

}  // namespace chromdn_python
