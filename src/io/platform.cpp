// SPDX-License-Identifier: BSD-2-Clause
#include "platform.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace chromdn {

#if !defined(CHROMDN_PORTABLE_IO) && defined(__linux__)
// The Linux bodies below test this macro, and each has a plain fallback beside it, so a build
// without the macro still links and behaves the same to callers.
#define CHROMDN_LINUX_IO 1
#endif

namespace platform {

namespace {
// All false until ensure_std_fds has run, so std_fd_was_closed answers false before that.
bool closed_at_start[3];
}

bool ensure_std_fds() {
    // Going upwards matters: everything below fd is open by now, so open() returns fd itself. With
    // 0 and 2 closed, the first pass fills 0, the second skips 1 and the third fills 2.
    for (int fd = 0; fd <= 2; fd++) {
        // Only EBADF means closed; a descriptor whose query fails in another way is left alone.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        closed_at_start[fd] = true;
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

bool std_fd_was_closed(int fd) { return fd >= 0 && fd <= 2 && closed_at_start[fd]; }

int std_fd_named(const char* path) {
    static const char* const names[3] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
    for (int fd = 0; fd <= 2; fd++) {
        // The rest of the path must equal this one-digit string, so "/dev/fd/1" gives 1 while
        // "/dev/fd/01" and "/dev/fd/12" match nothing.
        const char digit[2] = {static_cast<char>('0' + fd), 0};
        if (std::strcmp(path, names[fd]) == 0 || (std::strncmp(path, "/dev/fd/", 8) == 0 && !std::strcmp(path + 8, digit)) ||
            (std::strncmp(path, "/proc/self/fd/", 14) == 0 && !std::strcmp(path + 14, digit)))
            return fd;
    }
    return -1;
}

namespace {
bool same_stream_object(const struct stat& a, const struct stat& b) {
    // Device nodes are left out: two descriptors on one terminal or on /dev/null share an inode
    // without one reading what the other writes.
    const bool stream = S_ISREG(a.st_mode) || S_ISFIFO(a.st_mode) || S_ISSOCK(a.st_mode);
    // Inode numbers are unique only within one device, so both must agree.
    return stream && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
}  // namespace

bool same_stream(int a, int b) {
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && same_stream_object(sa, sb);
}

bool names_stream(const char* path, int fd) {
    struct stat sp, sf;
    // stat follows symbolic links, so a link to the open file matches too; a path that does not
    // exist gives false.
    return stat(path, &sp) == 0 && fstat(fd, &sf) == 0 && same_stream_object(sp, sf);
}

size_t write_all(int fd, const uint8_t* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = write(fd, data + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        // A return of 0 also ends the loop, which would otherwise spin. The bytes that did go out
        // are still counted, and output_sink relies on that count to know where the file stands.
        if (r <= 0) break;
        done += static_cast<size_t>(r);
    }
    return done;
}

long read_some(int fd, uint8_t* data, size_t n) {
    for (;;) {
        const ssize_t r = read(fd, data, n);
        if (r >= 0 || errno != EINTR) return static_cast<long>(r);
    }
}

bool read_all_at(int fd, uint8_t* data, size_t n, uint64_t at) {
    for (size_t done = 0; done < n;) {
        const ssize_t r = pread(fd, data + done, n - done, static_cast<off_t>(at + done));
        if (r < 0 && errno == EINTR) continue;
        // Zero is the end of the file. What was read before it stays in data, so the buffer is
        // partly overwritten when this returns false.
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

file_kind kind_of(int fd) {
    struct stat st;
    // A descriptor that cannot be examined counts as one that cannot be cut back, so output_sink
    // gathers whole frames for it.
    if (fstat(fd, &st) != 0) return file_kind::other;
    if (S_ISREG(st.st_mode)) return file_kind::regular;
    if (S_ISFIFO(st.st_mode)) return file_kind::pipe;
    return file_kind::other;
}

// Each file system gets the writes that measured fastest on it with the
// input mapped (bench/io_bench.py; the figures, with their version, CPU and
// date, are in doc/performance.md): gathered 1 MiB writes where they gained,
// a reserve only where it did not cost. Without a reserve a full disk still
// leaves whole frames (the file is cut back); it only shows at the write
// instead of before it. Any other file system is written as ext4 is.
file_tuning tuning_for(int fd) {
    constexpr size_t mib = size_t{1} << 20;
    constexpr file_tuning usual{true, mib};
#if defined(CHROMDN_LINUX_IO)
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0) return usual;
    // 0x9123683E has bit 31 set, so a signed 32-bit f_type would hold it as a negative number; the
    // unsigned cast lets the case match.
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x58465342:  // xfs
    case 0x01021994:  // tmpfs
        return {false, mib};
    case 0x9123683E:  // btrfs
        // With a batch of 0, output_sink::commit never finds fill below it and writes at once, and
        // put hands the caller's bytes straight to write_all.
        return {false, 0};
    default:          // ext2, ext3, ext4 (0xEF53) and the rest
        return usual;
    }
#else
    (void)fd;
    return usual;
#endif
}

bool reserve(int fd, uint64_t offset, uint64_t len) {
#if defined(CHROMDN_LINUX_IO) && defined(FALLOC_FL_KEEP_SIZE)
    if (len == 0) return true;
    int r;
    do {
        r = fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(len));
    } while (r != 0 && errno == EINTR);
    // These three mean no space, quota or permitted file size is left. Any other error, such as
    // EOPNOTSUPP, only says that nothing could be reserved, and the writes go ahead.
    return r == 0 || (errno != ENOSPC && errno != EDQUOT && errno != EFBIG);
#else
    (void)fd, (void)offset, (void)len;
    return true;
#endif
}

void grow_pipe(int fd, size_t want) {
#if defined(CHROMDN_LINUX_IO) && defined(F_SETPIPE_SZ) && defined(F_GETPIPE_SZ)
    const int now = fcntl(fd, F_GETPIPE_SZ);
    // F_SETPIPE_SZ can also shrink a pipe, so one that is already large enough is left as it is.
    if (now > 0 && static_cast<size_t>(now) >= want) return;
    fcntl(fd, F_SETPIPE_SZ, static_cast<int>(want));
#else
    (void)fd, (void)want;
#endif
}

const uint8_t* map_input(int fd, size_t len, bool populate) {
#if defined(CHROMDN_LINUX_IO)
    if (len == 0) return nullptr;
    // The mapping outlives fd, and is released by unmap_input with the same len.
    void* p = mmap(nullptr, len, PROT_READ, MAP_PRIVATE | (populate ? MAP_POPULATE : 0), fd, 0);
    if (p == MAP_FAILED) return nullptr;
    if (!populate) posix_madvise(p, len, POSIX_MADV_SEQUENTIAL);  // populated, it is all read in already
    return static_cast<const uint8_t*>(p);
#else
    (void)fd, (void)len, (void)populate;
    return nullptr;
#endif
}

bool can_map_input() {
#if defined(CHROMDN_LINUX_IO)
    return true;
#else
    return false;
#endif
}

int cpus_available() {
#if defined(CHROMDN_LINUX_IO)
    cpu_set_t set;
    // The call fails where the kernel's CPU mask is larger than cpu_set_t; the count of online
    // CPUs then serves instead.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

signals_held::signals_held() {
    sigset_t all;
    sigfillset(&all);
    // The old mask is saved and later put back whole, so signals the caller had already blocked
    // stay blocked, and guards of this kind can nest.
    pthread_sigmask(SIG_SETMASK, &all, &before);
}

signals_held::~signals_held() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }

void unmap_input(const uint8_t* data, size_t len) {
    if (data) munmap(const_cast<uint8_t*>(data), len);
}

void will_need(int fd, uint64_t len) {
#if defined(CHROMDN_LINUX_IO) && defined(POSIX_FADV_WILLNEED)
    posix_fadvise(fd, 0, static_cast<off_t>(len), POSIX_FADV_WILLNEED);
#else
    (void)fd, (void)len;
#endif
}

bool will_need_file(const char* path, uint64_t len) {
#if defined(CHROMDN_LINUX_IO) && defined(POSIX_FADV_WILLNEED)
    struct stat st;
    // Checked before opening, because opening is what could disturb a FIFO or a device. The path
    // may change between the two calls, so O_NONBLOCK and O_NOCTTY keep the open harmless then,
    // and fstat checks what was really opened.
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular) will_need(fd, len);
    close(fd);
    return regular;
#else
    (void)path, (void)len;
    return false;
#endif
}

namespace {
// One buffer for the whole process, so one range can be watched at a time, and the function that
// called sigsetjmp must not have returned while it is.
sigjmp_buf bus_return;
std::atomic<uintptr_t> watched_begin{0}, watched_end{0};
bool bus_handler_set;

extern "C" void on_bus(int sig, siginfo_t* info, void*) {
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    if (at >= watched_begin.load() && at < watched_end.load()) siglongjmp(bus_return, 1);
    std::signal(sig, SIG_DFL);  // not a watched mapping: what would have happened without this handler
    // SA_NODEFER leaves SIGBUS unblocked here, so this takes the default action at once.
    raise(sig);
}
}  // namespace

sigjmp_buf& bus_jump() { return bus_return; }

void watch_mapping(const uint8_t* data, size_t len) {
    if (!bus_handler_set) {
        struct sigaction act = {};
        act.sa_sigaction = on_bus;
        // Not blocked while handled: the jump out of the handler then
        // leaves the mask as it was, with no call to restore it.
        act.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&act.sa_mask);
        bus_handler_set = sigaction(SIGBUS, &act, nullptr) == 0;
    }
    // Emptying the range first keeps on_bus from seeing a new start with an old end: going from
    // 100..200 to 50..60, storing the start first would briefly watch 50..200.
    watched_end.store(0);
    watched_begin.store(reinterpret_cast<uintptr_t>(data));
    watched_end.store(reinterpret_cast<uintptr_t>(data) + len);
}

void unwatch_mapping() {
    watched_begin.store(0);
    watched_end.store(0);
}

#if defined(CHROMDN_LINUX_IO) && defined(F_SETLEASE)
namespace {
// A lease's break needs no action of its own: the frame goes on, and the
// lease is let go once it is read.
extern "C" void on_lease_break(int) {}

// Whether a lease's break can come without ending the process: SIGIO
// caught, or ignored as the process started.
bool lease_break_handled() {
    static const bool handled = [] {
        struct sigaction before;
        if (sigaction(SIGIO, nullptr, &before) != 0) return false;
        if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) return true;
        struct sigaction act = {};
        act.sa_handler = on_lease_break;
        act.sa_flags = SA_RESTART;  // a read or write it interrupts goes on
        sigemptyset(&act.sa_mask);
        return sigaction(SIGIO, &act, nullptr) == 0;
    }();
    return handled;
}
}  // namespace
#endif

