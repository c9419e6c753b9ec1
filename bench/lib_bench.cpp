// SPDX-License-Identifier: BSD-2-Clause
// The library's functions beside their libyuv counterparts, one thread:
//   chromdn_uyvy_to_i420    UYVYToI420 (chroma: the average of two rows)
//   chromdn_i422_to_i420    I422ToI420 (the same)
//   chromdn_decimate_plane  ScalePlane(..., kFilterBox) to half height
// and each one's floor: its source read once and its output written once. At 1920 x 1080 and 720 x 576, both modes.
// A second table has chromdn_convert on other layouts, the same way:
//   I422_10 -> I420_10      I210ToI010 (the same averages, on words)
//   V210 -> I420_10         our I422_10 -> I420_10 (libyuv has no v210 to 4:2:0)
//   YUY2 -> I420            YUY2ToI420
//   UYVY -> NV12            UYVYToNV12
//   I422_10 -> P010         our I422_10 -> I420_10 (the same filter, chroma interleaved after)
// The 10-bit pictures have a pool of their own, of the same size, so that
// the first table's pool is what it was.
// Sources and outputs cycle through pools larger than the last-level cache
// (--pool MiB, 256 by default), as a pipeline's fresh buffers come from
// memory. Each round times one pass over the pool for every function, in
// an order that alternates from round to round; the table gives the median
// time per call and the ratio of medians to libyuv and to the floor.
// With --fresh, each call's source is first copied in from another picture
// of the pool (untimed), so that it comes from the cache, as the buffer a
// parser or a file source has just filled does in a GStreamer pipeline;
// each call is then timed on its own. --level NAME caps the kernels at a
// level (a name chromdn_kernel_level() gives: scalar, sse2, avx2, ...).
//   lib_bench [--rounds N] [--pool MiB] [--size WxH] [--fresh] [--level NAME]
#include <chromdn.h>
#include <libyuv/convert.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "simd.h"

namespace {

struct pictures {
    int w, h, cw, ch;
    size_t count;
    std::vector<std::vector<uint8_t>> packed, sy, su, sv, dy, du, dv;
    std::vector<std::vector<uint8_t>> duv;  // NV12's chroma, beside du and dv (not in the pool's size)
    // The 10-bit pool: I422_10 and v210 sources, I420_10 outputs (16-bit words).
    size_t word_count;
    std::vector<std::vector<uint8_t>> wy, wu, wv, v210, wdy, wdu, wdv;
    std::vector<std::vector<uint8_t>> wduv;  // P010's chroma, beside wdu and wdv (not in the pool's size)
};

std::vector<uint8_t> noise(size_t n, std::mt19937& rng) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i += 4) {
        const uint32_t r = rng();
        std::memcpy(v.data() + i, &r, std::min<size_t>(4, n - i));
    }
    return v;
}

