// SPDX-License-Identifier: BSD-2-Clause
#include "formats.h"

namespace chromdn {

namespace {

// Describes the supported picture formats in one constant table and answers queries from it. Small
// helpers build the block shapes of each row, and a compile-time check rejects rows that
// contradict themselves, so the functions below use the entries without checking them again.
// Lookups by id, by name and by succession all scan this table, while the plane arithmetic works
// from the row its caller passes in. Nothing here changes at run time, so the calls need no order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words are read as this machine's own: little-endian");

// The blocks of each layout's planes: packed groups of two pixels (four
// samples), v210's blocks of six pixels in 16 bytes, a plane of luma (one
// sample a pixel), of chroma (one sample every two), of Cb Cr pairs (two
// samples every two pixels); b bytes a sample.
constexpr plane_blocks group(int b) { return {2, 4 * b}; }
constexpr plane_blocks luma(int b) { return {1, b}; }
constexpr plane_blocks chroma(int b) { return {2, b}; }
constexpr plane_blocks pairs(int b) { return {2, 2 * b}; }
// The width stays 1, not 0, because plane_geometry divides by it; zero bytes mark the plane as
// absent.
constexpr plane_blocks none = {1, 0};

// Row order matters: chromdn_format_next walks it, and a name search takes the first match. Names
// and aliases must be lower case, since only the caller's spelling is folded.
constexpr format_def formats[] = {
    {{"uyvy", 8, 1, 1, 0}, CHROMDN_UYVY, layout::packed, false, 1, 1, {group(1), none, none}, 1, {"uyvy422", nullptr}},
    {{"yuy2", 8, 1, 1, 0}, CHROMDN_YUY2, layout::packed, true, 1, 1, {group(1), none, none}, 1, {"yuyv422", "yuyv"}},
    {{"i422", 8, 3, 1, 0}, CHROMDN_I422, layout::planar, false, 1, 1, {luma(1), chroma(1), chroma(1)}, 1,
     {"yuv422p", "y42b"}},
    {{"nv16", 8, 2, 1, 0}, CHROMDN_NV16, layout::semi_planar, false, 1, 1, {luma(1), pairs(1), none}, 1,
     {nullptr, nullptr}},
    {{"v210", 10, 1, 1, 0}, CHROMDN_V210, layout::v210, false, 2, 2, {{6, 16}, none, none}, 128, {nullptr, nullptr}},
    {{"i422_10", 10, 3, 1, 0}, CHROMDN_I422_10, layout::planar, false, 2, 1, {luma(2), chroma(2), chroma(2)}, 1,
     {"yuv422p10le", "i422_10le"}},
    {{"i422_12", 12, 3, 1, 0}, CHROMDN_I422_12, layout::planar, false, 2, 1, {luma(2), chroma(2), chroma(2)}, 1,
     {"yuv422p12le", "i422_12le"}},
    {{"i422_16", 16, 3, 1, 0}, CHROMDN_I422_16, layout::planar, false, 2, 1, {luma(2), chroma(2), chroma(2)}, 1,
     {"yuv422p16le", nullptr}},
    {{"p210", 10, 2, 1, 6}, CHROMDN_P210, layout::semi_planar, false, 2, 1, {luma(2), pairs(2), none}, 1,
     {"p210le", nullptr}},
    {{"y210", 10, 1, 1, 6}, CHROMDN_Y210, layout::packed, true, 2, 1, {group(2), none, none}, 1, {"y210le", nullptr}},
    {{"i420", 8, 3, 2, 0}, CHROMDN_I420, layout::planar, false, 1, 1, {luma(1), chroma(1), chroma(1)}, 1,
     {"yuv420p", nullptr}},
    {{"nv12", 8, 2, 2, 0}, CHROMDN_NV12, layout::semi_planar, false, 1, 1, {luma(1), pairs(1), none}, 1,
     {nullptr, nullptr}},
    {{"i420_10", 10, 3, 2, 0}, CHROMDN_I420_10, layout::planar, false, 2, 1, {luma(2), chroma(2), chroma(2)}, 1,
     {"yuv420p10le", "i420_10le"}},
    {{"i420_12", 12, 3, 2, 0}, CHROMDN_I420_12, layout::planar, false, 2, 1, {luma(2), chroma(2), chroma(2)}, 1,
     {"yuv420p12le", "i420_12le"}},
    {{"i420_16", 16, 3, 2, 0}, CHROMDN_I420_16, layout::planar, false, 2, 1, {luma(2), chroma(2), chroma(2)}, 1,
     {"yuv420p16le", nullptr}},
    {{"p010", 10, 2, 2, 6}, CHROMDN_P010, layout::semi_planar, false, 2, 1, {luma(2), pairs(2), none}, 1,
     {"p010le", "p010_10le"}},
};

// Every row is whole: MSB-aligned words leave `shift` bits below their
// samples, a plane count that fits the layout, blocks for each plane.
constexpr bool rows_consistent() {
    for (const format_def& f : formats) {
        if (f.sample_bytes == 1 ? f.info.bits != 8 : f.info.bits <= 8 || f.info.bits > 16) return false;
        // Samples sit either at the bottom of the word or flush with its top: 10 bits allow a
        // shift of 0 or 6.
        if (f.info.shift != 0 && f.info.shift != 16 - f.info.bits) return false;
        const int planes = f.kind == layout::planar ? 3 : f.kind == layout::semi_planar ? 2 : 1;
        if (f.info.planes != planes) return false;
        for (int p = 0; p < 3; p++)
            if ((p < planes) != (f.blocks[p].bytes > 0) || f.blocks[p].pixels < 1) return false;
        if (f.width_step < 1 || f.row_align < 1) return false;
        // Single-plane layouts carry chroma in plane 0, which plane_geometry always gives all h
        // rows, so they cannot have vertically halved chroma.
        if (!f.source() && (f.kind == layout::packed || f.kind == layout::v210)) return false;
    }
    return true;
}
static_assert(rows_consistent());

}  // namespace

// The pointer leads into the static table, so it stays valid and must not be freed; an unknown id
// gives nullptr.
const format_def* format_of(int id) {
    for (const format_def& f : formats)
        if (f.id == id) return &f;
    return nullptr;
}

void plane_geometry(const format_def& f, int w, int h, int p, int& row_bytes, int& rows) {
    // Halved chroma rounds up, so 5 picture rows need 3 chroma rows.
    rows = p == 0 || f.source() ? h : chroma_width(h);
    const plane_blocks b = f.blocks[p];
    const int blocks = w / b.pixels + (w % b.pixels != 0);
    // For v210 at width 1280, 214 blocks of 16 bytes make 3424, which rounds up to 3456, a
    // multiple of 128.
    row_bytes = (blocks * b.bytes + f.row_align - 1) / f.row_align * f.row_align;
}

}  // namespace chromdn

