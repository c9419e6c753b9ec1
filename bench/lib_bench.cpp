// SPDX-License-Identifier: BSD-2-Clause
// The library's functions beside their libyuv counterparts, one thread:
//   chromdn_uyvy_to_i420    UYVYToI420 (chroma: the average of two rows)
//   chromdn_i422_to_i420    I422ToI420 (the same)
//   chromdn_decimate_plane  ScalePlane(..., kFilterBox) to half height
// and each one's floors: its source read once and its output written once,
// with memcpy ("floor") and with a streaming copy ("stream": non-temporal
// stores, which write a line without reading it first, then a fence). At
// 1920 x 1080, 720 x 576 and 3840 x 2160, both modes.
// A second table has chromdn_convert on other layouts, the same way:
//   I422_10 -> I420_10      I210ToI010 (the same averages, on words)
//   V210 -> I420_10         our I422_10 -> I420_10 (libyuv has no v210 to 4:2:0)
//   YUY2 -> I420            YUY2ToI420
//   UYVY -> NV12            UYVYToNV12
//   I422_10 -> P010         our I422_10 -> I420_10 (the same filter, chroma interleaved after)
// The 10-bit pictures have a pool of their own, of the same size, so that
// the first table's pool is what it was.
// Sources cycle through pools larger than the last-level cache (--pool
// MiB, 256 by default), as a pipeline's fresh buffers come from memory.
// Results are either cold, cycling through the pool as the sources do (as
// a large buffer pool or fresh arrays give them), or warm, every call
// rewriting the same picture (as a small buffer pool gives them): --results
// cold, warm or cold,warm (the default; each a table of its own, measured
// in the same rounds). Each round times one pass over the pool for every
// function, in an order that alternates from round to round; the table
// gives the median time per call and the ratio of medians to libyuv and to
// each floor.
// With --fresh, each call's source is first copied in from another picture
// of the pool (untimed), so that it comes from the cache, as the buffer a
// parser or a file source has just filled does in a GStreamer pipeline;
// each call is then timed on its own. --level NAME caps the kernels at a
// level (a name chromdn_kernel_level() gives: scalar, sse2, avx2, ...).
// --size takes one size or several, comma-separated. --cold-hint runs each
// of our conversions a second time through chromdn_convert with the
// library's cold-result flag, its figures ("hinted") beside the plain ones
// (built where chromdn.h has the flag).
//   lib_bench [--rounds N] [--pool MiB] [--size WxH[,WxH...]] [--results cold,warm] [--fresh] [--level NAME]
//             [--cold-hint]
#include <chromdn.h>
#include <libyuv/convert.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "simd.h"

