#include "frame.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"

#if defined(CHROMDN_SIMD_X86)
#include <immintrin.h>
#endif
#if defined(CHROMDN_SIMD_NEON)
#include <arm_neon.h>
#endif

frame_sizes sizes_of(int w, int h) {
    const size_t samples = static_cast<size_t>(w) * static_cast<size_t>(h);
    const size_t cw = static_cast<unsigned>(w) >> 1, ch = static_cast<unsigned>(h) >> 1;
    return {2 * samples, samples, (samples + 1) / 2, samples / 2, cw * ch};
}

frame_bufs::frame_bufs(int w, int h) {
    const frame_sizes s = sizes_of(w, h);
    packed.resize(s.packed);
    size_t chroma = s.cb422;
    if (const size_t cw = static_cast<unsigned>(w) >> 1; cw > 0) {
        // A step adds up to read_step/4 samples, a row more when it ends
        // mid-row; the filters reach back at most 24 rows from the newest; an
        // odd width puts samples past row h-1, which come in the last step.
        const size_t rows = (s.cb422 + cw - 1) / cw;
        size_t ring_rows = 64;
        while (ring_rows < read_step / 4 / cw + 1 + 40 + (rows - static_cast<size_t>(h))) ring_rows *= 2;
        if (ring_rows < rows) {
            ring = static_cast<int>(ring_rows);
            chroma = ring_rows * cw;
        }
    }
    cb422.resize(chroma);
    cr422.resize(chroma < s.cr422 ? chroma : s.cr422);
    cb420.resize(s.chroma420);
    cr420.resize(s.chroma420);
}

frame_file open_frame(const char* name) {
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {errno == ENOENT || errno == ENOTDIR || errno == EISDIR ? frame_file::missing : frame_file::failed,
                        -1, 0, 0};
    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    if (!known || S_ISDIR(st.st_mode)) {
        close(fd);
        return {known ? frame_file::missing : frame_file::failed, -1, 0, 0};
    }
    return {frame_file::ok, fd, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

read_result read_frame(const char* name, uint8_t* packed, size_t n,
                       const std::function<void(size_t valid)>& progress) {
    const frame_file f = open_frame(name);
    return f.state == frame_file::ok ? read_open_frame(f.fd, packed, n, progress) : read_result::cannot_open;
}

read_result read_open_frame(int fd, uint8_t* packed, size_t n, const std::function<void(size_t valid)>& progress) {
    size_t got = 0;
    bool more = true;
    while (got < n && more) {
        const size_t step_end = n - got > read_step ? got + read_step : n;
        while (got < step_end) {
            const ssize_t r = read(fd, packed + got, step_end - got);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                close(fd);
                return read_result::cannot_read;
            }
            if (r == 0) {
                more = false;  // a short file: the rest of packed stays
                break;
            }
            got += static_cast<size_t>(r);
        }
        if (progress) progress(more ? got : n);
    }
    close(fd);
    return read_result::ok;
}

namespace {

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

#if defined(CHROMDN_SIMD_X86)

// Read as 16-bit words, a packed frame holds chroma in the low byte and
// luma in the high byte of every word; shifts and masks part them and
// saturating packs (exact here, every word is below 256) close them up.

// SSE2: 64 packed bytes a step; reads and writes stay within n.
void unpack_sse2(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    const __m128i low = _mm_set1_epi16(0xff);
    size_t p = 0;
    for (; p + 64 <= n; p += 64) {
        const __m128i* in = reinterpret_cast<const __m128i*>(src + p);
        __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1);
        __m128i c = _mm_loadu_si128(in + 2), d = _mm_loadu_si128(in + 3);
        __m128i y0 = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
        __m128i y1 = _mm_packus_epi16(_mm_srli_epi16(c, 8), _mm_srli_epi16(d, 8));
        __m128i c0 = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));  // Cb Cr Cb Cr ...
        __m128i c1 = _mm_packus_epi16(_mm_and_si128(c, low), _mm_and_si128(d, low));
        __m128i u = _mm_packus_epi16(_mm_and_si128(c0, low), _mm_and_si128(c1, low));
        __m128i v = _mm_packus_epi16(_mm_srli_epi16(c0, 8), _mm_srli_epi16(c1, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + p / 2), y0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + p / 2 + 16), y1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + p / 4), u);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + p / 4), v);
    }
    unpack_c(src + p, n - p, y + p / 2, cb + p / 4, cr + p / 4);
}