bool hold_read_lease(int fd) {
#if defined(CHROMDN_LINUX_IO) && defined(F_SETLEASE)
    if (!lease_break_handled()) return false;
    long waited_us = 0;
    for (long pause_us = 50;; pause_us = pause_us < 6400 ? 2 * pause_us : 10000) {
        if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) return true;
        // EAGAIN: a process has the file open for writing now.
        if (errno != EAGAIN || waited_us >= long{lease_wait_ms} * 1000) return false;
        struct timespec pause = {0, pause_us * 1000};
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
        waited_us += pause_us;
    }
#else
    (void)fd;
    return false;
#endif
}

void let_go_lease(int fd) {
#if defined(CHROMDN_LINUX_IO) && defined(F_SETLEASE)
    fcntl(fd, F_SETLEASE, F_UNLCK);
#else
    (void)fd;
#endif
}

uint64_t write_position(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    // A file opened to append may report offset 0 although its writes land at the end, hence
    // SEEK_END. A failed lseek gives 0.
    const off_t at = lseek(fd, 0, flags >= 0 && (flags & O_APPEND) ? SEEK_END : SEEK_CUR);
    return at > 0 ? static_cast<uint64_t>(at) : 0;
}

bool cut(int fd, uint64_t len) {
    int r;
    do {
        // ftruncate leaves the file offset where it was, which is why output_sink::restart_frame
        // seeks afterwards; otherwise the next write could leave a gap of zeros. on_signal calls
        // this too, so it must stay async-signal-safe.
        r = ftruncate(fd, static_cast<off_t>(len));
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

bool seek(int fd, uint64_t at) { return lseek(fd, static_cast<off_t>(at), SEEK_SET) == static_cast<off_t>(at); }

namespace {

static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler reads these atomics and must not take a lock");
std::atomic<int> guarded_fd{-1};  // a regular file to cut back, or -1
// A length of the whole file, not of the stream: with base 100 and three durable frames of 50
// bytes, it is 250.
std::atomic<uint64_t> kept_len{0};
std::atomic<bool> writing_frame{false};  // a stream's frame is going out
std::atomic<int> waiting_signal{0};      // the signal that came meanwhile

// previous and installed are indexed in this order, and the loops over them count to 3; a signal
// added here needs all of those enlarged.
constexpr int guarded_signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[3], previous_xfsz;
bool installed[3], xfsz_set;

// Ends the process by `sig`, with its default action. Async-signal-safe:
// signal, sigprocmask and raise only.
void end_by(int sig) {
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    // A signal is blocked while its own handler runs, so without this the raise would stay pending
    // until the handler returned.
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

// Only async-signal-safe calls: ftruncate (in cut), atomics that take no
// lock, and end_by's.
extern "C" void on_signal(int sig) {
    const int fd = guarded_fd.load();
    if (fd >= 0) {
        const int saved = errno;
        cut(fd, kept_len.load());
        errno = saved;
    } else if (writing_frame.load()) {
        int none = 0;
        // Only the first signal finds 0 and is stored. If SIGINT is waiting and SIGTERM comes, the
        // exchange fails and SIGTERM ends the process below.
        if (waiting_signal.compare_exchange_strong(none, sig)) return;  // the first: the frame goes out first
    }
    end_by(sig);
}

}  // namespace

signal_guard::signal_guard(int fd, bool file) {
    // The state is set before any handler is installed, so on_signal cannot act on values left by
    // an earlier guard.
    kept_len.store(0);
    guarded_fd.store(file ? fd : -1);
    writing_frame.store(false);
    waiting_signal.store(0);
    struct sigaction act = {};
    act.sa_handler = on_signal;
    act.sa_flags = SA_RESTART;  // a deferred signal does not cut a write short
    sigemptyset(&act.sa_mask);
    // With all three blocked during the handler, one guarded signal cannot interrupt the handling
    // of another in the same thread.
    for (int s : guarded_signals) sigaddset(&act.sa_mask, s);
    for (int i = 0; i < 3; i++) {
        installed[i] = false;
        // An ignored signal, such as SIGHUP under nohup, keeps installed false, so the destructor
        // leaves it alone as well.
        if (sigaction(guarded_signals[i], nullptr, &previous[i]) != 0 || previous[i].sa_handler == SIG_IGN) continue;
        installed[i] = sigaction(guarded_signals[i], &act, nullptr) == 0;
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    xfsz_set = file && sigaction(SIGXFSZ, &ignore, &previous_xfsz) == 0;
}

signal_guard::~signal_guard() {
    // Handlers go back before guarded_fd is cleared, so a signal in between still cuts the file.
    // output_sink::close_fd destroys the guard before closing, so the handler never cuts a
    // descriptor number that has been reused.
    for (int i = 0; i < 3; i++)
        if (installed[i]) sigaction(guarded_signals[i], &previous[i], nullptr);
    if (xfsz_set) sigaction(SIGXFSZ, &previous_xfsz, nullptr);
    guarded_fd.store(-1);
    writing_frame.store(false);
}

// Call it only once those bytes are in the file, since on_signal may cut to this length at any
// moment.
void signal_guard::keep(uint64_t len) { kept_len.store(len); }

void signal_guard::frame_write_begins() { writing_frame.store(true); }

void signal_guard::frame_write_ends() {
    // The flag is cleared before the waiting signal is taken: one that arrives between the two
    // ends the process directly. In the other order it could be stored after the check and wait
    // for the next frame.
    writing_frame.store(false);
    if (const int sig = waiting_signal.exchange(0)) end_by(sig);
}

}  // namespace platform

}  // namespace chromdn
