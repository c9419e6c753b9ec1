// SPDX-License-Identifier: BSD-2-Clause
// The library called before main, from a static constructor of this file,
// as a program's own static objects (or a plugin's, with the static
// archive inside) may call it. The order in which the static constructors
// of different files run is not fixed, so every level's kernel table must
// be whole before any of them runs, and every level this CPU runs must
// convert to the model's bytes.
#include <chromdn.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "format_check.h"
#include "kernels.h"
#include "levels.h"

namespace {

// The entries a level's table must hold, read as the library reads them
// (the kernels' addresses, not the table's own marks), and what is missing.
std::string missing(const kernel_table& t) {
    std::string m;
    auto need = [&](bool there, const char* what) {
        if (!there) m += std::string(m.empty() ? "" : ", ") + what;
    };
    need(t.filter[0] && t.filter[1] && t.filter[2], "filter");
    need(t.filter16[0] && t.filter16[1] && t.filter16[2], "filter16");
    need(t.unpack != nullptr, "unpack");
    need(t.unpack_yuy2 != nullptr, "unpack_yuy2");
    need(t.split != nullptr, "split");
    need(t.merge != nullptr, "merge");
    need(t.split16 != nullptr, "split16");
    need(t.merge16 != nullptr, "merge16");
    need(t.shift16 != nullptr, "shift16");
    need(t.unpack_v210 != nullptr, "unpack_v210");
    need(t.unpack_y210 != nullptr, "unpack_y210");
    need((t.pair != nullptr) == (t.pair_frame != nullptr), "the pair filter with its layout");
    return m;
}

struct before_main {
    bool ran = false;
    std::vector<std::string> faults;
    std::vector<simd> converted;

    before_main() {
        for (int i = 0; i <= static_cast<int>(simd_highest); i++) {
            const auto s = static_cast<simd>(i);
            const std::string m = missing(kernels_for(s));
            if (!m.empty()) faults.push_back(std::string(simd_name(s)) + "'s table lacks " + m);
        }
        // A pair of each path: packed bytes, planar words (the levels above
        // AVX2 have word filters of their own), v210's blocks, and words
        // into an interleaved result; wide enough for every level's steps,
        // an odd height, every mode.
        const std::pair<int, int> pairs[] = {{CHROMDN_UYVY, CHROMDN_I420},
                                             {CHROMDN_I422_10, CHROMDN_I420_10},
                                             {CHROMDN_V210, CHROMDN_P010},
                                             {CHROMDN_I422_16, CHROMDN_I420_16}};
        auto format_of = [](int id) {
            for (const fmodel::format& f : fmodel::formats())
                if (f.id == id) return f;
            return fmodel::format{};
        };
        fcheck::regions g(8 * 262 * 13 + 4096);
        std::mt19937 rng(test_seed());
        for (simd level : levels()) {
            simd_cap(level);
            if (&active_kernels() != &kernels_for(level))
                faults.push_back(std::string(simd_name(level)) + ": the level in use has another table");
            for (auto [s, d] : pairs)
                for (int mode = 0; mode < 4; mode++) {
                    const fcheck::shape c{262, 13, mode, false, false, true, 0, 0, fcheck::fill::in_range};
                    const std::string e = fcheck::check_pair(g, format_of(s), format_of(d), c, rng);
                    if (!e.empty())
                        faults.push_back(std::string(simd_name(level)) + " " + format_of(s).name + " -> " +
                                         format_of(d).name + " mode " + std::to_string(mode) + ": " + e);
                }
            converted.push_back(level);
        }
        simd_cap(simd_best());
        ran = true;
    }
};

const before_main early;

TEST(StaticStart, EveryTableIsWholeAndEveryLevelConvertsBeforeMain) {
    ASSERT_TRUE(early.ran);
    EXPECT_EQ(early.converted, levels());
    for (const std::string& f : early.faults) ADD_FAILURE() << f << " (seed " << test_seed() << ")";
}

}  // namespace