// AVX2: 128 packed bytes a step. The packs work per 128-bit lane, so the
// luma comes out with its middle quarters swapped and the chroma with its
// 4-byte groups in lane order; one permute each puts them back. Reads and
// writes stay within n.
__attribute__((target("avx2"))) void unpack_avx2(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb,
                                                 uint8_t* cr) {
    const __m256i low = _mm256_set1_epi16(0xff);
    const __m256i groups = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    size_t p = 0;
    for (; p + 128 <= n; p += 128) {
        const __m256i* in = reinterpret_cast<const __m256i*>(src + p);
        __m256i a = _mm256_loadu_si256(in), b = _mm256_loadu_si256(in + 1);
        __m256i c = _mm256_loadu_si256(in + 2), d = _mm256_loadu_si256(in + 3);
        __m256i y0 = _mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8));
        __m256i y1 = _mm256_packus_epi16(_mm256_srli_epi16(c, 8), _mm256_srli_epi16(d, 8));
        __m256i c0 = _mm256_packus_epi16(_mm256_and_si256(a, low), _mm256_and_si256(b, low));
        __m256i c1 = _mm256_packus_epi16(_mm256_and_si256(c, low), _mm256_and_si256(d, low));
        __m256i u = _mm256_packus_epi16(_mm256_and_si256(c0, low), _mm256_and_si256(c1, low));
        __m256i v = _mm256_packus_epi16(_mm256_srli_epi16(c0, 8), _mm256_srli_epi16(c1, 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + p / 2), _mm256_permute4x64_epi64(y0, 0xd8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + p / 2 + 32), _mm256_permute4x64_epi64(y1, 0xd8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cb + p / 4), _mm256_permutevar8x32_epi32(u, groups));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cr + p / 4), _mm256_permutevar8x32_epi32(v, groups));
    }
    unpack_sse2(src + p, n - p, y + p / 2, cb + p / 4, cr + p / 4);
}

#endif

#if defined(CHROMDN_SIMD_NEON)

// NEON: 64 packed bytes a step. One de-interleaving load parts the groups
// into Cb, Y, Cr, Y registers; an interleaving store puts the two luma
// registers back in order. Plain byte moves, no arithmetic. Reads and
// writes stay within n.
void unpack_neon(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    size_t p = 0;
    for (; p + 64 <= n; p += 64) {
        const uint8x16x4_t g = vld4q_u8(src + p);
        vst1q_u8(cb + p / 4, g.val[0]);
        vst1q_u8(cr + p / 4, g.val[2]);
        vst2q_u8(y + p / 2, uint8x16x2_t{{g.val[1], g.val[3]}});
    }
    unpack_c(src + p, n - p, y + p / 2, cb + p / 4, cr + p / 4);
}

#endif

}  // namespace

unpack_fn unpack_kernel(simd level) {
#if defined(CHROMDN_SIMD_X86)
    if (level == simd::avx2) return unpack_avx2;
    if (level == simd::sse2) return unpack_sse2;
#endif
#if defined(CHROMDN_SIMD_NEON)
    if (level == simd::neon) return unpack_neon;
#endif
    (void)level;
    return unpack_c;
}

void unpack_frame(const uint8_t* packed, int w, int h, uint8_t* luma, uint8_t* cb, uint8_t* cr) {
    unpack_part(packed, sizes_of(w, h).packed, luma, cb, cr);
}

void unpack_part(const uint8_t* packed, size_t n, uint8_t* luma, uint8_t* cb, uint8_t* cr) {
    unpack_kernel(simd_active())(packed, n, luma, cb, cr);
}

bool write_bytes(int fd, const uint8_t* data, size_t n) { return platform::write_all(fd, data, n) == n; }

bool write_chroma(int fd, int w, int h, const uint8_t* cb, const uint8_t* cr) {
    const size_t n = sizes_of(w, h).chroma420;
    return write_bytes(fd, cb, n) && write_bytes(fd, cr, n);
}