namespace {

// Pictures start on cache lines (64 bytes), as a buffer pool's do, so that
// a row of whole lines is whole lines in memory too.
template <class T>
struct line_allocator {
    using value_type = T;
    line_allocator() = default;
    template <class U>
    line_allocator(const line_allocator<U>&) {}
    T* allocate(size_t n) {
        void* p = std::aligned_alloc(64, (n * sizeof(T) + 63) / 64 * 64);
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { std::free(p); }
    bool operator==(const line_allocator&) const { return true; }
};
using bytes = std::vector<uint8_t, line_allocator<uint8_t>>;

struct pictures {
    int w, h, cw, ch;
    size_t count;
    std::vector<bytes> packed, sy, su, sv, dy, du, dv;
    std::vector<bytes> duv;  // NV12's chroma, beside du and dv (not in the pool's size)
    // The 10-bit pool: I422_10 and v210 sources, I420_10 outputs (16-bit words).
    size_t word_count;
    std::vector<bytes> wy, wu, wv, v210, wdy, wdu, wdv;
    std::vector<bytes> wduv;  // P010's chroma, beside wdu and wdv (not in the pool's size)
};

bytes noise(size_t n, std::mt19937& rng) {
    bytes v(n);
    for (size_t i = 0; i < n; i += 4) {
        const uint32_t r = rng();
        std::memcpy(v.data() + i, &r, std::min<size_t>(4, n - i));
    }
    return v;
}

// n 16-bit words of 10-bit noise, as bytes.
bytes noise10(size_t n, std::mt19937& rng) {
    bytes v(2 * n);
    for (size_t i = 0; i < n; i++) {
        const uint32_t r = rng() & 0x3ff;
        v[2 * i] = static_cast<uint8_t>(r), v[2 * i + 1] = static_cast<uint8_t>(r >> 8);
    }
    return v;
}

size_t v210_stride(int w) { return static_cast<size_t>((w + 47) / 48 * 128); }

pictures make(int w, int h, size_t pool_bytes) {
    pictures p{w, h, (w + 1) / 2, (h + 1) / 2, 0, {}, {}, {}, {}, {}, {}, {}, {}, 0, {}, {}, {}, {}, {}, {}, {}, {}};
    const size_t uw = static_cast<size_t>(w), uh = static_cast<size_t>(h), ucw = static_cast<size_t>(p.cw);
    const size_t per = 4 * ucw * uh + uw * uh + 2 * ucw * uh + uw * uh + 2 * ucw * static_cast<size_t>(p.ch);
    p.count = std::max<size_t>(4, pool_bytes / per);
    std::mt19937 rng(7);
    for (size_t i = 0; i < p.count; i++) {
        p.packed.push_back(noise(4 * ucw * uh, rng));
        p.sy.push_back(noise(uw * uh, rng));
        p.su.push_back(noise(ucw * uh, rng));
        p.sv.push_back(noise(ucw * uh, rng));
        p.dy.push_back(noise(uw * uh, rng));
        p.du.push_back(noise(ucw * p.ch, rng));
        p.dv.push_back(noise(ucw * p.ch, rng));
        p.duv.push_back(noise(2 * ucw * p.ch, rng));
    }
    const size_t v210_bytes = v210_stride(w) * uh;
    const size_t words = 2 * (uw * uh + 2 * ucw * uh) + v210_bytes + 2 * (uw * uh + 2 * ucw * p.ch);
    p.word_count = std::max<size_t>(4, pool_bytes / words);
    for (size_t i = 0; i < p.word_count; i++) {
        p.wy.push_back(noise10(uw * uh, rng));
        p.wu.push_back(noise10(ucw * uh, rng));
        p.wv.push_back(noise10(ucw * uh, rng));
        p.v210.push_back(noise(v210_bytes, rng));
        p.wdy.push_back(noise10(uw * uh, rng));
        p.wdu.push_back(noise10(ucw * p.ch, rng));
        p.wdv.push_back(noise10(ucw * p.ch, rng));
        p.wduv.push_back(noise10(2 * ucw * p.ch, rng));
    }
    return p;
}

enum source_kind { packed_source, planar_source, plane_source, planar10_source, v210_source };

// The pictures of a source's pool.
size_t count_of(const pictures& p, source_kind k) {
    return k == planar10_source || k == v210_source ? p.word_count : p.count;
}

// Where a call writes: its own picture of the pool, or always the first.
enum results_kind { cold_results, warm_results };
const char* results_name(results_kind r) { return r == cold_results ? "cold" : "warm"; }

// One conversion: source picture s into result picture d.
using call_fn = std::function<void(pictures&, size_t s, size_t d)>;

struct entry {
    std::string name;
    source_kind source;
    results_kind results;
    call_fn call;
    std::vector<double> ms;  // per call, one figure a round
};

// Copies picture j's source of this kind over picture i's.
void refresh(pictures& p, source_kind k, size_t i, size_t j) {
    const auto copy = [](bytes& to, const bytes& from) {
        std::memcpy(to.data(), from.data(), to.size());
    };
    if (k == packed_source) {
        copy(p.packed[i], p.packed[j]);
    } else if (k == planar10_source) {
        copy(p.wy[i], p.wy[j]);
        copy(p.wu[i], p.wu[j]);
        copy(p.wv[i], p.wv[j]);
    } else if (k == v210_source) {
        copy(p.v210[i], p.v210[j]);
    } else {
        if (k == planar_source) copy(p.sy[i], p.sy[j]);
        copy(p.su[i], p.su[j]);
        if (k == planar_source) copy(p.sv[i], p.sv[j]);
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void check(int rc) {
    if (rc != 0) {
        std::fprintf(stderr, "lib_bench: %s\n", chromdn_error_text(rc));
        std::exit(1);
    }
}

// The streaming floors' copy and fill: non-temporal stores of whole
// aligned vectors (the ends with ordinary ones), then a fence, as a
// converter that streams its results would end.
#if defined(__x86_64__)
__attribute__((target("avx2"))) void stream_avx2(uint8_t* d, const uint8_t* s, size_t n) {
    const size_t head = std::min(n, (32 - reinterpret_cast<uintptr_t>(d) % 32) % 32);
    if (s) std::memcpy(d, s, head); else std::memset(d, 0, head);
    size_t k = head;
    const __m256i zero = _mm256_setzero_si256();
    for (; k + 128 <= n; k += 128)
        for (size_t j = 0; j < 128; j += 32)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(d + k + j),
                                s ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + k + j)) : zero);
    for (; k + 32 <= n; k += 32)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d + k),
                            s ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + k)) : zero);
    if (s) std::memcpy(d + k, s + k, n - k); else std::memset(d + k, 0, n - k);
    _mm_sfence();
}

