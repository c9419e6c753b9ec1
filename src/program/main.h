// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// The whole program: checks the five arguments, opens the output, converts
// frame files <prefix>00000.zfr, <prefix>00001.zfr, ... until one cannot be
// opened, and returns the exit status (0, or -1 on a fatal error). Messages
// go to the standard error stream; nothing goes to the standard output.
namespace chromdn {
int run_program(int argc, char** argv);
}
