// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The front ends' system calls: the plain POSIX read and write loops, and
// every call beyond plain POSIX file I/O (mapping the input among them),
// each with a fallback that keeps the program working where the call is
// missing (a build with CHROMDN_PORTABLE_IO, or a system that refuses it at
// run time).

#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <cstdint>

namespace chromdn {

namespace platform {

// Puts /dev/null on any of descriptors 0, 1 and 2 that is closed, so that
// files opened later never land on them, and remembers which were closed.
// False if that fails.
bool ensure_std_fds();

// True when standard descriptor fd (0, 1 or 2) was closed when the process
// started (found by ensure_std_fds): what it holds now is a placeholder.
bool std_fd_was_closed(int fd);

// The standard descriptor (0, 1 or 2) that `path` names as the process's
// own: /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N;
// -1 for any other path.
int std_fd_named(const char* path);

// True when descriptors a and b lead to the same regular file, pipe or
// socket (not merely the same terminal or device).
bool same_stream(int a, int b);

// True when `path` names the regular file, pipe or socket open as fd.
bool names_stream(const char* path, int fd);

// Writes n bytes to fd, going on after short writes and interruptions;
// returns how many were written (n unless a write failed).
size_t write_all(int fd, const uint8_t* data, size_t n);

// Reads up to n bytes from fd, going on after interruptions; returns how
// many were read (0 at the end), or -1 when the read failed.
long read_some(int fd, uint8_t* data, size_t n);

// Reads n bytes from offset `at` of the file open as fd, going on after
// short reads and interruptions, without moving its offset; true when all
// n were read (false at its end or on a failure).
bool read_all_at(int fd, uint8_t* data, size_t n, uint64_t at);

enum class file_kind { regular, pipe, other };
file_kind kind_of(int fd);

// How the output is written into a regular file, by its file system:
// whether each frame's range is reserved first (reserve below), and the
// bytes gathered into one write (0: each piece written as it comes).
struct file_tuning {
    bool reserve = true;
    size_t batch = 0;
};
file_tuning tuning_for(int fd);

// Reserves bytes [offset, offset + len) of a regular file without changing
// its size, so that a full disk shows before they are written. False only
// when the space cannot be had; where reserving is unsupported, true.
bool reserve(int fd, uint64_t offset, uint64_t len);

// Asks for a pipe buffer of at least `want` bytes; a refusal keeps the old
// size.
void grow_pipe(int fd, size_t want);


// Where the next write to the regular file open as fd lands: its offset,
// or its end when it was opened to append (as by the shell's >>).
uint64_t write_position(int fd);

// A read-only mapping of the first len bytes of the regular file open as
// fd, to be read once from start to end; nullptr where none can be had (a
// build with CHROMDN_PORTABLE_IO maps nothing: its frames are read). With
// `populate`, the call returns once the pages are read in and mapped, so
// that reading them later costs no page faults.
const uint8_t* map_input(int fd, size_t len, bool populate = false);
bool can_map_input();  // false where map_input always gives nullptr

// How many CPUs this process may run on (at least 1).
int cpus_available();
void unmap_input(const uint8_t* data, size_t len);

// Asks the system to start reading the first len bytes of the regular file
// open as fd into the cache, without waiting for them.
void will_need(int fd, uint64_t len);
// The same for the file named `path`, when it is a regular file (opening
// anything else could disturb it: a FIFO's writer, a device); false when
// it is not one, or cannot be opened.
bool will_need_file(const char* path, uint64_t len);

// A mapped file cut short under the program raises SIGBUS when a page past
// its new end is touched. While a range is watched, such a SIGBUS jumps
// back to the sigsetjmp(bus_jump(), 0) made before the range was read, which
// returns 1 there; any other SIGBUS ends the process as it would have. The
// handler calls nothing but siglongjmp, and what it interrupts is the
// program's own reading of the mapping (its kernels and memcpy, which take
// no lock and hold no state across the jump); so what runs after the jump
// may do anything.
sigjmp_buf& bus_jump();
void watch_mapping(const uint8_t* data, size_t len);
void unwatch_mapping();

// A read lease on the regular file open as fd, held for one frame's turn:
// while it is held, a process that opens the file for writing or cuts it
// by name waits in open() or truncate() until the lease is let go (or the
// system's lease-break time, /proc/sys/fs/lease-break-time, has passed), so
// that no write is in flight while the file is read. The system grants it
// only when no process has the file open for writing; one that has is
// waited for, a little at a time, up to lease_wait_ms in all. False where
// no lease can be had: the file still open for writing after that, a file
// system without leases (NFS, FUSE), a file of another owner without
// CAP_LEASE, leases turned off (/proc/sys/fs/leases-enable), and every
// file in a build with CHROMDN_PORTABLE_IO.
//
// A writer that wants in is told to the holder by a signal (SIGIO), which
// is caught (if the process did not start with it ignored) so that it
// cannot end the process. It needs nothing else: the writer's open() has
// not returned, so no byte of the file has changed, and the lease is let
// go when the frame is read.
constexpr int lease_wait_ms = 100;
bool hold_read_lease(int fd);
// Lets the lease on fd go (closing fd does too).
void let_go_lease(int fd);

// Every signal held for the life of an object: a thread started meanwhile
// starts with them all held, which leaves them to the process's main thread.
class signals_held {
public:
    signals_held();
    ~signals_held();
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

private:
    sigset_t before;
};

// Cuts a regular file to `len` bytes; false on failure.
bool cut(int fd, uint64_t len);
// Moves the offset of the file open as fd to `at`; false on failure.
bool seek(int fd, uint64_t at);

// While a guard lives, SIGINT, SIGTERM and SIGHUP end the process by the
// same signal (so the status its parent sees is unchanged), keeping the
// output whole frames:
// - into a regular file (`file` true), the file open as `fd` is first cut
//   back to the length last set with keep(); SIGXFSZ is ignored meanwhile,
//   so that a write past a file-size limit fails (EFBIG) like a full disk
//   instead of killing the process with a partial frame;
// - into a stream that cannot be cut back (a pipe, a socket, a device), a
//   signal that comes while a frame is being written (between
//   frame_write_begins and frame_write_ends) waits until that frame is
//   out; a second one ends the process at once.
// A signal the process started with ignored stays ignored. One guard at a
// time.
class signal_guard {
public:
    signal_guard(int fd, bool file);
    ~signal_guard();
    signal_guard(const signal_guard&) = delete;
    signal_guard& operator=(const signal_guard&) = delete;
    static void keep(uint64_t len);
    static void frame_write_begins();
    static void frame_write_ends();  // ends the process here if a signal waited
};

}  // namespace platform

}  // namespace chromdn