void stream_sse2(uint8_t* d, const uint8_t* s, size_t n) {
    const size_t head = std::min(n, (16 - reinterpret_cast<uintptr_t>(d) % 16) % 16);
    if (s) std::memcpy(d, s, head); else std::memset(d, 0, head);
    size_t k = head;
    for (; k + 16 <= n; k += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + k),
                         s ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k)) : _mm_setzero_si128());
    if (s) std::memcpy(d + k, s + k, n - k); else std::memset(d + k, 0, n - k);
    _mm_sfence();
}

const bool has_avx2 = __builtin_cpu_supports("avx2");
const char* const stream_stores = has_avx2 ? "_mm256_stream_si256" : "_mm_stream_si128";

// n bytes of s into d (zeros where s is null), streamed.
void stream_put(uint8_t* d, const uint8_t* s, size_t n) {
    if (has_avx2)
        stream_avx2(d, s, n);
    else
        stream_sse2(d, s, n);
}
#else
const char* const stream_stores = "none on this CPU: memcpy";
void stream_put(uint8_t* d, const uint8_t* s, size_t n) {
    if (s) std::memcpy(d, s, n); else std::memset(d, 0, n);
}
#endif

// A floor's writes: n bytes of s into d (zeros where s is null), with
// memcpy or streamed.
void put(bool streaming, uint8_t* d, const uint8_t* s, size_t n) {
    if (streaming)
        stream_put(d, s, n);
    else if (s)
        std::memcpy(d, s, n);
    else
        std::memset(d, 0, n);
}

// A floor's part: n_in bytes of s read and n_out bytes of d written (the
// source copied into the output, the rest of it read).
void floor_part(bool streaming, const uint8_t* s, size_t n_in, uint8_t* d, size_t n_out) {
    put(streaming, d, s, std::min(n_in, n_out));
    volatile uint8_t sink = 0;
    for (size_t k = n_out; k < n_in; k += 64) sink = sink + s[k];
}

