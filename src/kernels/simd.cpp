// SPDX-License-Identifier: BSD-2-Clause
#include "simd.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#if defined(CHROMDN_SIMD_X86)
#include <cpuid.h>
#endif

namespace chromdn {

namespace {

#if defined(CHROMDN_SIMD_X86)
// AVX-VNNI: CPUID leaf 7, subleaf 1, EAX bit 4. Asked directly: clang 14
// has no name for it, and GCC 12's __builtin_cpu_supports("avxvnni")
// answers no on CPUs that have it (AMD's Zen 5 among them). The YMM state
// it uses is the one AVX2 needs, which avx2's check has confirmed.
bool avx_vnni() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid_count(7, 1, &a, &b, &c, &d) && (a >> 4 & 1);
}
#endif

bool available(simd s) {
    switch (s) {
    case simd::scalar: return true;
#if defined(CHROMDN_SIMD_X86)
    case simd::sse2: return true;  // part of every x86-64 CPU
    case simd::avx2: __builtin_cpu_init(); return __builtin_cpu_supports("avx2");
    case simd::avxvnni: return available(simd::avx2) && avx_vnni();
    case simd::avx512:
        __builtin_cpu_init();  // the 512-bit kernels use F and BW, and VL for their 256-bit steps
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl");
    case simd::avx512vnni: return available(simd::avx512) && __builtin_cpu_supports("avx512vnni");
#endif
#if defined(CHROMDN_SIMD_NEON)
    case simd::neon: return true;
#endif
    default: return false;
    }
}

simd highest_up_to(simd max) {
    for (int s = static_cast<int>(max); s > 0; s--)
        if (available(static_cast<simd>(s))) return static_cast<simd>(s);
    return simd::scalar;
}

// -1 until first asked. Two threads that race to fill one in compute the
// same value, so plain atomics suffice (no lock, no guard variable).
std::atomic<int> best_level{-1}, active_level{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// A cache's size from sysfs: /sys/devices/system/cpu/cpu0/cache/indexN
// holds a level, a type (Data, Instruction, Unified) and a size ("512K").
// Linux gives there the cache a core sees, where glibc's
// sysconf(_SC_LEVEL3_CACHE_SIZE) can give the sum of the socket's, several
// times more (doc/performance.md, "Version 1.2.0").
size_t sysfs_cache(int level) {
#if defined(__linux__)
    for (int index = 0; index < 16; index++) {
        char path[96], text[32];
        auto read = [&](const char* name) {
            std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu0/cache/index%d/%s", index, name);
            std::FILE* f = std::fopen(path, "r");
            if (!f) return false;
            const bool got = std::fgets(text, sizeof text, f) != nullptr;
            std::fclose(f);
            return got;
        };
        if (!read("level")) return 0;
        if (std::atoi(text) != level || !read("type") || std::strncmp(text, "Instruction", 11) == 0) continue;
        if (!read("size")) return 0;
        char* unit = nullptr;
        const unsigned long n = std::strtoul(text, &unit, 10);
        const size_t scale = *unit == 'K' ? 1024 : *unit == 'M' ? 1024 * 1024 : 1;
        return static_cast<size_t>(n) * scale;
    }
#endif
    (void)level;
    return 0;
}

size_t sysconf_cache(int level) {
#if defined(_SC_LEVEL2_CACHE_SIZE) && defined(_SC_LEVEL3_CACHE_SIZE)
    const long n = sysconf(level == 2 ? _SC_LEVEL2_CACHE_SIZE : _SC_LEVEL3_CACHE_SIZE);
    return n > 0 ? static_cast<size_t>(n) : 0;
#else
    (void)level;
    return 0;
#endif
}

size_t cache_of_level(int level) {
    const size_t n = sysfs_cache(level);
    return n ? n : sysconf_cache(level);
}

// 0 until first asked; as the levels, two threads that race read the same.
std::atomic<size_t> l2_bytes{0}, last_bytes{0};

}  // namespace

cache_sizes cache_sizes_of_cpu() {
    size_t l2 = l2_bytes.load(std::memory_order_relaxed), last = last_bytes.load(std::memory_order_relaxed);
    if (l2 == 0 || last == 0) {
        l2 = cache_of_level(2);
        last = cache_of_level(3);
        if (l2 == 0) l2 = 256 * 1024;
        if (last == 0) last = 8 * 1024 * 1024;
        l2_bytes.store(l2, std::memory_order_relaxed);
        last_bytes.store(last, std::memory_order_relaxed);
    }
    return {l2, last};
}

simd simd_best() {
    int best = best_level.load(std::memory_order_relaxed);
    if (best < 0) {
        best = static_cast<int>(highest_up_to(simd_highest));
        best_level.store(best, std::memory_order_relaxed);
    }
    return static_cast<simd>(best);
}

// The level in use until capped: the best, or the highest up to the one
// that CHROMDN_KERNELS names (as chromdn_kernel_level() names it), so that
// a program on the library (a GStreamer pipeline, say) can be run on a
// lower level; a name of no level is ignored.
simd default_level() {
    const char* name = std::getenv("CHROMDN_KERNELS");
    if (name)
        for (int s = 0; s <= static_cast<int>(simd_highest); s++)
            if (std::strcmp(name, simd_name(static_cast<simd>(s))) == 0) return highest_up_to(static_cast<simd>(s));
    return simd_best();
}

simd simd_active() {
    int level = active_level.load(std::memory_order_relaxed);
    if (level < 0) {
        level = static_cast<int>(default_level());
        int unset = -1;  // a cap set meanwhile stands
        active_level.compare_exchange_strong(unset, level, std::memory_order_relaxed);
        level = active_level.load(std::memory_order_relaxed);
    }
    return static_cast<simd>(level);
}

simd simd_cap(simd max) {
    const simd level = highest_up_to(max);
    active_level.store(static_cast<int>(level), std::memory_order_relaxed);
    return level;
}

const char* simd_name(simd s) {
    switch (s) {
    case simd::scalar: return "scalar";
    case simd::sse2: return "sse2";
    case simd::avx2: return "avx2";
    case simd::neon: return "neon";
    case simd::avxvnni: return "avxvnni";
    case simd::avx512: return "avx512";
    case simd::avx512vnni: return "avx512vnni";
    }
    return "?";
}

}  // namespace chromdn
