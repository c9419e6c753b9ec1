// SPDX-License-Identifier: BSD-2-Clause
#pragma once

namespace chromdn {

// chromdn-stream's whole run on its command line; returns its exit status.
int run_stream(int argc, char** argv);

}  // namespace chromdn
