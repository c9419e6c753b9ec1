// SPDX-License-Identifier: BSD-2-Clause
#include "layout.h"

#include "bands.h"

#include "y4m.h"

namespace chromdn {

namespace {

// One chroma row for every luma row is what marks a 4:2:2 input format here; every other format in
// the table counts as a 4:2:0 result.
bool is_source(const chromdn_format_info& f) { return f.vertical_subsampling == 1; }

// The names of the formats that `keep` keeps, in the library's order, as
// a list for a message ("a, b or c").
template <typename Keep>
std::string names_where(Keep keep) {
    std::string list, last;
    for (int id = chromdn_format_next(CHROMDN_FORMAT_NONE); id; id = chromdn_format_next(id)) {
        const chromdn_format_info* f = chromdn_format_describe(id);
        if (!keep(*f)) continue;
        // The newest match is held back in `last`, so that " or " can go before the final one: for
        // a, b, c the list grows from "" to "a" to "a, b", and c is joined at the return. A single
        // match comes back alone.
        if (!last.empty()) list += (list.empty() ? "" : ", ") + last;
        last = f->name;
    }
    return list.empty() ? last : list + " or " + last;
}

}  // namespace

std::string format_named(std::string_view name, const char* option, bool source, int& format) {
    // The copy supplies the terminating null that a string_view does not promise.
    const int id = chromdn_format_by_name(std::string(name).c_str());
    const chromdn_format_info* f = chromdn_format_describe(id);
    // `format` is written only on success, so a rejected name leaves the caller's value as it was.
    if (f && is_source(*f) == source) {
        format = id;
        return {};
    }
    const std::string wanted =
        names_where([&](const chromdn_format_info& g) { return is_source(g) == source; }) + " is wanted";
    if (!f) return "unknown layout " + y4m::quoted(name) + " for " + option + ": " + wanted;
    // Reached only for a known format of the wrong kind, so what it is follows from `source`
    // alone.
    return "layout " + y4m::quoted(name) + " for " + option + " is " + (source ? "4:2:0" : "4:2:2") + ", not " +
           (source ? "4:2:2" : "4:2:0") + ": " + wanted;
}

int planar_result(int source) {
    const chromdn_format_info* s = chromdn_format_describe(source);
    // An unknown source skips the loop and yields CHROMDN_FORMAT_NONE. Otherwise the first match
    // in the library's order wins, and asking for three planes passes over formats with
    // interleaved chroma.
    for (int id = chromdn_format_next(CHROMDN_FORMAT_NONE); s && id; id = chromdn_format_next(id)) {
        const chromdn_format_info* f = chromdn_format_describe(id);
        if (!is_source(*f) && f->planes == 3 && f->bits == s->bits) return id;
    }
    return CHROMDN_FORMAT_NONE;
}

std::string result_fits(int source, int result, const char* option) {
    const chromdn_format_info* s = chromdn_format_describe(source);
    const chromdn_format_info* r = chromdn_format_describe(result);
    if (!s || !r) return "an unknown layout";
    if (s->bits == r->bits) return {};
    return std::string(option) + " " + r->name + " (" + std::to_string(r->bits) + " bits) does not keep the depth of " +
           s->name + " (" + std::to_string(s->bits) + " bits): " +
           names_where([&](const chromdn_format_info& g) { return !is_source(g) && g.bits == s->bits; }) +
           " is wanted";
}

int frame_layout::lay_out(int f, int w, int h) {
    *this = {};
    const chromdn_format_info* info = chromdn_format_describe(f);
    if (!info) return CHROMDN_EFORMAT;
    for (int p = 0; p < info->planes; p++) {
        int row_bytes = 0, rows = 0;
        // Failing here leaves `planes` at 0, since it is set only after the loop, so at() would
        // then give a picture without planes.
        if (const int e = chromdn_plane_size(f, w, h, p, &row_bytes, &rows)) return e;
        stride[p] = row_bytes;
        // The running total is the next plane's start: a 4x2 8-bit planar 4:2:0 frame has planes
        // of 8, 2 and 2 bytes, hence offsets 0, 8 and 10 and 12 bytes in all.
        offset[p] = bytes;
        bytes += static_cast<size_t>(row_bytes) * static_cast<size_t>(rows);
    }
    format = f;
    width = w;
    height = h;
    planes = info->planes;
    align = info->bits > 8 ? 2 : 1;  // wider samples sit in 16-bit words
    return CHROMDN_OK;
}

chromdn_picture frame_layout::at(const uint8_t* frame) const {
    chromdn_picture pic{format, width, height, {nullptr, nullptr, nullptr}, {0, 0, 0}};
    for (int p = 0; p < planes; p++) {
        pic.data[p] = const_cast<uint8_t*>(frame) + offset[p];  // a source's planes are only read
        pic.stride[p] = stride[p];
    }
    return pic;
}

int convert_frame(const frame_layout& in, const uint8_t* src, const frame_layout& out, uint8_t* dst, int mode,
                  band_workers& bands) {
    const chromdn_picture s = in.at(src), d = out.at(dst);
    // The frame goes to a file or a pipe: nothing here reads it again but
    // the write that sends it on.
    const int cold = mode | CHROMDN_COLD_RESULT;
    if (bands.threads() == 1) return chromdn_convert(&s, &d, cold);
    // Bands are counted in output chroma rows, one for two picture rows, rounded up so that an odd
    // last row is covered: height 5 gives 3.
    return bands.run((in.height + 1) / 2, [&](int first, int count) {
        return chromdn_convert_rows(&s, &d, cold, first, count);
    });
}

}  // namespace chromdn
