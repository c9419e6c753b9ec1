// SPDX-License-Identifier: BSD-2-Clause
// chromdn-stream: 4:2:2 in, 4:2:0 out, between the programs of a pipe.
// YUV4MPEG2 C422 streams become C420mpeg2 streams (C422p10 C420p10, and so
// on at 12 and 16 bits); with --raw, frames of any 4:2:2 layout the
// library takes (packed Cb Y Cr Y unless --layout says otherwise) become
// planar 4:2:0 frames of the same depth, or frames of --out-layout.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include <chromdn.h>

#include "bands.h"
#include "input.h"
#include "layout.h"
#include "output.h"
#include "writer.h"
#include "platform.h"
#include "stream.h"
#include "y4m.h"

namespace chromdn {
namespace {

constexpr const char* usage =
    "usage: chromdn-stream [--mode auto|frame|field] [--raw WxH [--layout NAME]\n"
    "                      [--out-layout NAME]] [--threads N] [INPUT [OUTPUT]]\n"
    "Converts a YUV4MPEG2 C422 stream into a C420mpeg2 one (C422p10, C422p12 and\n"
    "C422p16 into C420p10, C420p12 and C420p16), halving the chroma vertically\n"
    "with chromdn's 12-tap filter, over each frame or field by field.\n"
    "INPUT and OUTPUT are files, or - (the default) for the standard streams.\n"
    "\n"
    "  --mode auto    field mode for It and Ib streams, frame mode for Ip (default);\n"
    "                 in an Im stream each frame as its I tag says\n"
    "  --mode frame   every frame as one picture\n"
    "  --mode field   every frame as two fields\n"
    "  --raw WxH      input: raw frames of W x H pixels, back to back;\n"
    "                 output: raw planar 4:2:0 frames of the same depth\n"
    "                 (frame mode unless --mode field)\n"
    "  --layout NAME  the raw frames' layout: uyvy (the default), yuy2, i422, nv16,\n"
    "                 v210, i422_10, i422_12, i422_16, p210, y210, or ffmpeg's\n"
    "                 name for one (uyvy422, yuyv422, yuv422p, yuv422p10le, ...)\n"
    "  --out-layout NAME\n"
    "                 the raw output's layout, of the input's depth: i420 or nv12\n"
    "                 at 8 bits, i420_10 or p010 at 10, i420_12 at 12, i420_16 at 16\n"
    "  --threads N    threads that convert each frame, each a band of its rows:\n"
    "                 1 (the default) to 64, or 0 for one per processor; the\n"
    "                 output is the same for every N\n"
    "  --help         this text\n"
    "  --version      the version\n";

enum class mode_choice { automatic, frame, field };

struct options {
    mode_choice mode = mode_choice::automatic;
    bool raw = false;
    int width = 0, height = 0;
    bool layout_given = false;
    int layout = CHROMDN_UYVY;             // of raw frames in
    int out_layout = CHROMDN_FORMAT_NONE;  // of raw frames out; none: planar of the input's depth
    int threads = 1;                       // 0: one per processor
    std::string input = "-", output = "-";
};

// The most threads --threads takes.
constexpr int most_threads = 64;

// What ends a run that failed: its message, without the program's name.
struct failure {
    std::string message;
};

// True when the error stream is the output (as after > file 2>&1): no
// message may go into it then; the exit status alone tells.
bool messages_into_output = false;

int report(const failure& f) {
    if (!messages_into_output) std::fprintf(stderr, "chromdn-stream: %s\n", f.message.c_str());
    return 1;
}

// A decimal number of 1 to `digits` digits and nothing else, into out.
bool parse_digits(std::string_view d, size_t digits, int& out) {
    if (d.empty() || d.size() > digits) return false;
    int v = 0;
    for (const char c : d) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// A WxH size for --raw: two numbers from 1 to CHROMDN_MAX_SIZE.
bool parse_raw_size(std::string_view s, int& w, int& h) {
    const size_t x = s.find('x');
    if (x == std::string_view::npos) return false;
    auto number = [](std::string_view d, int& out) {
        return parse_digits(d, 5, out) && out >= 1 && out <= CHROMDN_MAX_SIZE;
    };
    return number(s.substr(0, x), w) && number(s.substr(x + 1), h);
}

// A thread count for --threads: a number from 0 to most_threads.
bool parse_threads(std::string_view s, int& n) { return parse_digits(s, 3, n) && n <= most_threads; }

// The options of raw frames together: given only with --raw, an output of
// the input's depth (planar unless --out-layout says otherwise), a size the
// input's layout can lay out.
std::optional<failure> check_raw_options(options& o) {
    if (!o.raw) {
        if (o.layout_given)
            return failure{"--layout is for --raw frames: a YUV4MPEG2 stream's C tag gives its layout"};
        if (o.out_layout != CHROMDN_FORMAT_NONE)
            return failure{"--out-layout is for --raw frames: a YUV4MPEG2 stream's planes are written as its C tag says"};
        return std::nullopt;
    }
    if (o.out_layout == CHROMDN_FORMAT_NONE)
        o.out_layout = planar_result(o.layout);
    else if (std::string e = result_fits(o.layout, o.out_layout, "--out-layout"); !e.empty())
        return failure{e};
    frame_layout frame;
    if (const int e = frame.lay_out(o.layout, o.width, o.height))
        return failure{"--raw " + std::to_string(o.width) + "x" + std::to_string(o.height) + " in " +
                       chromdn_format_describe(o.layout)->name + ": " + chromdn_error_text(e)};
    return std::nullopt;
}

// Reads the command line; an empty message means --help or --version was
// answered.
std::optional<failure> parse_options(int argc, char** argv, options& o, bool& answered) {
    answered = false;
    int positional = 0;
    bool options_end = false;
    for (int i = 1; i < argc; i++) {
        std::string_view arg = argv[i];
        if (options_end || arg == "-" || arg.substr(0, 1) != "-") {
            if (positional == 2) return failure{"too many arguments: " + std::string(arg) + " (see --help)"};
            (positional++ == 0 ? o.input : o.output) = arg;
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        if (arg == "--help") {
            std::fputs(usage, stdout);
            answered = true;
            return std::nullopt;
        }
        if (arg == "--version") {
            std::printf("chromdn-stream %d.%d.%d (library %s, %s kernels)\n", CHROMDN_VERSION_MAJOR,
                        CHROMDN_VERSION_MINOR, CHROMDN_VERSION_PATCH, chromdn_version(), chromdn_kernel_level());
            answered = true;
            return std::nullopt;
        }
        std::string_view name = arg, value;
        const bool takes_value = arg.substr(0, 6) == "--mode" || arg.substr(0, 5) == "--raw" ||
                                 arg.substr(0, 8) == "--layout" || arg.substr(0, 12) == "--out-layout" ||
                                 arg.substr(0, 9) == "--threads";
        if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        } else if (takes_value) {
            if (i + 1 == argc) return failure{std::string(arg) + " needs a value (see --help)"};
            value = argv[++i];
        }
        if (name == "--mode") {
            if (value == "auto")
                o.mode = mode_choice::automatic;
            else if (value == "frame")
                o.mode = mode_choice::frame;
            else if (value == "field")
                o.mode = mode_choice::field;
            else
                return failure{"unknown mode " + y4m::quoted(value) + ": auto, frame or field is wanted"};
        } else if (name == "--raw") {
            if (!parse_raw_size(value, o.width, o.height))
                return failure{"malformed size " + y4m::quoted(value) + " for --raw: WxH is wanted, each from 1 to " +
                               std::to_string(CHROMDN_MAX_SIZE)};
            o.raw = true;
        } else if (name == "--layout") {
            if (std::string e = format_named(value, "--layout", true, o.layout); !e.empty()) return failure{e};
            o.layout_given = true;
        } else if (name == "--threads") {
            if (!parse_threads(value, o.threads))
                return failure{"malformed thread count " + y4m::quoted(value) + " for --threads: a number from 0 (one "
                               "per processor) to " + std::to_string(most_threads) + " is wanted"};
        } else if (name == "--out-layout") {
            if (std::string e = format_named(value, "--out-layout", false, o.out_layout); !e.empty())
                return failure{e};
        } else {
            return failure{"unknown option " + std::string(arg) + " (see --help)"};
        }
    }
    return check_raw_options(o);
}

std::string display_name(const std::string& path, const char* standard) {
    return path == "-" ? std::string(standard) : path;
}

failure system_failure(const char* what, const std::string& name, int err) {
    return {std::string(what) + " " + name + ": " + std::strerror(err)};
}

// The frames in and out: raw ones as the options say, those of a stream as
// its C tag says.
struct frame_layouts {
    frame_layout in, out;
};
std::optional<failure> lay_out_frames(const options& o, const y4m::stream_header& header, frame_layouts& f) {
    const int in_format = o.raw ? o.layout : header.format;
    const int out_format = o.raw ? o.out_layout : header.result_format;
    int e = f.in.lay_out(in_format, header.width, header.height);
    if (e == CHROMDN_OK) e = f.out.lay_out(out_format, header.width, header.height);
    if (e != CHROMDN_OK) return failure{chromdn_error_text(e)};
    return std::nullopt;
}

// Why frames go through as whole pictures where nothing chose it: the
// stream said nothing (Ip, which tools write by default, I? or no I tag),
// or --raw was given without --mode field. Null where the stream or the
// user chose.
const char* unchosen_frame_mode(const options& o, const y4m::stream_header& header) {
    if (o.mode != mode_choice::automatic) return nullptr;
    if (o.raw) return "--raw frames are";
    switch (header.interlace) {
    case 0: return "a stream without an I tag is";
    case 'p': return "an Ip stream is";
    case '?': return "an I? stream is";
    default: return nullptr;
    }
}

// A watch freed when its run ends.
struct watch_free {
    void operator()(chromdn_watch* w) const { chromdn_watch_free(w); }
};
using watch_ptr = std::unique_ptr<chromdn_watch, watch_free>;

// Bytes before a header line of n bytes in an output buffer, so that the
// planes after it start on a multiple of `align`.
size_t room_before(size_t n, size_t align) { return (align - n % align) % align; }

// The run once the input is open as `in`.
std::optional<failure> convert_stream(const options& o, int in) {
    const std::string in_name = display_name(o.input, "standard input");
    const std::string out_name = display_name(o.output, "standard output");
    if (platform::kind_of(in) == platform::file_kind::pipe) platform::grow_pipe(in, output_sink::pipe_buffer);

    std::optional<input_stream> input;
    try {
        input.emplace(in, y4m::max_line);
    } catch (const std::bad_alloc&) {
        return failure{"out of memory"};
    }
    auto read_failure = [&](const std::string& where) {
        return failure{in_name + ": " + where + "cannot read: " + std::strerror(errno)};
    };

    // The next header line; what is wrong when there is none. At the end
    // of the input, between frames, nullopt with a null line.
    auto header_line = [&](y4m::line_kind kind, const std::string& where,
                           std::string_view& line) -> std::optional<failure> {
        const input_stream::got got = input->line(line, y4m::max_line);
        if (got == input_stream::got::ok) return std::nullopt;
        if (got == input_stream::got::failed) return read_failure(where);
        const char* what = kind == y4m::line_kind::stream ? "stream" : "frame";
        const std::string_view start = input->peek();
        if (got == input_stream::got::end && start.empty()) {
            line = {};
            if (kind == y4m::line_kind::frame) return std::nullopt;
            return failure{in_name + ": not a YUV4MPEG2 stream (the input is empty)"};
        }
        if (!y4m::starts_as(start, kind)) return failure{in_name + ": " + where + y4m::wrong_start(start, kind)};
        if (got == input_stream::got::too_long)
            return failure{in_name + ": " + where + "the " + what + " header has no newline within " +
                           std::to_string(y4m::max_line) + " bytes"};
        return failure{in_name + ": " + where + "the input ends inside the " + what + " header (" +
                       std::to_string(start.size()) + " bytes without a newline)"};
    };

    y4m::stream_header header;
    if (o.raw) {
        header.width = o.width;
        header.height = o.height;
    } else {
        std::string_view line;
        if (auto f = header_line(y4m::line_kind::stream, "", line)) return f;
        if (std::string e = y4m::parse_stream_header(line, header); !e.empty()) return failure{in_name + ": " + e};
    }
    frame_layouts frames;
    if (auto f = lay_out_frames(o, header, frames)) return f;
    const bool stream_fields = header.interlace == 't' || header.interlace == 'b';
    const bool mixed = header.interlace == 'm';

    int out = 1;
    if (o.output != "-") {
        out = open(o.output.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (out < 0) return system_failure("cannot open", out_name, errno);
    }
    if (platform::same_stream(in, out)) {
        if (out != 1) close(out);
        return failure{"the output " + out_name + " is the input " + in_name};
    }
    // Truncated only now, once it is known not to be the input.
    if (out != 1 && platform::kind_of(out) == platform::file_kind::regular && !platform::cut(out, 0)) {
        const int err = errno;
        close(out);
        return system_failure("cannot write", out_name, err);
    }

    const size_t most_out = frames.out.align + y4m::max_line + frames.out.bytes;
    std::optional<output_sink> sink;
    std::optional<frame_writer> writer;
    std::optional<band_workers> bands;
    try {
        bands.emplace(threads_for(o.threads));
        input->grow(y4m::max_line + frames.in.bytes);
        sink.emplace(out, 0, 0);
    } catch (const std::bad_alloc&) {
        close(out);
        return failure{"out of memory"};
    }
    auto write_failure = [&](int err) { return system_failure("cannot write", out_name, err); };
    // Ends a failed run: the frames handed over go out, a file is cut back
    // to them.
    auto fail = [&](failure f) {
        if (writer) writer->close();
        sink->abandon();
        return f;
    };
    if (!o.raw) {
        const std::string text = y4m::converted_stream_header(header);
        if (!sink->write_frame(reinterpret_cast<const uint8_t*>(text.data()), text.size()))
            return fail(write_failure(errno));
    }
    // Frames converted whole because nothing chose it are watched for the
    // comb of two fields, and one line says so if they show it.
    const char* unchosen = unchosen_frame_mode(o, header);
    watch_ptr watch;
    try {
        writer.emplace(*sink, most_out);
    } catch (const std::bad_alloc&) {
        return fail({"out of memory"});
    }
    if (unchosen) {
        chromdn_watch* made = nullptr;
        if (chromdn_watch_new(frames.out.width, frames.out.height, &made) != CHROMDN_OK) return fail({"out of memory"});
        watch.reset(made);
    }

    for (long long n = 0;; n++) {
        const std::string where = "frame " + std::to_string(n) + ": ";
        y4m::frame_header fh;
        bool field_mode = o.mode == mode_choice::field || (o.mode == mode_choice::automatic && stream_fields);
        if (!o.raw) {
            std::string_view line;
            if (auto f = header_line(y4m::line_kind::frame, where, line)) return fail(*f);
            if (line.data() == nullptr) break;  // the stream's end
            if (std::string e = y4m::parse_frame_header(line, fh); !e.empty())
                return fail({in_name + ": " + where + e});
            if (mixed && o.mode == mode_choice::automatic) {
                if (fh.sampled == y4m::sampling::unknown)
                    return fail({in_name + ": " + where +
                                 (fh.interlace_tag < 0 ? std::string("no I tag in a mixed (Im) stream")
                                                       : "unusable I tag " + y4m::quoted(fh.tags[fh.interlace_tag])) +
                                 ": Ixyz with y = i (two fields) or p (one picture) is wanted, or --mode"});
                field_mode = fh.sampled == y4m::sampling::fields;
            }
        }
        const uint8_t* planes = nullptr;
        const input_stream::got got = input->bytes(planes, frames.in.bytes, frames.in.align);
        if (got == input_stream::got::end) {
            if (o.raw && input->pending() == 0) break;
            return fail({in_name + ": " + where + "the input ends inside the frame (" +
                         std::to_string(input->pending()) + " of its " + std::to_string(frames.in.bytes) + " bytes)"});
        }
        if (got == input_stream::got::failed) return fail(read_failure(where));

        const std::string text = o.raw ? std::string() : y4m::converted_frame_header(fh, field_mode);
        uint8_t* const at = writer->next_buffer();
        if (!at) return fail(write_failure(writer->error()));
        const size_t from = room_before(text.size(), frames.out.align);
        std::memcpy(at + from, text.data(), text.size());
        const int mode = field_mode ? CHROMDN_MODE_FIELDS : CHROMDN_MODE_FRAME;
        if (const int r = convert_frame(frames.in, planes, frames.out, at + from + text.size(), mode, *bands);
            r != CHROMDN_OK)
            return fail({where + chromdn_error_text(r)});
        // The watch looks at the output's luma: the input's own, in any layout.
        const chromdn_picture converted = frames.out.at(at + from + text.size());
        const int verdict = watch ? chromdn_watch_look(watch.get(), &converted) : CHROMDN_WATCH_LOOKING;
        if (verdict == CHROMDN_WATCH_COMBED && !messages_into_output)
            std::fprintf(stderr,
                         "chromdn-stream: warning: frames 0 to %lld look interlaced (where the picture moves, "
                         "rows two apart are alike and adjacent rows are not), but %s converted as whole frames, "
                         "which smears the chroma of the two fields together: --mode field converts each field "
                         "on its own, --mode frame keeps this without a word\n",
                         n, unchosen);
        if (verdict != CHROMDN_WATCH_LOOKING) watch.reset();
        writer->submit(text.size() + frames.out.bytes, from);
    }
    if (!writer->close()) return fail(write_failure(writer->error()));
    if (!sink->finish()) return write_failure(errno);
    return std::nullopt;
}

}  // namespace

int run_stream(int argc, char** argv) {
    // With a standard stream closed, a file opened later would take its
    // place and receive what is meant for it.
    if (!platform::ensure_std_fds()) return 1;
    // A closed pipe downstream is a failed write (EPIPE), reported once,
    // never a signal that leaves a partial frame behind.
    std::signal(SIGPIPE, SIG_IGN);
    options o;
    bool answered = false;
    if (auto f = parse_options(argc, argv, o, answered)) return report(*f);
    if (answered) return std::fflush(stdout) == 0 ? 0 : 1;

    messages_into_output =
        o.output == "-" ? platform::same_stream(2, 1) : platform::names_stream(o.output.c_str(), 2);
    // A standard stream closed at the start holds a placeholder now.
    if (o.input == "-" && platform::std_fd_was_closed(0))
        return report({"cannot read standard input: " + std::string(std::strerror(EBADF))});
    if (o.output == "-" && platform::std_fd_was_closed(1))
        return report({"cannot write standard output: " + std::string(std::strerror(EBADF))});
    int in = 0;
    if (o.input != "-") {
        in = open(o.input.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return report(system_failure("cannot open", o.input, errno));
    }
    const std::optional<failure> f = convert_stream(o, in);
    if (in != 0) close(in);
    return f ? report(*f) : 0;
}

}  // namespace chromdn

#ifndef CHROMDN_NO_MAIN
int main(int argc, char** argv) { return chromdn::run_stream(argc, argv); }
#endif