// The conversions, the peers and the floors of one size, by name. Every
// one is run once for each kind of results asked. With a hint (the
// library's cold-result flag), each of our conversions is also run with
// it, as "hinted" and its name, through chromdn_convert.
std::vector<std::pair<std::string, std::pair<source_kind, call_fn>>> calls(int w, int h, int cw, int ch, int hint) {
    std::vector<std::pair<std::string, std::pair<source_kind, call_fn>>> c;
    const auto add = [&](const std::string& name, source_kind k, call_fn f) { c.push_back({name, {k, std::move(f)}}); };
    // The pictures of the pool as the library's descriptors.
    using picture_fn = std::function<chromdn_picture(pictures&, size_t)>;
    const auto words = [](bytes& v) { return reinterpret_cast<uint16_t*>(v.data()); };
    const auto packed = [=](int format) -> picture_fn {
        return [=](pictures& q, size_t i) { return chromdn_picture{format, w, h, {q.packed[i].data()}, {4 * cw}}; };
    };
    const picture_fn i422 = [=](pictures& q, size_t i) {
        return chromdn_picture{CHROMDN_I422, w, h, {q.sy[i].data(), q.su[i].data(), q.sv[i].data()}, {w, cw, cw}};
    };
    const picture_fn i420 = [=](pictures& q, size_t o) {
        return chromdn_picture{CHROMDN_I420, w, h, {q.dy[o].data(), q.du[o].data(), q.dv[o].data()}, {w, cw, cw}};
    };
    const picture_fn nv12 = [=](pictures& q, size_t o) {
        return chromdn_picture{CHROMDN_NV12, w, h, {q.dy[o].data(), q.duv[o].data()}, {w, 2 * cw}};
    };
    const picture_fn i422_10 = [=](pictures& q, size_t i) {
        return chromdn_picture{CHROMDN_I422_10, w, h, {words(q.wy[i]), words(q.wu[i]), words(q.wv[i])},
                               {2 * w, 2 * cw, 2 * cw}};
    };
    const picture_fn v210 = [=](pictures& q, size_t i) {
        return chromdn_picture{CHROMDN_V210, w, h, {q.v210[i].data()}, {static_cast<int>(v210_stride(w))}};
    };
    const picture_fn i420_10 = [=](pictures& q, size_t o) {
        return chromdn_picture{CHROMDN_I420_10, w, h, {words(q.wdy[o]), words(q.wdu[o]), words(q.wdv[o])},
                               {2 * w, 2 * cw, 2 * cw}};
    };
    const picture_fn p010 = [=](pictures& q, size_t o) {
        return chromdn_picture{CHROMDN_P010, w, h, {words(q.wdy[o]), words(q.wduv[o])}, {2 * w, 4 * cw}};
    };
    // chromdn_convert of the source `in` gives into the result `out` gives:
    // as `name` where `plain`, and with the hint as "hinted " + name.
    const auto convert = [&](const std::string& name, source_kind k, const picture_fn& in, const picture_fn& out,
                             int mode, bool plain) {
        const auto one = [&](const std::string& n, int m) {
            add(n, k, [=](pictures& q, size_t i, size_t o) {
                const chromdn_picture s = in(q, i), d = out(q, o);
                check(chromdn_convert(&s, &d, m));
            });
        };
        if (plain) one(name, mode);
        if (hint) one("hinted " + name, mode | hint);
    };
    for (int mode : {0, 1}) {
        const std::string m = mode ? " field" : " frame";
        convert("chromdn_uyvy_to_i420" + m, packed_source, packed(CHROMDN_UYVY), i420, mode, false);
        convert("chromdn_i422_to_i420" + m, planar_source, i422, i420, mode, false);
        add("chromdn_uyvy_to_i420" + m, packed_source, [=](pictures& q, size_t i, size_t o) {
            check(chromdn_uyvy_to_i420(q.packed[i].data(), 4 * cw, q.dy[o].data(), w, q.du[o].data(), cw,
                                       q.dv[o].data(), cw, w, h, mode));
        });
        add("chromdn_i422_to_i420" + m, planar_source, [=](pictures& q, size_t i, size_t o) {
            check(chromdn_i422_to_i420(q.sy[i].data(), w, q.su[i].data(), cw, q.sv[i].data(), cw, q.dy[o].data(), w,
                                       q.du[o].data(), cw, q.dv[o].data(), cw, w, h, mode));
        });
        add("chromdn_decimate_plane" + m, plane_source, [=](pictures& q, size_t i, size_t o) {
            check(chromdn_decimate_plane(q.su[i].data(), cw, q.du[o].data(), cw, cw, h, mode));
        });
    }
    add("libyuv UYVYToI420", packed_source, [=](pictures& q, size_t i, size_t o) {
        libyuv::UYVYToI420(q.packed[i].data(), 4 * cw, q.dy[o].data(), w, q.du[o].data(), cw, q.dv[o].data(), cw, w,
                           h);
    });
    add("libyuv I422ToI420", planar_source, [=](pictures& q, size_t i, size_t o) {
        libyuv::I422ToI420(q.sy[i].data(), w, q.su[i].data(), cw, q.sv[i].data(), cw, q.dy[o].data(), w,
                           q.du[o].data(), cw, q.dv[o].data(), cw, w, h);
    });
    add("libyuv ScalePlane box", plane_source, [=](pictures& q, size_t i, size_t o) {
        libyuv::ScalePlane(q.su[i].data(), cw, cw, h, q.du[o].data(), cw, cw, ch, libyuv::kFilterBox);
    });
    // The floors: each function's source bytes read once and its output
    // bytes written once, for packed, planar and one-plane conversions;
    // "floor" with memcpy, "stream" with streaming stores.
    const size_t ysize = static_cast<size_t>(w) * h, cin = static_cast<size_t>(cw) * h,
                 cout = static_cast<size_t>(cw) * ch;
    for (const bool streaming : {false, true}) {
        const std::string f = streaming ? "stream " : "floor ";
        add(f + "packed", packed_source, [=](pictures& q, size_t i, size_t o) {
            const uint8_t* s = q.packed[i].data();
            floor_part(streaming, s, ysize, q.dy[o].data(), ysize);
            floor_part(streaming, s + ysize, cin, q.du[o].data(), cout);
            floor_part(streaming, s + ysize + cin, q.packed[i].size() - ysize - cin, q.dv[o].data(), cout);
        });
        add(f + "planar", planar_source, [=](pictures& q, size_t i, size_t o) {
            floor_part(streaming, q.sy[i].data(), ysize, q.dy[o].data(), ysize);
            floor_part(streaming, q.su[i].data(), cin, q.du[o].data(), cout);
            floor_part(streaming, q.sv[i].data(), cin, q.dv[o].data(), cout);
        });
        add(f + "plane", plane_source, [=](pictures& q, size_t i, size_t o) {
            floor_part(streaming, q.su[i].data(), cin, q.du[o].data(), cout);
        });
    }

    // The second table: chromdn_convert on other layouts, then the peers and floors.
    for (int mode : {0, 1}) {
        const std::string m = mode ? " field" : " frame";
        convert("chromdn i422_10 -> i420_10" + m, planar10_source, i422_10, i420_10, mode, true);
        convert("chromdn v210 -> i420_10" + m, v210_source, v210, i420_10, mode, true);
        convert("chromdn i422_10 -> p010" + m, planar10_source, i422_10, p010, mode, true);
        convert("chromdn yuy2 -> i420" + m, packed_source, packed(CHROMDN_YUY2), i420, mode, true);
        convert("chromdn uyvy -> nv12" + m, packed_source, packed(CHROMDN_UYVY), nv12, mode, true);
    }
    add("libyuv I210ToI010", planar10_source, [=](pictures& q, size_t i, size_t o) {
        libyuv::I210ToI010(words(q.wy[i]), w, words(q.wu[i]), cw, words(q.wv[i]), cw, words(q.wdy[o]), w,
                           words(q.wdu[o]), cw, words(q.wdv[o]), cw, w, h);
    });
    add("libyuv YUY2ToI420", packed_source, [=](pictures& q, size_t i, size_t o) {
        libyuv::YUY2ToI420(q.packed[i].data(), 4 * cw, q.dy[o].data(), w, q.du[o].data(), cw, q.dv[o].data(), cw, w,
                           h);
    });
    add("libyuv UYVYToNV12", packed_source, [=](pictures& q, size_t i, size_t o) {
        libyuv::UYVYToNV12(q.packed[i].data(), 4 * cw, q.dy[o].data(), w, q.duv[o].data(), 2 * cw, w, h);
    });
    // The 10-bit floors, as the ones above: planar words, and v210 (whose
    // source is smaller than its output: the rest of the output is written).
    for (const bool streaming : {false, true}) {
        const std::string f = streaming ? "stream " : "floor ";
        add(f + "planar 10", planar10_source, [=](pictures& q, size_t i, size_t o) {
            floor_part(streaming, q.wy[i].data(), 2 * ysize, q.wdy[o].data(), 2 * ysize);
            floor_part(streaming, q.wu[i].data(), 2 * cin, q.wdu[o].data(), 2 * cout);
            floor_part(streaming, q.wv[i].data(), 2 * cin, q.wdv[o].data(), 2 * cout);
        });
        add(f + "v210", v210_source, [=](pictures& q, size_t i, size_t o) {
            const uint8_t* s = q.v210[i].data();
            const size_t n = q.v210[i].size();
            put(streaming, q.wdy[o].data(), s, 2 * ysize);
            put(streaming, q.wdu[o].data(), s + 2 * ysize, std::min(2 * cout, n - 2 * ysize));
            const size_t left = n - 2 * ysize - std::min(2 * cout, n - 2 * ysize);
            put(streaming, q.wdv[o].data(), s + n - left, left);
            put(streaming, q.wdv[o].data() + left, nullptr, 2 * cout - left);
        });
    }
    return c;
}