// n 16-bit words of 10-bit noise, as bytes.
std::vector<uint8_t> noise10(size_t n, std::mt19937& rng) {
    std::vector<uint8_t> v(2 * n);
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

struct entry {
    std::string name;
    source_kind source;
    std::function<void(pictures&, size_t)> call;
    std::vector<double> ms;  // per call, one figure a round
};

// Copies picture j's source of this kind over picture i's.
void refresh(pictures& p, source_kind k, size_t i, size_t j) {
    const auto copy = [](std::vector<uint8_t>& to, const std::vector<uint8_t>& from) {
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

void run_size(int w, int h, int rounds, size_t pool, bool fresh) {
    pictures p = make(w, h, pool);
    const int cw = p.cw, ch = p.ch;
    std::vector<entry> e;
    for (int mode : {0, 1}) {
        const std::string m = mode ? " field" : " frame";
        e.push_back({"chromdn_uyvy_to_i420" + m, packed_source, [=](pictures& q, size_t i) {
                         check(chromdn_uyvy_to_i420(q.packed[i].data(), 4 * cw, q.dy[i].data(), w, q.du[i].data(), cw,
                                                    q.dv[i].data(), cw, w, h, mode));
                     }, {}});
        e.push_back({"chromdn_i422_to_i420" + m, planar_source, [=](pictures& q, size_t i) {
                         check(chromdn_i422_to_i420(q.sy[i].data(), w, q.su[i].data(), cw, q.sv[i].data(), cw,
                                                    q.dy[i].data(), w, q.du[i].data(), cw, q.dv[i].data(), cw, w, h,
                                                    mode));
                     }, {}});
        e.push_back({"chromdn_decimate_plane" + m, plane_source, [=](pictures& q, size_t i) {
                         check(chromdn_decimate_plane(q.su[i].data(), cw, q.du[i].data(), cw, cw, h, mode));
                     }, {}});
    }
    e.push_back({"libyuv UYVYToI420", packed_source, [=](pictures& q, size_t i) {
                     libyuv::UYVYToI420(q.packed[i].data(), 4 * cw, q.dy[i].data(), w, q.du[i].data(), cw,
                                        q.dv[i].data(), cw, w, h);
                 }, {}});
    e.push_back({"libyuv I422ToI420", planar_source, [=](pictures& q, size_t i) {
                     libyuv::I422ToI420(q.sy[i].data(), w, q.su[i].data(), cw, q.sv[i].data(), cw, q.dy[i].data(), w,
                                        q.du[i].data(), cw, q.dv[i].data(), cw, w, h);
                 }, {}});
    e.push_back({"libyuv ScalePlane box", plane_source, [=](pictures& q, size_t i) {
                     libyuv::ScalePlane(q.su[i].data(), cw, cw, h, q.du[i].data(), cw, cw, ch, libyuv::kFilterBox);
                 }, {}});
    // The floors: each function's source bytes read once and its output
    // bytes written once (the source copied into the output, the rest of it
    // read), for packed, planar and one-plane conversions.
    const auto copy = [](const uint8_t* s, size_t n_in, uint8_t* d, size_t n_out) {
        std::memcpy(d, s, std::min(n_in, n_out));
        volatile uint8_t sink = 0;
        for (size_t k = n_out; k < n_in; k += 64) sink = sink + s[k];
    };
    const size_t ysize = static_cast<size_t>(w) * h, cin = static_cast<size_t>(cw) * h,
                 cout = static_cast<size_t>(cw) * ch;
    e.push_back({"floor packed", packed_source, [=](pictures& q, size_t i) {
                     const uint8_t* s = q.packed[i].data();
                     copy(s, ysize, q.dy[i].data(), ysize);
                     copy(s + ysize, cin, q.du[i].data(), cout);
                     copy(s + ysize + cin, q.packed[i].size() - ysize - cin, q.dv[i].data(), cout);
                 }, {}});
    e.push_back({"floor planar", planar_source, [=](pictures& q, size_t i) {
                     copy(q.sy[i].data(), ysize, q.dy[i].data(), ysize);
                     copy(q.su[i].data(), cin, q.du[i].data(), cout);
                     copy(q.sv[i].data(), cin, q.dv[i].data(), cout);
                 }, {}});
    e.push_back({"floor plane", plane_source, [=](pictures& q, size_t i) { copy(q.su[i].data(), cin, q.du[i].data(), cout); }, {}});

    // The second table: chromdn_convert on other layouts, then the peers and floors.
    const auto words = [](std::vector<uint8_t>& v) { return reinterpret_cast<uint16_t*>(v.data()); };
    const auto i420_10 = [=](pictures& q, size_t i) {
        return chromdn_picture{CHROMDN_I420_10, w, h, {words(q.wdy[i]), words(q.wdu[i]), words(q.wdv[i])},
                               {2 * w, 2 * cw, 2 * cw}};
    };
    for (int mode : {0, 1}) {
        const std::string m = mode ? " field" : " frame";
        e.push_back({"chromdn i422_10 -> i420_10" + m, planar10_source, [=](pictures& q, size_t i) {
                         const chromdn_picture in{CHROMDN_I422_10, w, h,
                                                  {words(q.wy[i]), words(q.wu[i]), words(q.wv[i])},
                                                  {2 * w, 2 * cw, 2 * cw}};
                         const chromdn_picture out = i420_10(q, i);
                         check(chromdn_convert(&in, &out, mode));
                     }, {}});
        e.push_back({"chromdn v210 -> i420_10" + m, v210_source, [=](pictures& q, size_t i) {
                         const chromdn_picture in{CHROMDN_V210, w, h, {q.v210[i].data()},
                                                  {static_cast<int>(v210_stride(w))}};
                         const chromdn_picture out = i420_10(q, i);
                         check(chromdn_convert(&in, &out, mode));
                     }, {}});
        e.push_back({"chromdn i422_10 -> p010" + m, planar10_source, [=](pictures& q, size_t i) {
                         const chromdn_picture in{CHROMDN_I422_10, w, h,
                                                  {words(q.wy[i]), words(q.wu[i]), words(q.wv[i])},
                                                  {2 * w, 2 * cw, 2 * cw}};
                         const chromdn_picture out{CHROMDN_P010, w, h, {words(q.wdy[i]), words(q.wduv[i])},
                                                   {2 * w, 4 * cw}};
                         check(chromdn_convert(&in, &out, mode));
                     }, {}});
        e.push_back({"chromdn yuy2 -> i420" + m, packed_source, [=](pictures& q, size_t i) {
                         const chromdn_picture in{CHROMDN_YUY2, w, h, {q.packed[i].data()}, {4 * cw}};
                         const chromdn_picture out{CHROMDN_I420, w, h, {q.dy[i].data(), q.du[i].data(), q.dv[i].data()},
                                                   {w, cw, cw}};
                         check(chromdn_convert(&in, &out, mode));
                     }, {}});
        e.push_back({"chromdn uyvy -> nv12" + m, packed_source, [=](pictures& q, size_t i) {
                         const chromdn_picture in{CHROMDN_UYVY, w, h, {q.packed[i].data()}, {4 * cw}};
                         const chromdn_picture out{CHROMDN_NV12, w, h, {q.dy[i].data(), q.duv[i].data()}, {w, 2 * cw}};
                         check(chromdn_convert(&in, &out, mode));
                     }, {}});
    }
    e.push_back({"libyuv I210ToI010", planar10_source, [=](pictures& q, size_t i) {
                     libyuv::I210ToI010(words(q.wy[i]), w, words(q.wu[i]), cw, words(q.wv[i]), cw, words(q.wdy[i]), w,
                                        words(q.wdu[i]), cw, words(q.wdv[i]), cw, w, h);
                 }, {}});
    e.push_back({"libyuv YUY2ToI420", packed_source, [=](pictures& q, size_t i) {
                     libyuv::YUY2ToI420(q.packed[i].data(), 4 * cw, q.dy[i].data(), w, q.du[i].data(), cw,
                                        q.dv[i].data(), cw, w, h);
                 }, {}});
    e.push_back({"libyuv UYVYToNV12", packed_source, [=](pictures& q, size_t i) {
                     libyuv::UYVYToNV12(q.packed[i].data(), 4 * cw, q.dy[i].data(), w, q.duv[i].data(), 2 * cw, w, h);
                 }, {}});
    // The 10-bit floors, as the ones above: planar words, and v210 (whose
    // source is smaller than its output: the rest of the output is written).
    e.push_back({"floor planar 10", planar10_source, [=](pictures& q, size_t i) {
                     copy(q.wy[i].data(), 2 * ysize, q.wdy[i].data(), 2 * ysize);
                     copy(q.wu[i].data(), 2 * cin, q.wdu[i].data(), 2 * cout);
                     copy(q.wv[i].data(), 2 * cin, q.wdv[i].data(), 2 * cout);
                 }, {}});
    e.push_back({"floor v210", v210_source, [=](pictures& q, size_t i) {
                     const uint8_t* s = q.v210[i].data();
                     const size_t n = q.v210[i].size();
                     std::memcpy(q.wdy[i].data(), s, 2 * ysize);
                     std::memcpy(q.wdu[i].data(), s + 2 * ysize, std::min(2 * cout, n - 2 * ysize));
                     const size_t left = n - 2 * ysize - std::min(2 * cout, n - 2 * ysize);
                     std::memcpy(q.wdv[i].data(), s + n - left, left);
                     std::memset(q.wdv[i].data() + left, 0, 2 * cout - left);
                 }, {}});

    for (int r = 0; r < rounds; r++) {
        std::vector<size_t> order(e.size());
        for (size_t k = 0; k < e.size(); k++) order[k] = r % 2 ? e.size() - 1 - k : k;
        for (size_t k : order) {
            double ms = 0;
            const size_t count = count_of(p, e[k].source);
            if (fresh) {
                for (size_t i = 0; i < count; i++) {
                    refresh(p, e[k].source, i, (i + 1) % count);
                    const auto t0 = std::chrono::steady_clock::now();
                    e[k].call(p, i);
                    const auto t1 = std::chrono::steady_clock::now();
                    ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
                }
            } else {
                const auto t0 = std::chrono::steady_clock::now();
                for (size_t i = 0; i < count; i++) e[k].call(p, i);
                const auto t1 = std::chrono::steady_clock::now();
                ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
            }
            e[k].ms.push_back(ms / static_cast<double>(count));
        }
    }

    std::printf("%d x %d, %zu pictures in the pool, %d rounds, kernels %s%s\n", w, h, p.count, rounds,
                chromdn_kernel_level(), fresh ? ", sources fresh in the cache" : "");
    const auto med = [&](const std::string& name) {
        for (const entry& x : e)
            if (x.name == name) return median(x.ms);
        return 0.0;
    };
    const char* peer[3] = {"libyuv UYVYToI420", "libyuv I422ToI420", "libyuv ScalePlane box"};
    const char* floor[3] = {"floor packed", "floor planar", "floor plane"};
    std::printf("  %-30s %8s  %-15s %8s  %6s  %8s  %s\n", "function", "ms", "libyuv", "ms", "ratio", "floor ms",
                "/ floor");
    for (size_t k = 0; k < 6; k++) {
        const double ours = median(e[k].ms), theirs = med(peer[k % 3]), fl = med(floor[k % 3]);
        std::printf("  %-30s %8.4f  %-15s %8.4f  %6.2f  %8.4f  %6.2f\n", e[k].name.c_str(), ours, peer[k % 3] + 7,
                    theirs, ours / theirs, fl, ours / fl);
    }
    std::printf("\n  chromdn_convert, %zu pictures of 10 bits in their pool\n", p.word_count);
    std::printf("  %-32s %8s  %-30s %8s  %6s  %8s  %s\n", "function", "ms", "against", "ms", "ratio", "floor ms",
                "/ floor");
    for (const char* m : {" frame", " field"}) {
        const std::string planar10 = std::string("chromdn i422_10 -> i420_10") + m;
        const std::string rows[5][3] = {{planar10, "libyuv I210ToI010", "floor planar 10"},
                                        {std::string("chromdn v210 -> i420_10") + m, planar10, "floor v210"},
                                        {std::string("chromdn i422_10 -> p010") + m, planar10, "floor planar 10"},
                                        {std::string("chromdn yuy2 -> i420") + m, "libyuv YUY2ToI420", "floor packed"},
                                        {std::string("chromdn uyvy -> nv12") + m, "libyuv UYVYToNV12", "floor packed"}};
        for (const auto& r : rows) {
            const double ours = med(r[0]), theirs = med(r[1]), fl = med(r[2]);
            const std::string against = r[1].rfind("chromdn ", 0) == 0 ? r[1].substr(8) : r[1].substr(7);
            std::printf("  %-32s %8.4f  %-30s %8.4f  %6.2f  %8.4f  %6.2f\n", r[0].substr(8).c_str(), ours,
                        against.c_str(), theirs, ours / theirs, fl, ours / fl);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 11;
    size_t pool = 256;
    bool fresh = false;
    std::vector<std::pair<int, int>> sizes = {{1920, 1080}, {720, 576}};
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (a == "--pool" && i + 1 < argc) {
            pool = static_cast<size_t>(std::atol(argv[++i]));
        } else if (a == "--size" && i + 1 < argc) {
            int w = 0, h = 0;
            if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) {
                std::fprintf(stderr, "lib_bench: --size takes WxH\n");
                return 2;
            }
            sizes = {{w, h}};
        } else if (a == "--fresh") {
            fresh = true;
        } else if (a == "--level" && i + 1 < argc) {
            const std::string name = argv[++i];
            int level = 0;
            while (level < 16 && name != chromdn::simd_name(static_cast<chromdn::simd>(level))) level++;
            if (level == 16 || chromdn::simd_cap(static_cast<chromdn::simd>(level)) != static_cast<chromdn::simd>(level)) {
                std::fprintf(stderr, "lib_bench: no level %s in this build or on this CPU\n", name.c_str());
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: lib_bench [--rounds N] [--pool MiB] [--size WxH] [--fresh] [--level NAME]\n");
            return 2;
        }
    }
    if (rounds < 1) rounds = 1;
    for (const auto& [w, h] : sizes) run_size(w, h, rounds, pool << 20, fresh);
    return 0;
}
