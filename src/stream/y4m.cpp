// SPDX-License-Identifier: BSD-2-Clause
#include "y4m.h"

#include <algorithm>
#include <iterator>

#include <chromdn.h>

namespace chromdn::y4m {

namespace {

// Turns YUV4MPEG2 header lines into tag lists and builds the matching output headers for the 4:2:0
// result. Each parse function checks the magic word, splits the rest into tags and picks out the
// few that matter; the converted_ functions then walk the same list, so a header has to be parsed
// before it can be written back. One table ties every accepted 4:2:2 sampling to its result, and
// drives parsing, rewriting and the refusal message alike. Errors travel as returned strings, with
// the empty string meaning success.
constexpr std::string_view stream_magic = "YUV4MPEG2";
constexpr std::string_view frame_magic = "FRAME";

// The 4:2:2 samplings taken, by their C tag, with the tags of the 4:2:0
// stream made from them and their frames' layouts. ffmpeg writes each C
// tag with an XYSCSS tag that says the same.
struct sampling_tags {
    // Whole tags, leading letter included, since they are compared with complete tags from the
    // header.
    std::string_view c, result_c;
    std::string_view xyscss, result_xyscss;
    int format, result_format;
};
constexpr sampling_tags samplings[] = {
    {"C422", "C420mpeg2", "XYSCSS=422", "XYSCSS=420MPEG2", CHROMDN_I422, CHROMDN_I420},
    {"C422p10", "C420p10", "XYSCSS=422P10", "XYSCSS=420P10", CHROMDN_I422_10, CHROMDN_I420_10},
    {"C422p12", "C420p12", "XYSCSS=422P12", "XYSCSS=420P12", CHROMDN_I422_12, CHROMDN_I420_12},
    {"C422p16", "C420p16", "XYSCSS=422P16", "XYSCSS=420P16", CHROMDN_I422_16, CHROMDN_I420_16},
};

const sampling_tags* sampling_of(std::string_view c_tag) {
    // The match is exact and case-sensitive, so C422p10 does not stop at the C422 row.
    for (const sampling_tags& s : samplings)
        if (s.c == c_tag) return &s;
    return nullptr;
}

// What the input must be, for the messages that refuse another sampling.
std::string samplings_wanted() {
    std::string s = "the input must be ", depths;
    for (size_t i = 0; i < std::size(samplings); i++) {
        const char* sep = i == 0 ? "" : i + 1 == std::size(samplings) ? " or " : ", ";
        s += sep;
        s += samplings[i].c;
        // The description is dereferenced unchecked, so every format in the table must be one the
        // library describes.
        depths += sep + std::to_string(chromdn_format_describe(samplings[i].format)->bits);
    }
    return s + " (planar 4:2:2 of " + depths + " bits)";
}

// The tags after a header's magic word: words separated by spaces.
std::vector<std::string> split_tags(std::string_view rest) {
    std::vector<std::string> tags;
    size_t at = 0;
    while (at < rest.size()) {
        // Runs of spaces add no empty tag, which is what lets the parsers read tag[0] without a
        // length check.
        if (rest[at] == ' ') {
            at++;
            continue;
        }
        // The last tag has no space after it: find gives npos, and min turns that into the end of
        // the line.
        const size_t end = std::min(rest.find(' ', at), rest.size());
        tags.emplace_back(rest.substr(at, end - at));
        at = end;
    }
    return tags;
}

// A W or H value: decimal digits only, 1 to CHROMDN_MAX_SIZE.
std::string parse_size(const std::string& tag, const char* what, int& out) {
    const std::string_view digits = std::string_view(tag).substr(1);
    long long v = 0;
    bool ok = !digits.empty();
    for (size_t i = 0; ok && i < digits.size(); i++) {
        ok = digits[i] >= '0' && digits[i] <= '9';
        // The cap also keeps the product from overflowing, however many digits come.
        v = std::min(v * 10 + (digits[i] - '0'), 1LL << 40);  // past the largest stays past it
    }
    // A bare "W", "W0" and "W+5" all end here, while leading zeros pass: "W0720" is 720.
    if (!ok || v == 0) return std::string("malformed ") + what + " tag " + quoted(tag) + ": a number from 1 is wanted";
    if (v > CHROMDN_MAX_SIZE)
        return std::string(what == std::string_view("W") ? "width " : "height ") + std::string(digits) +
               " is past the largest, " + std::to_string(CHROMDN_MAX_SIZE);
    out = static_cast<int>(v);
    return {};
}

}  // namespace

std::string quoted(std::string_view bytes) {
    constexpr size_t most = 24;
    std::string s = "\"";
    for (size_t i = 0; i < bytes.size() && i < most; i++) {
        // Unsigned, so that a byte from 0x80 up cannot give a negative index into hex; 0x0a comes
        // out as \x0a.
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            s += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789abcdef";
            s += "\\x";
            s += hex[c >> 4];
            s += hex[c & 15];
        }
    }
    if (bytes.size() > most) s += "...";
    return s + "\"";
}

