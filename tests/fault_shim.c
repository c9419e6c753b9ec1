// SPDX-License-Identifier: BSD-2-Clause
/*
 * A fault-injecting library for the end-to-end tests, loaded into the
 * program with LD_PRELOAD. It acts on the file whose path ends with
 * $SHIM_FILE:
 *   SHIM_OPEN_ERRNO=e   opening it fails with errno e
 *   SHIM_READ_FAIL=n    the n-th read() of it (from 1) fails with EIO; it
 *                       cannot be mapped then, as on a file system that
 *                       refuses, so that it is read
 *   SHIM_CHANGE_ON_READ=n  right after the n-th read() of it (from 1), its
 *                       first byte is changed in place, as by another
 *                       process while the frame is read; it cannot be
 *                       mapped then, so that it is read
 *   SHIM_SHRINK_ON_MAP=1  it is cut to half its size right after it is
 *                       mapped, as by another process
 *                       (both open it for writing with O_NONBLOCK: where
 *                       the program holds a read lease on it, the open
 *                       fails, breaking the lease, and the file stays as
 *                       it was, where a writer of another process would
 *                       wait in open() until the lease is let go)
 *   SHIM_SHRINK_BY=b    with SHIM_SHRINK_ON_MAP, it loses its last b bytes
 *                       instead
 *   SHIM_SPACE=b        it holds b bytes at most, as on a disk that is then
 *                       full: write() is cut short there, then fails with
 *                       ENOSPC, and fallocate() past b fails with ENOSPC
 * and, for every file, SHIM_REFUSE=1 makes fallocate(), posix_fadvise()
 * and fcntl(F_SETPIPE_SZ) fail as where the system lacks them, and
 * SHIM_NO_LEASE=1 makes fcntl(F_SETLEASE) fail with EINVAL, as on a file
 * system without leases; and SHIM_LEASE_BUSY=n makes the first n read
 * leases asked for on the file of SHIM_FILE fail with EAGAIN, as while
 * another process has it open for writing.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#define MAX_FD 4096
static unsigned char watched[MAX_FD];
static long reads;
static long long stored;

#define REAL(name)                                  \
    static __typeof__(name)* real_##name;           \
    if (!real_##name) real_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

static long setting(const char* name) {
    const char* v = getenv(name);
    return v ? atol(v) : 0;
}

static int is_watched_path(const char* path) {
    const char* w = getenv("SHIM_FILE");
    if (!w || !path) return 0;
    const size_t lp = strlen(path), lw = strlen(w);
    return lp >= lw && strcmp(path + lp - lw, w) == 0;
}

static int is_watched_fd(int fd) { return fd >= 0 && fd < MAX_FD && watched[fd]; }

/* 1 when opening path must fail (errno set). */
static int refuse_open(const char* path) {
    const long e = setting("SHIM_OPEN_ERRNO");
    if (e && is_watched_path(path)) {
        errno = (int)e;
        return 1;
    }
    return 0;
}

static char watched_path[4096];

static int opened(const char* path, int fd) {
    if (fd >= 0 && fd < MAX_FD) watched[fd] = (unsigned char)is_watched_path(path);
    if (fd >= 0 && fd < MAX_FD && watched[fd]) {
        strncpy(watched_path, path, sizeof watched_path - 1);
    }
    return fd;
}

static mode_t mode_arg(int flags, va_list ap) { return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0; }

/* open, open64 and openat: the mode argument is there only with O_CREAT or
   O_TMPFILE. */
