// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// YUV4MPEG2 headers: the stream's header line and each frame's, read into
// their tags and written back out with what the conversion changes.
//
// A stream header is "YUV4MPEG2", then tags separated by spaces, then a
// newline; a tag is one letter and its value (W width, H height, F rate,
// A aspect, I interlacing, C sampling, X an extension word, any other
// letter kept as it is). A frame is "FRAME", optional tags of the same
// form, a newline, then the planes Y, Cb, Cr.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace chromdn::y4m {

// The longest header line taken, newline included.
constexpr size_t max_line = 65536;

struct stream_header {
    int width = 0, height = 0;
    char interlace = 0;  // the I tag's letter ('p', 't', 'b', 'm', '?'), 0 when there is none
    int format = 0;         // the frames' chromdn_format, from the C tag: planar 4:2:2
    int result_format = 0;  // the converted frames': planar 4:2:0 of the same depth
    std::vector<std::string> tags;  // every tag, in order
};

// Reads a stream header line (without its newline) into `out`; returns ""
// or what is wrong with it.
std::string parse_stream_header(std::string_view line, stream_header& out);

// The header of the 4:2:0 stream made from a 4:2:2 one, with its newline:
// the C tag and ffmpeg's XYSCSS tag as the converted frames are sampled
// (C422 -> C420mpeg2, C422p10 -> C420p10, ...; XYSCSS=422 ->
// XYSCSS=420MPEG2, XYSCSS=422P10 -> XYSCSS=420P10, ...), every other tag
// unchanged.
std::string converted_stream_header(const stream_header& in);

// How a frame of a mixed stream says it was sampled, from its I tag.
enum class sampling { unknown, progressive, fields };

struct frame_header {
    std::vector<std::string> tags;
    int interlace_tag = -1;  // index of the I tag in tags, -1 when there is none
    sampling sampled = sampling::unknown;  // from a three-letter I tag
};

// Reads a frame header line (without its newline); returns "" or what is
// wrong with it.
std::string parse_frame_header(std::string_view line, frame_header& out);

// The converted frame's header line, with its newline: the tags as they
// came, except that a three-letter I tag's last letter says how the chroma
// was subsampled now ('i' per field, 'p' over the frame).
std::string converted_frame_header(const frame_header& in, bool field_mode);

// The two kinds of header line, by their first word.
enum class line_kind { stream, frame };

// True when `bytes` may be the start of a header line of this kind: its
// word, then a space or nothing more.
bool starts_as(std::string_view bytes, line_kind kind);

// What is wrong with a line that does not start as a `kind` line should.
std::string wrong_start(std::string_view bytes, line_kind kind);

// A short printable rendering of the start of `bytes`, for messages.
std::string quoted(std::string_view bytes);

}  // namespace chromdn::y4m
