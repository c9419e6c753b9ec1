// SPDX-License-Identifier: BSD-2-Clause
#include "platform.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace chromdn {

#if !defined(CHROMDN_PORTABLE_IO) && defined(__linux__)
#define CHROMDN_LINUX_IO 1
#endif

namespace platform {

bool ensure_std_fds() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = open("/dev/null", O_RDWR);  // takes the lowest free descriptor: this one
        if (null < 0) return false;
        if (null != fd) {
            const bool moved = dup2(null, fd) == fd;
            close(null);
            if (!moved) return false;
        }
    }
    return true;
}

size_t write_all(int fd, const uint8_t* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = write(fd, data + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<size_t>(r);
    }
    return done;
}

file_kind kind_of(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return file_kind::other;
    if (S_ISREG(st.st_mode)) return file_kind::regular;
    if (S_ISFIFO(st.st_mode)) return file_kind::pipe;
    return file_kind::other;
}

bool reserve(int fd, uint64_t offset, uint64_t len) {
#if defined(CHROMDN_LINUX_IO) && defined(FALLOC_FL_KEEP_SIZE)
    if (len == 0) return true;
    int r;
    do {
        r = fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(len));
    } while (r != 0 && errno == EINTR);
    return r == 0 || (errno != ENOSPC && errno != EDQUOT && errno != EFBIG);
#else
    (void)fd, (void)offset, (void)len;
    return true;
#endif
}

void grow_pipe(int fd, size_t want) {
#if defined(CHROMDN_LINUX_IO) && defined(F_SETPIPE_SZ) && defined(F_GETPIPE_SZ)
    const int now = fcntl(fd, F_GETPIPE_SZ);
    if (now > 0 && static_cast<size_t>(now) >= want) return;
    fcntl(fd, F_SETPIPE_SZ, static_cast<int>(want));
#else
    (void)fd, (void)want;
#endif
}

void prefetch(const char* name, uint64_t len) {
#if defined(CHROMDN_LINUX_IO) && defined(POSIX_FADV_WILLNEED)
    // Only a regular file is opened: opening a FIFO would disturb its writer.
    struct stat st;
    if (stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return;
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    posix_fadvise(fd, 0, static_cast<off_t>(len), POSIX_FADV_WILLNEED);
    close(fd);
#else
    (void)name, (void)len;
#endif
}

bool cut(int fd, uint64_t len) {
    int r;
    do {
        r = ftruncate(fd, static_cast<off_t>(len));
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

namespace {

static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler reads these atomics and must not take a lock");
std::atomic<int> guarded_fd{-1};
std::atomic<uint64_t> kept_len{0};

constexpr int guarded_signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[3];
bool installed[3];

// Only async-signal-safe calls: ftruncate (in cut), signal, sigprocmask,
// raise.
extern "C" void on_signal(int sig) {
    const int fd = guarded_fd.load();
    if (fd >= 0) {
        const int saved = errno;
        cut(fd, kept_len.load());
        errno = saved;
    }
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

}  // namespace

signal_guard::signal_guard(int fd) {
    kept_len.store(0);
    guarded_fd.store(fd);
    struct sigaction act = {};
    act.sa_handler = on_signal;
    sigemptyset(&act.sa_mask);
    for (int s : guarded_signals) sigaddset(&act.sa_mask, s);
    for (int i = 0; i < 3; i++) {
        installed[i] = false;
        if (sigaction(guarded_signals[i], nullptr, &previous[i]) != 0 || previous[i].sa_handler == SIG_IGN) continue;
        installed[i] = sigaction(guarded_signals[i], &act, nullptr) == 0;
    }
}

signal_guard::~signal_guard() {
    for (int i = 0; i < 3; i++)
        if (installed[i]) sigaction(guarded_signals[i], &previous[i], nullptr);
    guarded_fd.store(-1);
}

void signal_guard::keep(uint64_t len) { kept_len.store(len); }

}  // namespace platform

}  // namespace chromdn
