// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// Helpers for tests that run the built program on real files.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

using bytes = std::vector<uint8_t>;

struct outcome {
    int status;       // exit status as the shell sees it; 128 + n for signal n
    std::string err;  // all the program wrote to the standard error stream
    std::vector<uint8_t> out = {};  // its standard output, with options::stdout_pipe
};

struct options {
    std::string out_path = "/dev/null";  // the standard output: a file, created or truncated
    bool stdout_pipe = false;            // the standard output a pipe instead, read into outcome::out
    bool stdout_socket = false;          // with stdout_pipe: a socket instead of a pipe, as under service managers
    bool err_is_out = false;             // the standard error the same as the standard output (2>&1)
    std::function<std::vector<uint8_t>(int fd)> pipe_reader = {};  // reads that pipe to its end, in place of read()
    long file_limit = -1;                // a limit on the size of files written (RLIMIT_FSIZE), SIGXFSZ as it comes
    bool ignore_sigpipe = false;         // start with SIGPIPE ignored, as some parents do
    long open_files = -1;                // a limit on open descriptors (RLIMIT_NOFILE)
    std::vector<int> closed = {};        // standard descriptors the program starts without
    bool as_nobody = false;              // run as the user nobody (when the tests run as root)
    std::vector<std::pair<std::string, std::string>> env = {};  // set for the program
    bool one_cpu = false;                // allowed to run on one CPU only (where the system can say so)
};

#ifdef CHROMDN_SHIM
// Settings that load the fault-injecting library (tests/fault_shim.c) into
// the program, with its own settings after them.
inline std::vector<std::pair<std::string, std::string>> shim(std::vector<std::pair<std::string, std::string>> with) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    // AddressSanitizer wants its runtime first; the shim passes calls on to it.
    with.insert(with.begin(), {{"LD_PRELOAD", CHROMDN_SHIM},
                               {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}});
    return with;
}
#endif

// Replaces this forked process with `program` and its arguments. Under an
// emulator (a cross build), the emulator runs it, and LD_PRELOAD is handed
// to the program instead of the emulator.
[[noreturn]] inline void exec_program(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> all;
#ifdef CHROMDN_EMULATOR
    std::istringstream words(CHROMDN_EMULATOR);
    for (std::string word; words >> word;) all.push_back(word);
    if (const char* preload = std::getenv("LD_PRELOAD")) {
        all.insert(all.end(), {"-E", std::string("LD_PRELOAD=") + preload});
        unsetenv("LD_PRELOAD");
    }
    all.push_back(program);
#else
    all.push_back("chromdn");
#endif
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
#ifdef CHROMDN_EMULATOR
    execvp(argv[0], argv.data());
#else
    execv(program.c_str(), argv.data());
#endif
    _exit(121);
}

// Runs `program` with `args` in `cwd`, with an empty standard input.
inline outcome run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                   const options& opt = {}) {
    int errpipe[2], outpipe[2] = {-1, -1};
    if (pipe(errpipe) != 0) return {-1, "pipe failed"};
    if (opt.stdout_pipe && (opt.stdout_socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, outpipe) : pipe(outpipe)) != 0)
        return {-1, "pipe failed"};
    const pid_t pid = fork();
    if (pid == 0) {
        close(errpipe[0]);
        if (opt.stdout_pipe) close(outpipe[0]);
        const int in = open("/dev/null", O_RDONLY);
        const int out = opt.stdout_pipe ? outpipe[1] : open(opt.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || chdir(cwd.c_str()) != 0) _exit(120);
        if (opt.file_limit >= 0) {
            const rlimit lim{static_cast<rlim_t>(opt.file_limit), static_cast<rlim_t>(opt.file_limit)};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        if (opt.ignore_sigpipe) std::signal(SIGPIPE, SIG_IGN);
        dup2(in, 0);
        dup2(out, 1);
        dup2(opt.err_is_out ? out : errpipe[1], 2);
        for (int fd = 3; fd < 4096; fd++) close(fd);  // nothing inherited beyond the standard three
        for (const auto& [k, v] : opt.env) setenv(k.c_str(), v.c_str(), 1);
        if (opt.open_files >= 0) {
            const rlimit lim{static_cast<rlim_t>(opt.open_files), static_cast<rlim_t>(opt.open_files)};
            setrlimit(RLIMIT_NOFILE, &lim);
        }
#ifdef __linux__
        if (opt.one_cpu) {
            cpu_set_t set;
            if (sched_getaffinity(0, sizeof set, &set) != 0) _exit(123);
            for (int c = 0; c < CPU_SETSIZE; c++)
                if (CPU_ISSET(c, &set)) {
                    CPU_ZERO(&set);
                    CPU_SET(c, &set);
                    break;
                }
            if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(123);
        }
#endif
        if (opt.as_nobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(122);
        for (const int fd : opt.closed) close(fd);
        exec_program(program, args);
    }
    close(errpipe[1]);
    std::vector<uint8_t> stream;
    static char buf[1 << 16];
    if (opt.stdout_pipe) {  // the messages fit the error pipe meanwhile
        close(outpipe[1]);
        if (opt.pipe_reader)
            stream = opt.pipe_reader(outpipe[0]);
        else
            for (ssize_t n; (n = read(outpipe[0], buf, sizeof buf)) > 0;) stream.insert(stream.end(), buf, buf + n);
        close(outpipe[0]);
    }
    std::string err;
    for (ssize_t n; (n = read(errpipe[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<size_t>(n));
    close(errpipe[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), err, stream};
}

// A fresh folder under TMPDIR, removed with everything in it at the end of
// the test.
struct temp_dir {
    std::filesystem::path path;
    temp_dir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "chromdn-test-XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~temp_dir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// A folder for the whole process (a fuzzer's runs), removed when it exits.
inline const std::filesystem::path& process_dir() {
    static const temp_dir dir;
    return dir.path;
}

// Reads fd to its end.
inline bytes read_all(int fd) {
    bytes out;
    static uint8_t buf[1 << 16];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
    return out;
}

// Starts `program` in `cwd` with its standard output the writing end of a
// new pipe, whose reading end goes to `reader`; standard input and error
// are /dev/null.
inline pid_t start_into_pipe(const std::string& program, const std::vector<std::string>& args,
                             const std::string& cwd, int& reader) {
    int p[2];
    if (pipe(p) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(120);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(p[1], 1), dup2(null, 2);
        close(p[0]);
        exec_program(program, args);
    }
    close(p[1]);
    reader = p[0];
    return pid;
}

// What a program started into a pipe nobody reads (start_into_pipe) did
// when, 400 ms on, with the pipe full and a write waiting, it got SIGTERM
// (`twice`: a second one 50 ms later): whether it was still running 200 ms
// after that, all the pipe then held, and how it ended (waitpid's status).
struct signalled_run {
    bool still_running;
    bytes out;
    int status;
};
inline signalled_run terminate_while_writing(pid_t pid, int reader, bool twice = false) {
    signalled_run r{false, {}, 0};
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    kill(pid, SIGTERM);
    if (twice) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(pid, SIGTERM);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    r.still_running = waitpid(pid, &r.status, WNOHANG) == 0;
    r.out = read_all(reader);
    close(reader);
    if (r.still_running) waitpid(pid, &r.status, 0);
    return r;
}

inline bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, const bytes& data) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
}

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

inline bytes random_bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

inline std::string frame_name(const std::string& prefix, int n) {
    char num[16];
    std::snprintf(num, sizeof num, "%05d", n);
    return prefix + num + ".zfr";
}

}  // namespace e2e