bool starts_as(std::string_view bytes, line_kind kind) {
    const std::string_view magic = kind == line_kind::stream ? stream_magic : frame_magic;
    const size_t n = std::min(bytes.size(), magic.size());
    // A shorter input matches as a prefix: "FRA" and even no bytes at all pass for a frame,
    // "FRAMES" does not.
    return bytes.substr(0, n) == magic.substr(0, n) && (bytes.size() <= magic.size() || bytes[magic.size()] == ' ');
}

std::string wrong_start(std::string_view bytes, line_kind kind) {
    return kind == line_kind::stream ? "not a YUV4MPEG2 stream (it starts " + quoted(bytes) + ")"
                                     : "no FRAME marker where the frame should start (found " + quoted(bytes) + ")";
}

std::string parse_stream_header(std::string_view line, stream_header& out) {
    // starts_as accepts a cut-off magic word, so a complete line needs the length test too.
    if (line.size() < stream_magic.size() || !starts_as(line, line_kind::stream))
        return wrong_start(line, line_kind::stream);
    // Clears what an earlier parse left, as tags that are absent would not overwrite it.
    out = {};
    out.tags = split_tags(line.substr(stream_magic.size()));
    bool have_w = false, have_h = false, have_c = false;
    for (const std::string& tag : out.tags) {
        switch (tag[0]) {
        case 'W':
            // A repeated tag is checked again and the last one wins.
            if (auto e = parse_size(tag, "W", out.width); !e.empty()) return e;
            have_w = true;
            break;
        case 'H':
            if (auto e = parse_size(tag, "H", out.height); !e.empty()) return e;
            have_h = true;
            break;
        case 'I':
            if (tag.size() != 2 || std::string_view("ptbm?").find(tag[1]) == std::string_view::npos)
                return "malformed I tag " + quoted(tag) + ": Ip, It, Ib, Im or I? is wanted";
            out.interlace = tag[1];
            break;
        case 'C': {
            const sampling_tags* s = sampling_of(tag);
            if (!s) return "sampling " + quoted(tag) + " is not supported: " + samplings_wanted();
            out.format = s->format;
            out.result_format = s->result_format;
            have_c = true;
            break;
        }
        // Other tags, XYSCSS among them, are not checked here; they stay in out.tags for the
        // output header.
        default:
            break;
        }
    }
    // Tested after the loop because the tags may come in any order.
    if (!have_w) return "the stream header has no W tag (width)";
    if (!have_h) return "the stream header has no H tag (height)";
    if (!have_c) return "the stream header has no C tag, which means 4:2:0: " + samplings_wanted();
    return {};
}

std::string converted_stream_header(const stream_header& in) {
    std::string s(stream_magic);
    for (const std::string& tag : in.tags) {
        std::string_view written = tag;
        for (const sampling_tags& t : samplings) {
            // Both tests look at the original tag, not at the replacement, so a rewritten tag is
            // never converted twice.
            if (tag == t.c) written = t.result_c;
            if (tag == t.xyscss) written = t.result_xyscss;
        }
        s += ' ';
        s += written;
    }
    return s + '\n';
}

std::string parse_frame_header(std::string_view line, frame_header& out) {
    if (line.size() < frame_magic.size() || !starts_as(line, line_kind::frame))
        return wrong_start(line, line_kind::frame);
    out = {};
    out.tags = split_tags(line.substr(frame_magic.size()));
    for (size_t i = 0; i < out.tags.size(); i++) {
        const std::string& tag = out.tags[i];
        if (tag[0] != 'I') continue;
        out.interlace_tag = static_cast<int>(i);
        out.sampled = tag.size() != 4 ? sampling::unknown
                      : tag[2] == 'i' ? sampling::fields
                      : tag[2] == 'p' ? sampling::progressive
                                      : sampling::unknown;
    }
    return {};
}

std::string converted_frame_header(const frame_header& in, bool field_mode) {
    std::string s(frame_magic);
    for (size_t i = 0; i < in.tags.size(); i++) {
        s += ' ';
        if (static_cast<int>(i) == in.interlace_tag && in.tags[i].size() == 4)
            s += in.tags[i].substr(0, 3) + (field_mode ? 'i' : 'p');
        else
            s += in.tags[i];
    }
    return s + '\n';
}

}  // namespace chromdn::y4m
