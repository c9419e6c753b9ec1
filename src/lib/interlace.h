// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The interlace watch's inside, for the benchmark that measures it: the
// three weaves' sums of the last picture looked at.

#include <chromdn.h>

namespace chromdn {

// How badly two fields fit when woven, summed over the samples looked at
// (8-bit scale): the picture's own two fields (own); its top field with
// the bottom field of the picture before (top_first: half a frame apart
// when the top field comes first); its bottom field with the top field
// before (bottom_first). All 0 for the first picture.
struct weave_sums {
    long long samples;
    long long own, top_first, bottom_first;
};

const weave_sums& last_weaves(const chromdn_watch* watch);

}  // namespace chromdn
