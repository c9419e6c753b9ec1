// SPDX-License-Identifier: BSD-2-Clause
// The program against frame files that another process changes while it
// runs, as a capture tool still writing, a sync tool or a user's truncate
// or dd would: a thread cuts frame files (to nothing, to half, inside their
// last page, anywhere), writes them again from nothing, writes the other
// version over them in place (one pwrite of the whole file, as dd
// conv=notrunc does, sometimes two back to back), puts fresh copies over
// them by rename, and renames them away and back, again and again while the
// program converts the sequence. Each frame file has two versions whose
// every byte differs, and every state of the file while no writer has it
// open is a prefix of one of them (or no file at all), so every frame
// put out must be the model's conversion of the first L bytes of one
// version over the frame before it, for some L: what read() gives at the
// frame's turn, never a mix of both versions. Each run must end with
// status 0 or -1 (never by a signal) and the message that goes with it,
// its output holding exactly the whole frames that message tells of.
//
//   race_soak PROGRAM [RUNS [SECONDS]]    (default 150 runs, at most 60 s)
//
// With --torn (--torn=2: two writes back to back), only whole versions are
// written over the files in place, and the runs (720 x 576, 30 frames,
// field mode, into a file) go on for SECONDS (default 60): it counts the
// frames that are neither version's conversion, in a folder under TMPDIR.
//
//   race_soak --torn[=2] PROGRAM [SECONDS]
//
// Exit status 0 when every run passed; 1, with what went wrong, otherwise.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "model.h"
#include "run.h"

