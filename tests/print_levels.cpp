// SPDX-License-Identifier: BSD-2-Clause
// Says which kernel levels the tests ran here (every level this build has
// and this CPU offers: tests/levels.h), which this CPU lacks, and which
// this build leaves out, so that a log from a machine without a level
// says plainly that its kernels were not run there. CI calls it after the
// tests of each build.
#include <cstdio>
#include <string>

#include "kernels.h"
#include "levels.h"
#include "scalar.h"

int main() {
    std::string ran, lacking, left_out;
    for (int i = 0; i <= static_cast<int>(simd_highest); i++) {
        const auto s = static_cast<simd>(i);
        const bool built = s == simd::scalar || &kernels_for(s) != &scalar_kernels;
        std::string& list = !built ? left_out : simd_cap(s) == s ? ran : lacking;
        list += (list.empty() ? "" : ", ") + std::string(simd_name(s));
    }
    simd_cap(simd_best());
    std::printf("kernel levels tested on this CPU: %s (in use: %s)\n", ran.c_str(), simd_name(simd_best()));
    if (!lacking.empty())
        std::printf("kernel levels this CPU lacks, NOT tested here: %s\n", lacking.c_str());
    std::printf("kernel levels this build leaves out: %s\n", left_out.empty() ? "none" : left_out.c_str());
    return 0;
}