// One table's rows: ours, what it is measured against, its floor's name
// (less "floor " or "stream ").
struct row {
    std::string ours, against, floor;
};

void run_size(int w, int h, int rounds, size_t pool, bool fresh, const std::vector<results_kind>& results, int hint) {
    pictures p = make(w, h, pool);
    std::vector<entry> e;
    for (const results_kind r : results)
        for (auto& [name, c] : calls(w, h, p.cw, p.ch, hint)) e.push_back({name, c.first, r, c.second, {}});

    for (int r = 0; r < rounds; r++) {
        std::vector<size_t> order(e.size());
        for (size_t k = 0; k < e.size(); k++) order[k] = r % 2 ? e.size() - 1 - k : k;
        for (size_t k : order) {
            double ms = 0;
            const size_t count = count_of(p, e[k].source);
            const auto out = [&](size_t i) { return e[k].results == cold_results ? i : 0; };
            // Warm results are in the cache from the first call on.
            if (e[k].results == warm_results) e[k].call(p, count - 1, 0);
            if (fresh) {
                for (size_t i = 0; i < count; i++) {
                    refresh(p, e[k].source, i, (i + 1) % count);
                    const auto t0 = std::chrono::steady_clock::now();
                    e[k].call(p, i, out(i));
                    const auto t1 = std::chrono::steady_clock::now();
                    ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
                }
            } else {
                const auto t0 = std::chrono::steady_clock::now();
                for (size_t i = 0; i < count; i++) e[k].call(p, i, out(i));
                const auto t1 = std::chrono::steady_clock::now();
                ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
            }
            e[k].ms.push_back(ms / static_cast<double>(count));
        }
    }

    std::vector<row> first, second;
    for (const char* m : {" frame", " field"}) {
        first.push_back({std::string("chromdn_uyvy_to_i420") + m, "libyuv UYVYToI420", "packed"});
        first.push_back({std::string("chromdn_i422_to_i420") + m, "libyuv I422ToI420", "planar"});
        first.push_back({std::string("chromdn_decimate_plane") + m, "libyuv ScalePlane box", "plane"});
    }
    for (const char* m : {" frame", " field"}) {
        const std::string planar10 = std::string("chromdn i422_10 -> i420_10") + m;
        second.push_back({planar10, "libyuv I210ToI010", "planar 10"});
        second.push_back({std::string("chromdn v210 -> i420_10") + m, planar10, "v210"});
        second.push_back({std::string("chromdn i422_10 -> p010") + m, planar10, "planar 10"});
        second.push_back({std::string("chromdn yuy2 -> i420") + m, "libyuv YUY2ToI420", "packed"});
        second.push_back({std::string("chromdn uyvy -> nv12") + m, "libyuv UYVYToNV12", "packed"});
    }
    // A name as a table shows it: without "chromdn " or "libyuv ".
    const auto shown = [](const std::string& n) {
        return n.rfind("chromdn ", 0) == 0 ? n.substr(8) : n.rfind("libyuv ", 0) == 0 ? n.substr(7) : n;
    };
    for (const results_kind r : results) {
        const auto med = [&](const std::string& name) {
            for (const entry& x : e)
                if (x.name == name && x.results == r) return median(x.ms);
            return 0.0;
        };
        std::printf("%d x %d, %zu pictures in the pool, %d rounds, kernels %s, results %s (%s)%s; streaming floor: "
                    "%s\n",
                    w, h, p.count, rounds, chromdn_kernel_level(), results_name(r),
                    r == cold_results ? "each call its own picture of the pool" : "every call into one picture",
                    fresh ? ", sources fresh in the cache" : "", stream_stores);
        const auto table = [&](const std::vector<row>& rows, int width) {
            std::printf("  %-*s %8s  %-26s %8s  %6s  %8s  %7s  %9s  %8s%s\n", width, "function", "ms", "against", "ms",
                        "ratio", "floor ms", "/ floor", "stream ms", "/ stream",
                        hint ? "  hinted ms   ratio  / stream" : "");
            for (const row& x : rows) {
                const double ours = med(x.ours), theirs = med(x.against), fl = med("floor " + x.floor),
                             st = med("stream " + x.floor), hinted = med("hinted " + x.ours);
                std::printf("  %-*s %8.4f  %-26s %8.4f  %6.2f  %8.4f  %7.2f  %9.4f  %8.2f", width,
                            shown(x.ours).c_str(), ours, shown(x.against).c_str(), theirs, ours / theirs, fl,
                            ours / fl, st, ours / st);
                if (hint && hinted > 0)
                    std::printf("  %9.4f  %6.2f  %8.2f", hinted, hinted / theirs, hinted / st);
                else if (hint)
                    std::printf("  %9s", "-");
                std::printf("\n");
            }
        };
        table(first, 30);
        std::printf("\n  chromdn_convert, %zu pictures of 10 bits in their pool\n", p.word_count);
        table(second, 30);
        std::printf("\n");
    }
}

