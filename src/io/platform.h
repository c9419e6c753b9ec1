// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The output's system calls: the plain POSIX write loop, and every call
// beyond plain POSIX file I/O, each with a fallback that keeps the program
// working where the call is missing (a build with CHROMDN_PORTABLE_IO, or a
// system that refuses it at run time).

#include <cstddef>
#include <cstdint>

namespace chromdn {

namespace platform {

// Puts /dev/null on any of descriptors 0, 1 and 2 that is closed, so that
// files opened later never land on them. False if that fails.
bool ensure_std_fds();

// Writes n bytes to fd, going on after short writes and interruptions;
// returns how many were written (n unless a write failed).
size_t write_all(int fd, const uint8_t* data, size_t n);

enum class file_kind { regular, pipe, other };
file_kind kind_of(int fd);

// Reserves bytes [offset, offset + len) of a regular file without changing
// its size, so that a full disk shows before they are written. False only
// when the space cannot be had; where reserving is unsupported, true.
bool reserve(int fd, uint64_t offset, uint64_t len);

// Asks for a pipe buffer of at least `want` bytes; a refusal keeps the old
// size.
void grow_pipe(int fd, size_t want);

// Asks the system to start reading the first `len` bytes of the file `name`
// into the cache, without waiting for them. Does nothing where that cannot
// be asked, or for anything but a regular file.
void prefetch(const char* name, uint64_t len);

// Cuts a regular file to `len` bytes; false on failure.
bool cut(int fd, uint64_t len);

// While a guard lives, SIGINT, SIGTERM and SIGHUP cut the regular file open
// as `fd` back to the length last set with keep(), then end the process by
// the same signal (so the status its parent sees is unchanged). A signal
// the process started with ignored stays ignored. One guard at a time.
class signal_guard {
public:
    explicit signal_guard(int fd);
    ~signal_guard();
    signal_guard(const signal_guard&) = delete;
    signal_guard& operator=(const signal_guard&) = delete;
    static void keep(uint64_t len);
};

}  // namespace platform

}  // namespace chromdn
