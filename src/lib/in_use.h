// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The kernel table the library's passes call.

#include <atomic>

#include "kernels.h"

namespace chromdn {

// A table that stands in for the level's own, or null. The tests put in
// one whose entries count their calls, to see which kernels each
// conversion runs.
inline std::atomic<const kernel_table*> kernels_stand_in{nullptr};

// The stand-in, or the table of the level in use.
inline const kernel_table& kernels_in_use() {
    const kernel_table* t = kernels_stand_in.load(std::memory_order_relaxed);
    return t ? *t : active_kernels();
}

}  // namespace chromdn