namespace {

using e2e::bytes;

struct picture {
    int w, h, frames;
};

// The two versions of a frame file: `second` differs from `first` in
// every byte, so that a mix of the two shows in the luma and the chroma.
struct versions {
    bytes first, second;
    const bytes& operator[](bool which) const { return which ? second : first; }
};

versions two_versions(size_t n, unsigned seed) {
    versions v{e2e::random_bytes(n, seed), {}};
    v.second = v.first;
    for (uint8_t& b : v.second) b = static_cast<uint8_t>(~b);
    return v;
}

// Writes all of `data` at offset 0 of the file open as fd with one pwrite
// (and more only where it writes short).
void write_over(int fd, const bytes& data) {
    for (size_t at = 0; at < data.size();) {
        const ssize_t put = pwrite(fd, data.data() + at, data.size() - at, static_cast<off_t>(at));
        if (put <= 0) return;
        at += static_cast<size_t>(put);
    }
}

// Changes the frame files in `dir` until `stop`, each a prefix of one of
// its versions in `files` between two changes (or missing while renamed
// away); with `torn`, only by whole versions written over it in place
// (`torn` of them back to back).
void change_files(const e2e::temp_dir& dir, const std::vector<versions>& files, unsigned seed, int torn,
                  const std::atomic<bool>& stop, long& changes) {
    std::mt19937 rng(seed);
    const size_t n = files[0].first.size();
    const std::string spare = dir / "spare";
    std::vector<bool> now(files.size(), false);  // the version each file was last written whole with
    while (!stop.load()) {
        std::this_thread::sleep_for(std::chrono::microseconds(50 + rng() % 550));
        const size_t k = rng() % files.size();
        const std::string name = dir / e2e::frame_name("f", static_cast<int>(k));
        const unsigned pick = torn ? 14 : rng() % 20;
        const bool other = !now[k];
        switch (pick) {
        case 0: case 1: case 2: case 3: case 4: case 5: {  // cut (never made longer: that adds zeros)
            const size_t lens[] = {0, n / 2, n - 1 - rng() % 4095 % n, rng() % n};
            const off_t len = static_cast<off_t>(lens[rng() % 4]);
            struct stat st;
            if (stat(name.c_str(), &st) != 0 || st.st_size <= len || truncate(name.c_str(), len) != 0) continue;
            break;
        }
        case 6: case 7: case 8: case 9:  // a fresh copy put over it
            e2e::write_file(spare, files[k][other]);
            if (rename(spare.c_str(), name.c_str()) != 0) continue;
            now[k] = other;
            break;
        case 10: case 11: case 12: case 13: {  // written again from nothing
            const int fd = open(name.c_str(), O_WRONLY | O_TRUNC);
            if (fd < 0) continue;
            const bytes& whole = files[k][other];
            for (size_t at = 0; at < n;) {
                const ssize_t put = write(fd, whole.data() + at, std::min<size_t>(n - at, 65536));
                if (put <= 0) break;
                at += static_cast<size_t>(put);
            }
            close(fd);
            now[k] = other;
            break;
        }
        case 14: case 15: case 16: case 17: {  // the other version written over it in place, maybe twice
            const int fd = open(name.c_str(), O_WRONLY);
            if (fd < 0) continue;
            const int times = torn ? torn : 1 + static_cast<int>(rng() % 3 == 0);
            for (int t = 0; t < times; t++) {
                now[k] = !now[k];
                write_over(fd, files[k][now[k]]);
            }
            close(fd);
            break;
        }
        default: {  // renamed away and back
            const std::string away = name + ".away";
            if (rename(name.c_str(), away.c_str()) != 0) continue;
            std::this_thread::sleep_for(std::chrono::microseconds(100 + rng() % 400));
            rename(away.c_str(), name.c_str());
            break;
        }
        }
        changes++;
    }
}

struct run_result {
    int status = -1;  // as the shell sees it: 128 + n for signal n
    std::string err;
    bytes out;
};

// Runs the program on the sequence in dir, into out.yuv or a pipe.
run_result run_program(const std::string& program, const e2e::temp_dir& dir, const picture& p, int mode,
                       bool pipe_out) {
    int err[2], out[2] = {-1, -1};
    if (pipe(err) != 0 || (pipe_out && pipe(out) != 0)) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path.c_str()) != 0) _exit(120);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(pipe_out ? out[1] : null, 1), dup2(err[1], 2);
        for (int fd = 3; fd < 1024; fd++) close(fd);
        e2e::exec_program(program, {std::to_string(p.w), std::to_string(p.h), "f",
                                    pipe_out ? "/dev/stdout" : "out.yuv", std::to_string(mode)});
    }
    close(err[1]);
    run_result r;
    if (pipe_out) {
        close(out[1]);
        r.out = e2e::read_all(out[0]);
        close(out[0]);
    }
    char buf[4096];
    for (ssize_t got; (got = read(err[0], buf, sizeof buf)) > 0;) r.err.append(buf, static_cast<size_t>(got));
    close(err[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (!pipe_out) r.out = e2e::read_file(dir / "out.yuv");
    return r;
}

// The frame number a message names (as in "Cannot open input file
// <f00007.zfr>\n"), or -1 when the message is not `head` with a frame name.
int named_frame(const std::string& err, const std::string& head) {
    if (err.rfind(head + "<f", 0) != 0 || err.size() < head.size() + 12) return -1;
    const std::string tail = err.substr(head.size() + 2);
    const size_t dot = tail.find(".zfr>\n");
    if (dot == std::string::npos || dot + 6 != tail.size()) return -1;
    return std::atoi(tail.substr(0, dot).c_str());
}

// The packed frame that gives output frame `got`: the first L bytes of
// one of the versions of `file` over `before`, for some L; false when there
// is none. The luma (odd bytes) narrows L down to a few values, the model
// tells which.
bool find_packed(const bytes& before, const versions& file, const uint8_t* got, int w, int h, int mode,
                 bytes& packed, size_t& keep) {
    const size_t samples = static_cast<size_t>(w) * h, n = 2 * samples;
    for (const bool which : {false, true}) {
        const bytes& v = file[which];
        size_t a = 0;  // leading luma samples as in the version
        while (a < samples && got[a] == v[2 * a + 1]) a++;
        size_t b = samples;  // from here on, luma as in the frame before
        while (b > 0 && got[b - 1] == before[2 * b - 1]) b--;
        const size_t lo = 2 * b, hi = std::min(2 * a + 1, n);
        for (size_t len = lo; len <= hi && len - lo < 64; len++) {
            packed = before;
            std::copy(v.begin(), v.begin() + static_cast<ptrdiff_t>(len), packed.begin());
            const bytes want = model::convert(packed.data(), w, h, mode);
            if (std::equal(want.begin(), want.end(), got)) {
                keep = len;
                return true;
            }
        }
    }
    return false;
}

// --torn: runs of 720 x 576, 30 frames, field mode, for `seconds`, with
// whole versions written over random frame files in place (`times` back
// to back); counts the frames that are neither version's conversion.
int count_torn(const std::string& program, int times, double seconds, unsigned seed) {
    const picture p{720, 576, 30};
    constexpr int mode = 1;
    const size_t n = 2 * static_cast<size_t>(p.w) * p.h;
    const size_t frame_out = static_cast<size_t>(p.w) * p.h + 2 * static_cast<size_t>(p.w / 2) * (p.h / 2);
    std::vector<versions> files;
    std::vector<bytes> want[2];
    for (int k = 0; k < p.frames; k++) {
        files.push_back(two_versions(n, seed + static_cast<unsigned>(k)));
        for (const bool which : {false, true}) want[which].push_back(model::convert(files.back()[which].data(), p.w, p.h, mode));
    }
    const auto start = std::chrono::steady_clock::now();
    long frames = 0, torn = 0, changes = 0;
    int runs = 0, read_errors = 0, other_ends = 0;
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        e2e::temp_dir dir;
        for (int k = 0; k < p.frames; k++) e2e::write_file(dir / e2e::frame_name("f", k), files[static_cast<size_t>(k)].first);
        std::atomic<bool> stop{false};
        std::thread changer(change_files, std::cref(dir), std::cref(files), seed + static_cast<unsigned>(runs), times,
                            std::cref(stop), std::ref(changes));
        const run_result r = run_program(program, dir, p, mode, false);
        stop.store(true);
        changer.join();
        runs++;
        int converted = r.status == 0 ? named_frame(r.err, "Cannot open input file ") : -1;
        if (r.status == 255 && (converted = named_frame(r.err, "Cannot read input file ")) >= 0) read_errors++;
        if (converted < 0 || r.out.size() != static_cast<size_t>(converted) * frame_out) {
            other_ends++;
            std::printf("run %d: status %d, <%s>, %zu bytes of output\n", runs, r.status, r.err.c_str(), r.out.size());
            continue;
        }
        for (size_t k = 0; k < static_cast<size_t>(converted); k++) {
            const uint8_t* got = r.out.data() + k * frame_out;
            frames++;
            if (!std::equal(want[0][k].begin(), want[0][k].end(), got) && !std::equal(want[1][k].begin(), want[1][k].end(), got))
                torn++;
        }
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("race_soak --torn=%d: %d runs in %.1f s (seed %u), %ld versions written over frame files: %ld of %ld "
                "frames neither version's conversion; %d runs ended with a read error, %d otherwise\n",
                times, runs, took, seed, changes, torn, frames, read_errors, other_ends);
    return torn == 0 && other_ends == 0 && runs > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    if (argc >= 3 && argc <= 4 && (!std::strcmp(argv[1], "--torn") || !std::strcmp(argv[1], "--torn=2")))
        return count_torn(std::filesystem::absolute(argv[2]).string(), argv[1][6] == '=' ? 2 : 1,
                          argc > 3 ? std::atof(argv[3]) : 60, seed);
    if (argc < 2 || argc > 4 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: race_soak PROGRAM [RUNS [SECONDS]]\n       race_soak --torn[=2] PROGRAM [SECONDS]\n");
        return 2;
    }
    const std::string program = std::filesystem::absolute(argv[1]).string();  // run from the sequence's folder
    const int runs = argc > 2 ? std::atoi(argv[2]) : 150;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 60;
    const picture pictures[] = {{352, 288, 12}, {720, 576, 10}, {1920, 1080, 5}};
    const auto start = std::chrono::steady_clock::now();
    int done = 0, to_the_end = 0, ended_early = 0, read_errors = 0, failures = 0;
    long frames = 0, short_frames = 0, changes = 0;
    for (int run = 0; run < runs; run++) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds) break;
        const picture p = pictures[run % 3];
        const int mode = run / 3 % 2;
        const bool pipe_out = run % 4 == 3;
        const size_t n = 2 * static_cast<size_t>(p.w) * p.h;
        const size_t frame_out = static_cast<size_t>(p.w) * p.h + 2 * static_cast<size_t>(p.w / 2) * (p.h / 2);
        e2e::temp_dir dir;
        std::vector<versions> files;
        for (int k = 0; k < p.frames; k++) {
            files.push_back(two_versions(n, seed + static_cast<unsigned>(run * 100 + k)));
            e2e::write_file(dir / e2e::frame_name("f", k), files.back().first);
        }
        std::atomic<bool> stop{false};
        std::thread changer(change_files, std::cref(dir), std::cref(files), seed + static_cast<unsigned>(run), 0,
                            std::cref(stop), std::ref(changes));
        const run_result r = run_program(program, dir, p, mode, pipe_out);
        stop.store(true);
        changer.join();
        done++;

        std::string wrong;
        int converted = -1;
        if (r.status == 0) {
            converted = named_frame(r.err, "Cannot open input file ");
        } else if (r.status == 255) {
            converted = named_frame(r.err, "Cannot read input file ");
            read_errors++;
        }
        if (r.status >= 128 && r.status != 255) wrong = "died of signal " + std::to_string(r.status - 128);
        else if (converted < 0)
            wrong = "ended with status " + std::to_string(r.status) + " and the message <" + r.err + ">";
        else if (r.out.size() != static_cast<size_t>(converted) * frame_out)
            wrong = std::to_string(r.out.size()) + " bytes of output after " + std::to_string(converted) + " frames";
        bytes before(n, 0), packed;
        for (int k = 0; wrong.empty() && k < converted; k++) {
            size_t keep = 0;
            if (!find_packed(before, files[static_cast<size_t>(k)], r.out.data() + static_cast<size_t>(k) * frame_out, p.w,
                             p.h, mode, packed, keep))
                wrong = "frame " + std::to_string(k) + " is no frame that read() could have given";
            before.swap(packed);
            frames++;
            short_frames += keep < n;
        }
        if (r.status == 0 && converted == p.frames) to_the_end++;
        else if (r.status == 0) ended_early++;
        if (!wrong.empty()) {
            failures++;
            std::printf("run %d (%d x %d, %s mode, into %s): %s\n", run, p.w, p.h, mode ? "field" : "frame",
                        pipe_out ? "a pipe" : "a file", wrong.c_str());
        }
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("race_soak: %d runs in %.1f s (seed %u), %ld changes to frame files: %d to the end of the sequence, "
                "%d ended early at a missing frame, %d read errors; %ld frames checked, %ld of them short; %d failed\n",
                done, took, seed, changes, to_the_end, ended_early, read_errors, frames, short_frames, failures);
    return failures == 0 && done > 0 ? 0 : 1;
}