#if defined(CHROMDN_BENCH_COLD_HINT)
// Whether the library in use takes the hint: one before it refuses it as
// an unknown mode.
bool hint_taken() {
    uint8_t in[8] = {}, y[4], u[2], v[2];
    const chromdn_picture s{CHROMDN_UYVY, 2, 2, {in}, {4}}, d{CHROMDN_I420, 2, 2, {y, u, v}, {2, 1, 1}};
    return chromdn_convert(&s, &d, static_cast<int>(CHROMDN_MODE_FRAME) | CHROMDN_COLD_RESULT) == CHROMDN_OK;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    int rounds = 11;
    size_t pool = 256;
    bool fresh = false;
    int hint = 0;
    std::vector<std::pair<int, int>> sizes = {{1920, 1080}, {720, 576}, {3840, 2160}};
    std::vector<results_kind> results = {cold_results, warm_results};
    const char* usage =
        "usage: lib_bench [--rounds N] [--pool MiB] [--size WxH[,WxH...]] [--results cold,warm] [--fresh] "
        "[--level NAME] [--cold-hint]\n";
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (a == "--pool" && i + 1 < argc) {
            pool = static_cast<size_t>(std::atol(argv[++i]));
        } else if (a == "--size" && i + 1 < argc) {
            sizes.clear();
            const std::string list = argv[++i];
            for (size_t at = 0; at <= list.size();) {
                const size_t end = std::min(list.find(',', at), list.size());
                int w = 0, h = 0;
                char rest = 0;
                if (std::sscanf(list.substr(at, end - at).c_str(), "%dx%d%c", &w, &h, &rest) != 2 || w <= 0 ||
                    h <= 0) {
                    std::fprintf(stderr, "lib_bench: --size takes WxH, or several, comma-separated\n");
                    return 2;
                }
                sizes.push_back({w, h});
                at = end + 1;
            }
        } else if (a == "--results" && i + 1 < argc) {
            const std::string r = argv[++i];
            if (r == "cold")
                results = {cold_results};
            else if (r == "warm")
                results = {warm_results};
            else if (r == "cold,warm")
                results = {cold_results, warm_results};
            else if (r == "warm,cold")
                results = {warm_results, cold_results};
            else {
                std::fprintf(stderr, "lib_bench: --results takes cold, warm or cold,warm\n");
                return 2;
            }
        } else if (a == "--fresh") {
            fresh = true;
        } else if (a == "--cold-hint") {
#if defined(CHROMDN_BENCH_COLD_HINT)
            hint = CHROMDN_COLD_RESULT;
            if (!hint_taken()) {
                std::fprintf(stderr, "lib_bench: the library %s refuses the cold-result hint\n", chromdn_version());
                return 2;
            }
#else
            std::fprintf(stderr, "lib_bench: built against a chromdn.h without the cold-result hint\n");
            return 2;
#endif
        } else if (a == "--level" && i + 1 < argc) {
            const std::string name = argv[++i];
            int level = 0;
            while (level < 16 && name != chromdn::simd_name(static_cast<chromdn::simd>(level))) level++;
            if (level == 16 || chromdn::simd_cap(static_cast<chromdn::simd>(level)) != static_cast<chromdn::simd>(level)) {
                std::fprintf(stderr, "lib_bench: no level %s in this build or on this CPU\n", name.c_str());
                return 2;
            }
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    if (rounds < 1) rounds = 1;
    for (const auto& [w, h] : sizes) run_size(w, h, rounds, pool << 20, fresh, results, hint);
    return 0;
}
