// SPDX-License-Identifier: BSD-2-Clause
// The scalar kernels: the reference every other level matches byte for byte.
#include "chroma.h"
#include "kernels.h"

namespace chromdn {

namespace {

// sum[x] += t * (a[x] + b[x]), or t * a[x] without b.
void add_row(int* __restrict sum, const uint8_t* __restrict a, const uint8_t* __restrict b, int t, size_t m) {
    if (b)
        for (size_t x = 0; x < m; x++) sum[x] += t * (a[x] + b[x]);
    else
        for (size_t x = 0; x < m; x++) sum[x] += t * a[x];
}

}  // namespace

// Scalar kernel. A symmetric filter adds each pair of equally weighted rows
// first, so six multiplications serve twelve taps. Columns go in blocks,
// one tap row at a time, which lets a compiler vectorise the sums on any CPU.
void filter_row_c(const uint8_t* const rows[12], const int16_t taps[12], uint8_t* dst, size_t n) {
    bool symmetric = true;
    for (int k = 0; k < 6; k++) symmetric = symmetric && taps[k] == taps[11 - k];
    const uint8_t* const tab = clip_tab;
    constexpr size_t block = 256;
    int sum[block];
    for (size_t x0 = 0; x0 < n; x0 += block) {
        const size_t m = n - x0 < block ? n - x0 : block;
        for (size_t x = 0; x < m; x++) sum[x] = 256;
        for (int k = 0; k < (symmetric ? 6 : 12); k++)
            add_row(sum, rows[k] + x0, symmetric ? rows[11 - k] + x0 : nullptr, taps[k], m);
        for (size_t x = 0; x < m; x++) dst[x0 + x] = tab[sum[x] >> 9];
    }
}

void unpack_c(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    size_t p = 0;
    for (; p + 4 <= n; p += 4) {
        *cb++ = src[p];
        *y++ = src[p + 1];
        *cr++ = src[p + 2];
        *y++ = src[p + 3];
    }
    if (p < n) *cb = src[p];
    if (p + 1 < n) *y = src[p + 1];
    if (p + 2 < n) *cr = src[p + 2];
}

const kernel_table scalar_kernels = {{filter_row_c, filter_row_c, filter_row_c}, unpack_c};

}  // namespace chromdn
