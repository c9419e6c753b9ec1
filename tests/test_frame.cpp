// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "frame.h"
#include "levels.h"
#include "model.h"
#include "simd.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes counting(size_t n) {
    bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(i);
    return b;
}

struct unpacked {
    bytes y, cb, cr;
};

// Unpacks with the program at `level`, into planes sized as the run sizes them.
unpacked unpack_with(simd level, const bytes& packed, int w, int h) {
    simd_cap(level);
    const frame_sizes s = sizes_of(w, h);
    unpacked u{bytes(s.luma), bytes(s.cb422), bytes(s.cr422)};
    unpack_frame(packed.data(), w, h, u.y.data(), u.cb.data(), u.cr.data());
    simd_cap(simd_best());
    return u;
}

TEST(Unpack, EvenWidthTakesBytesByPosition) {
    // 4 x 2: two lines of Cb Y Cr Y Cb Y Cr Y.
    const unpacked u = unpack_with(simd::scalar, counting(16), 4, 2);
    EXPECT_EQ(u.y, (bytes{1, 3, 5, 7, 9, 11, 13, 15}));
    EXPECT_EQ(u.cb, (bytes{0, 4, 8, 12}));
    EXPECT_EQ(u.cr, (bytes{2, 6, 10, 14}));
}

TEST(Unpack, OddWidthCountsPositionsOverTheWholeFrame) {
    // 3 x 3: 18 bytes; a line is 6 bytes, so the second line starts with Cr.
    const unpacked u = unpack_with(simd::scalar, counting(18), 3, 3);
    EXPECT_EQ(u.y, (bytes{1, 3, 5, 7, 9, 11, 13, 15, 17}));
    EXPECT_EQ(u.cb, (bytes{0, 4, 8, 12, 16}));  // ceil(9/2) samples
    EXPECT_EQ(u.cr, (bytes{2, 6, 10, 14}));     // floor(9/2)
}

TEST(Unpack, FrameSizes) {
    EXPECT_EQ(sizes_of(720, 576).luma + 2 * sizes_of(720, 576).chroma420, 720u * 576 * 3 / 2);
    const frame_sizes odd = sizes_of(5, 3);
    EXPECT_EQ(odd.packed, 30u);
    EXPECT_EQ(odd.cb422, 8u);
    EXPECT_EQ(odd.cr422, 7u);
    EXPECT_EQ(odd.chroma420, 2u);  // 2 x 1
    EXPECT_EQ(sizes_of(0, 99).packed, 0u);
    EXPECT_EQ(sizes_of(16384, 16384).packed, size_t{1} << 29);
}

// Every kernel against the model, for packed lengths around the vector
// steps and for whole pictures.
TEST(Unpack, KernelsMatchModel) {
    std::mt19937 rng(7);
    std::vector<std::pair<int, int>> pics = {{1920, 1080}, {720, 576}, {1, 1}, {3, 1}, {0, 5}};
    for (int n = 1; n <= 140; n++) pics.push_back({n, 1 + n % 3});
    for (auto [w, h] : pics) {
        bytes packed(2 * static_cast<size_t>(w) * h);
        for (auto& b : packed) b = static_cast<uint8_t>(rng());
        const model::planes want = model::unpack(packed.data(), w, h);
        for (simd level : levels()) {
            const unpacked got = unpack_with(level, packed, w, h);
            ASSERT_EQ(got.y, want.y) << w << "x" << h << " " << simd_name(level);
            ASSERT_EQ(got.cb, want.cb) << w << "x" << h << " " << simd_name(level);
            ASSERT_EQ(got.cr, want.cr) << w << "x" << h << " " << simd_name(level);
        }
    }
}

// A frame goes out as its luma, then write_chroma's Cb and Cr planes.
TEST(WriteFrame, WritesLumaThenBothChromaPlanes) {
    std::string name = (std::filesystem::temp_directory_path() / "chromdn-write-XXXXXX").string();  // TMPDIR's
    char* path = name.data();
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // 5 x 3: luma 15 bytes, chroma planes 2 x 1.
    const bytes y = counting(15), cb = {100, 101, 102}, cr = {200, 201, 202};
    ASSERT_TRUE(write_bytes(fd, y.data(), sizes_of(5, 3).luma) && write_chroma(fd, 5, 3, cb.data(), cr.data()));
    ASSERT_TRUE(write_bytes(fd, y.data(), sizes_of(0, 3).luma) && write_chroma(fd, 0, 3, cb.data(), cr.data()));  // adds nothing
    close(fd);
    FILE* f = std::fopen(path, "rb");
    bytes got(64);
    got.resize(std::fread(got.data(), 1, got.size(), f));
    std::fclose(f);
    unlink(path);
    bytes want = y;
    want.insert(want.end(), {100, 101, 200, 201});
    EXPECT_EQ(got, want);
}

TEST(WriteFrame, ReportsAFailedWrite) {
    const int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    const bytes y(64, 1), c(16, 2);
    EXPECT_FALSE(write_bytes(fd, y.data(), y.size()));
    EXPECT_FALSE(write_chroma(fd, 8, 8, c.data(), c.data()));
    close(fd);
}

}  // namespace