#define OPEN_WRAPPER(name, params, args)               \
    int name params {                                  \
        va_list ap;                                    \
        va_start(ap, flags);                           \
        const mode_t mode = mode_arg(flags, ap);       \
        va_end(ap);                                    \
        if (refuse_open(path)) return -1;              \
        REAL(name);                                    \
        return opened(path, real_##name args);         \
    }

OPEN_WRAPPER(open, (const char* path, int flags, ...), (path, flags, mode))
OPEN_WRAPPER(open64, (const char* path, int flags, ...), (path, flags, mode))
OPEN_WRAPPER(openat, (int dir, const char* path, int flags, ...), (dir, path, flags, mode))

int close(int fd) {
    if (fd >= 0 && fd < MAX_FD) watched[fd] = 0;
    REAL(close);
    return real_close(fd);
}

ssize_t read(int fd, void* buf, size_t n) {
    REAL(read);
    if (is_watched_fd(fd) && setting("SHIM_READ_FAIL") && ++reads == setting("SHIM_READ_FAIL")) {
        errno = EIO;
        return -1;
    }
    const ssize_t r = real_read(fd, buf, n);
    if (is_watched_fd(fd) && setting("SHIM_CHANGE_ON_READ") && ++reads == setting("SHIM_CHANGE_ON_READ")) {
        REAL(open);
        REAL(pread);
        REAL(pwrite);
        const int other = real_open(watched_path, O_RDWR | O_NONBLOCK);
        unsigned char first;
        if (other >= 0 && real_pread(other, &first, 1, 0) == 1) {
            first = (unsigned char)~first;
            real_pwrite(other, &first, 1, 0);
        }
        if (other >= 0) close(other);
    }
    return r;
}

ssize_t write(int fd, const void* buf, size_t n) {
    REAL(write);
    const char* space = getenv("SHIM_SPACE");
    if (is_watched_fd(fd) && space) {
        const long long room = atoll(space) - stored;
        if (room <= 0) {
            errno = ENOSPC;
            return -1;
        }
        if ((long long)n > room) n = (size_t)room;
    }
    const ssize_t r = real_write(fd, buf, n);
    if (r > 0 && is_watched_fd(fd)) stored += r;
    return r;
}

static int reserve_refused(int fd, off_t offset, off_t len) {
    const char* space = getenv("SHIM_SPACE");
    if (setting("SHIM_REFUSE")) {
        errno = EOPNOTSUPP;
        return 1;
    }
    if (is_watched_fd(fd) && space && offset + len > atoll(space)) {
        errno = ENOSPC;
        return 1;
    }
    return 0;
}

int fallocate(int fd, int mode, off_t offset, off_t len) {
    if (reserve_refused(fd, offset, len)) return -1;
    REAL(fallocate);
    return real_fallocate(fd, mode, offset, len);
}

int fallocate64(int fd, int mode, off64_t offset, off64_t len) {
    if (reserve_refused(fd, offset, len)) return -1;
    REAL(fallocate64);
    return real_fallocate64(fd, mode, offset, len);
}

void* mmap(void* addr, size_t len, int prot, int flags, int fd, off_t offset) {
    REAL(mmap);
    if (is_watched_fd(fd) && (setting("SHIM_READ_FAIL") || setting("SHIM_CHANGE_ON_READ"))) {
        errno = ENODEV;
        return MAP_FAILED;
    }
    void* p = real_mmap(addr, len, prot, flags, fd, offset);
    if (p != MAP_FAILED && is_watched_fd(fd) && setting("SHIM_SHRINK_ON_MAP")) {
        const long by = setting("SHIM_SHRINK_BY");
        REAL(open);
        REAL(ftruncate);
        const int other = real_open(watched_path, O_WRONLY | O_NONBLOCK);
        if (other >= 0) real_ftruncate(other, by > 0 && (size_t)by < len ? (off_t)(len - (size_t)by) : (off_t)(len / 2));
        if (other >= 0) close(other);
    }
    return p;
}

int posix_fadvise(int fd, off_t offset, off_t len, int advice) {
    if (setting("SHIM_REFUSE")) return ENOSYS;
    REAL(posix_fadvise);
    return real_posix_fadvise(fd, offset, len, advice);
}

int posix_fadvise64(int fd, off64_t offset, off64_t len, int advice) {
    if (setting("SHIM_REFUSE")) return ENOSYS;
    REAL(posix_fadvise64);
    return real_posix_fadvise64(fd, offset, len, advice);
}

/* fcntl's third argument, when there is one, is an int or a pointer; it is
   passed on as a long, as the C library's own wrappers do. */
static long busy_leases;

static int refuse_fcntl(int fd, int cmd, long arg) {
    if (setting("SHIM_REFUSE") && cmd == F_SETPIPE_SZ) {
        errno = EPERM;
        return 1;
    }
    if (setting("SHIM_NO_LEASE") && cmd == F_SETLEASE) {
        errno = EINVAL;
        return 1;
    }
    if (cmd == F_SETLEASE && arg == F_RDLCK && is_watched_fd(fd) && busy_leases < setting("SHIM_LEASE_BUSY")) {
        busy_leases++;
        errno = EAGAIN;
        return 1;
    }
    return 0;
}

int fcntl(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    const long arg = va_arg(ap, long);
    va_end(ap);
    if (refuse_fcntl(fd, cmd, arg)) return -1;
    REAL(fcntl);
    return real_fcntl(fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    const long arg = va_arg(ap, long);
    va_end(ap);
    if (refuse_fcntl(fd, cmd, arg)) return -1;
    REAL(fcntl64);
    return real_fcntl64(fd, cmd, arg);
}