using namespace chromdn;

extern "C" {

const chromdn_format_info* chromdn_format_describe(int format) {
    const format_def* f = format_of(format);
    return f ? &f->info : nullptr;
}

int chromdn_format_by_name(const char* name) {
    if (!name) return CHROMDN_FORMAT_NONE;
    auto same = [](const char* a, const char* b) {  // ASCII, any case
        for (; *a && *b; a++, b++) {
            const char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
            if (x != *b) return false;
        }
        // Equal only if both strings end together; otherwise "yuv422p" would match "yuv422p10le".
        return *a == *b;
    };
    for (const format_def& f : formats) {
        if (same(name, f.info.name)) return f.id;
        for (const char* alias : f.aliases)
            if (alias && same(name, alias)) return f.id;
    }
    return CHROMDN_FORMAT_NONE;
}

// Starting from CHROMDN_FORMAT_NONE and feeding each result back visits every format once. The
// loop stops short of the last row, so the last format, like an unknown id, returns
// CHROMDN_FORMAT_NONE.
int chromdn_format_next(int format) {
    constexpr size_t count = sizeof formats / sizeof formats[0];
    if (format == CHROMDN_FORMAT_NONE) return formats[0].id;
    for (size_t i = 0; i + 1 < count; i++)
        if (formats[i].id == format) return formats[i + 1].id;
    return CHROMDN_FORMAT_NONE;
}

}  // extern "C"
