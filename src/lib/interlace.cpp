// SPDX-License-Identifier: BSD-2-Clause
// The interlace watch: whether pictures hold two fields of two moments.
//
// A sample of one field sticks out of the other field's rows above and
// below it where the two do not fit: the comb. Summed over a grid of luma
// samples, for three weaves of two fields: the picture's own, its top field
// with the bottom field of the picture before, its bottom field with the
// top field before. Progressive pictures that move fit their own weave
// best by far: the weaves across pictures are a frame's motion apart.
// Interlaced ones fit their own weave about as well as one across (the
// fields of both are half a frame apart), and worse the other (one and a
// half). Detail one line high that stands still combs all three alike, and
// so does noise; a picture counts only where the weaves differ clearly.
#include "interlace.h"

#include <cstdlib>
#include <cstring>

namespace chromdn {
namespace {

// Samples looked at a picture, at most: every step_x-th column of the rows
// around every step_y-th row (step_y odd, so that the centre rows take
// turns between the fields). bench/comb_rates.py finds the same verdicts
// on every clip of its own with 2^18.
constexpr long long grid_samples = 1 << 16;

// A picture moved enough to tell when its worse weave across pictures
// combs more than its own, by `moved` / 256 of an 8-bit level a sample
// looked at, and by far more than chance: noise combs every weave alike,
// its differences from sample to sample cancel, where those of motion add
// up. The sum of the differences must be `clear` times the root of the sum
// of their squares (a t-test; noise passes 6 one time in a billion). Still
// detail combs every weave alike too, and adds nothing to either sum. The
// picture shows two moments when its better weave across pictures lies
// nearer its own weave than its worse one (below `across_share` of the
// way), and where the weaves differ its own combs by at least `own_share`
// of what its worse one does: a progressive picture that moves up or down
// by an odd number of rows fits one weave across perfectly, as well as its
// own, which has no comb there.
constexpr long long moved = 1;
constexpr double clear = 6;
constexpr double across_share = 0.5;
constexpr double own_share = 0.1;

// The verdict: combed as soon as `combed_pictures` pictures showed two
// moments in the same field order; not combed once `moving_pictures` have
// counted without that, or after `most_pictures`, however few counted.
constexpr int moving_pictures = 5;
constexpr int combed_pictures = 3;
constexpr int most_pictures = 50;

// How a format holds its luma, read in 8-bit steps.
enum class luma_kind { bytes, words, v210 };

struct luma_reader {
    luma_kind kind;
    int first, step;  // bytes: the sample at byte first + x * step; words: the word at first + x * step
    int down;         // words: the right shift to 8 bits (alignment and depth)

    // Every `every`-th sample of a row, from the first, `count` of them, into out.
    void row(const uint8_t* row, int every, int count, uint8_t* out) const {
        switch (kind) {
        case luma_kind::bytes: {
            const uint8_t* at = row + first;
            const ptrdiff_t jump = ptrdiff_t(step) * every;
            for (int c = 0; c < count; c++, at += jump) out[c] = *at;
            return;
        }
        case luma_kind::words: {
            const uint8_t* at = row + 2 * first;
            const ptrdiff_t jump = 2 * ptrdiff_t(step) * every;
            for (int c = 0; c < count; c++, at += jump) {
                const int v = (at[0] | (at[1] << 8)) >> down;
                out[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
            }
            return;
        }
        case luma_kind::v210: break;
        }
        // Six pixels in four little-endian 32-bit words: Y0 in word 0's
        // middle ten bits, Y1 and Y2 in word 1's low and high, Y3 in word
        // 2's middle, Y4 and Y5 in word 3's low and high. The row's luma
        // first, block by block, then every `every`-th of it.
        const int width = (count - 1) * every + 1;
        uint8_t* luma = every == 1 ? out : scratch;
        auto word = [](const uint8_t* b) { return b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24); };
        for (int x = 0; x < width; x += 6, row += 16) {
            const uint32_t w0 = word(row), w1 = word(row + 4), w2 = word(row + 8), w3 = word(row + 12);
            const uint8_t six[6] = {uint8_t(w0 >> 12), uint8_t(w1 >> 2),  uint8_t(w1 >> 22),
                                    uint8_t(w2 >> 12), uint8_t(w3 >> 2), uint8_t(w3 >> 22)};
            for (int i = 0; i < 6 && x + i < width; i++) luma[x + i] = six[i];
        }
        if (luma != out)
            for (int c = 0; c < count; c++) out[c] = luma[c * every];
    }
    uint8_t* scratch;  // v210: a row's luma, width bytes
};

luma_reader reader_of(int format, const chromdn_format_info& info) {
    const int down = info.shift + info.bits - 8;
    switch (format) {
    case CHROMDN_UYVY: return {luma_kind::bytes, 1, 2, 0, nullptr};
    case CHROMDN_YUY2: return {luma_kind::bytes, 0, 2, 0, nullptr};
    case CHROMDN_Y210: return {luma_kind::words, 0, 2, down, nullptr};
    case CHROMDN_V210: return {luma_kind::v210, 0, 0, 0, nullptr};
    default: break;
    }
    // Planar and semi-planar: plane 0 is luma alone.
    if (info.bits == 8) return {luma_kind::bytes, 0, 1, 0, nullptr};
    return {luma_kind::words, 0, 1, down, nullptr};
}

// How far b sticks out beyond both a and d (0 when it lies between them),
// in 16 bits, the lanes the compiler's vectors take it in.
inline int16_t sticks_out(int16_t a, int16_t b, int16_t d) {
    const int16_t lo = a < d ? a : d, hi = a < d ? d : a;
    const int16_t above = static_cast<int16_t>(b - hi), below = static_cast<int16_t>(lo - b);
    return static_cast<int16_t>((above > 0 ? above : 0) + (below > 0 ? below : 0));
}

}  // namespace
}  // namespace chromdn

using namespace chromdn;

struct chromdn_watch {
    int width, height;
    int step_x, step_y;
    int columns, centre_rows;  // the grid: columns x centre rows, 3 rows read around each centre
    uint8_t* last;             // the picture before: for each centre row, its 3 rows' samples on the grid
    uint8_t* now;              // the picture looked at, one centre row's 3 rows
    uint8_t* row;              // a whole row's luma (v210's, unpacked)
    int combed_top, combed_bottom;  // pictures that showed two moments, by the field that came first
    weave_sums sums;
    chromdn_watch_tally tally;
};

namespace chromdn {
const weave_sums& last_weaves(const chromdn_watch* watch) { return watch->sums; }
}  // namespace chromdn

extern "C" {

int chromdn_watch_new(int width, int height, chromdn_watch** watch) {
    if (!watch) return CHROMDN_ENULL;
    *watch = nullptr;
    if (width < 0) return CHROMDN_ENEGATIVE;
    if (width > CHROMDN_MAX_SIZE || height > CHROMDN_MAX_SIZE || height < -CHROMDN_MAX_SIZE)
        return CHROMDN_ETOOLARGE;
    chromdn_watch* w = static_cast<chromdn_watch*>(std::calloc(1, sizeof(chromdn_watch)));
    if (!w) return CHROMDN_ENOMEM;
    w->width = width;
    w->height = height < 0 ? -height : height;
    const long long area = static_cast<long long>(width) * w->height;
    int step = 1;  // the least with area / step^2 samples at most
    while (area > grid_samples * step * step) step++;
    w->step_x = step;
    w->step_y = step | 1;
    if (width >= 1 && w->height >= 4) {
        w->columns = (width + step - 1) / step;
        w->centre_rows = (w->height - 2 + w->step_y - 1) / w->step_y;  // centres 1, 1 + step_y, ... below height - 1
        const size_t grid = static_cast<size_t>(w->columns) * w->centre_rows;
        w->last = static_cast<uint8_t*>(std::malloc(3 * grid));
        w->now = static_cast<uint8_t*>(std::malloc(3 * static_cast<size_t>(w->columns)));
        w->row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width)));
        if (!w->last || !w->now || !w->row) {
            chromdn_watch_free(w);
            return CHROMDN_ENOMEM;
        }
    } else {
        w->tally.verdict = CHROMDN_WATCH_NOT_COMBED;  // too small to show a comb
    }
    *watch = w;
    return CHROMDN_OK;
}

void chromdn_watch_free(chromdn_watch* watch) {
    if (!watch) return;
    std::free(watch->last);
    std::free(watch->now);
    std::free(watch->row);
    std::free(watch);
}

const chromdn_watch_tally* chromdn_watch_seen(const chromdn_watch* watch) { return watch ? &watch->tally : nullptr; }

int chromdn_watch_look(chromdn_watch* w, const chromdn_picture* pic) {
    if (!w || !pic) return CHROMDN_ENULL;
    if (w->tally.verdict != CHROMDN_WATCH_LOOKING) return w->tally.verdict;
    const chromdn_format_info* info = chromdn_format_describe(pic->format);
    if (!info) return CHROMDN_EFORMAT;
    if (!pic->data[0]) return CHROMDN_ENULL;
    const long long rows = pic->height < 0 ? -static_cast<long long>(pic->height) : pic->height;
    if (pic->width != w->width || rows != w->height) return CHROMDN_ESIZE;
    int row_bytes = 0;
    if (const int e = chromdn_plane_size(pic->format, pic->width, pic->height, 0, &row_bytes, nullptr)) return e;
    if (pic->stride[0] < row_bytes) return CHROMDN_ESTRIDE;
    if (info->bits > 8 && pic->format != CHROMDN_V210 &&
        ((reinterpret_cast<uintptr_t>(pic->data[0]) | static_cast<unsigned>(pic->stride[0])) & 1))
        return CHROMDN_EALIGN;

    luma_reader luma = reader_of(pic->format, *info);
    luma.scratch = w->row;
    // Row r of the picture, top-down; a bottom-up one from its last stored row.
    const uint8_t* top = static_cast<const uint8_t*>(pic->data[0]);
    ptrdiff_t stride = pic->stride[0];
    if (pic->height < 0) {
        top += static_cast<ptrdiff_t>(w->height - 1) * stride;
        stride = -stride;
    }
    const bool first = w->tally.pictures == 0;
    const int cols = w->columns;
    long long own = 0, top_first = 0, bottom_first = 0;
    long long own_moved = 0;  // own, over the samples where a weave across differs from it
    long long top_spread = 0, bottom_spread = 0;  // the sums of the squared differences from own, sample by sample
    for (int k = 0; k < w->centre_rows; k++) {
        const int r = 1 + k * w->step_y;
        uint8_t* now = w->now;
        for (int i = 0; i < 3; i++) luma.row(top + static_cast<ptrdiff_t>(r - 1 + i) * stride, w->step_x, cols, now + i * cols);
        uint8_t* last = w->last + static_cast<size_t>(k) * 3 * cols;
        if (!first) {
            // The centre row's field against the other field's rows around
            // it: of this picture, and across to the picture before.
            // Sums of one row fit 32 bits: at most 16384 samples of 255 (squared).
            int row_own = 0, row_own_moved = 0, centre_now = 0, centre_before = 0;
            unsigned spread_now = 0, spread_before = 0;
            for (int c = 0; c < cols; c++) {
                const int16_t a = now[c], b = now[cols + c], d = now[2 * cols + c];
                const int16_t pa = last[c], pb = last[cols + c], pd = last[2 * cols + c];
                const int16_t o = sticks_out(a, b, d);
                const int16_t n = static_cast<int16_t>(sticks_out(pa, b, pd) - o);
                const int16_t p = static_cast<int16_t>(sticks_out(a, pb, d) - o);
                row_own += o;
                row_own_moved += n != 0 || p != 0 ? o : 0;
                centre_now += n;
                centre_before += p;
                spread_now += unsigned(n * n);
                spread_before += unsigned(p * p);
            }
            own += row_own;
            own_moved += row_own_moved;
            // A top-field centre (even row) now with the bottom field before
            // fits when the top field comes first; a bottom-field centre
            // before with the top field now, too.
            const bool top_centre = r % 2 == 0;
            top_first += row_own + (top_centre ? centre_now : centre_before);
            bottom_first += row_own + (top_centre ? centre_before : centre_now);
            top_spread += top_centre ? spread_now : spread_before;
            bottom_spread += top_centre ? spread_before : spread_now;
        }
        std::memcpy(last, now, 3 * static_cast<size_t>(cols));
    }
    chromdn_watch_tally& t = w->tally;
    t.pictures++;
    const long long samples = static_cast<long long>(cols) * w->centre_rows;
    w->sums = {first ? 0 : samples, own, top_first, bottom_first};
    if (!first) {
        const bool top_worse = top_first > bottom_first;
        const long long worse = top_worse ? top_first : bottom_first, better = top_worse ? bottom_first : top_first;
        const double margin = double(worse - own), spread = double(top_worse ? top_spread : bottom_spread);
        if (256 * (worse - own) >= moved * samples && margin > 0 && margin * margin >= clear * clear * spread) {
            t.moving++;
            if (double(better - own) < across_share * margin && double(own_moved) >= own_share * (own_moved + margin)) {
                t.combed++;
                (top_first < bottom_first ? w->combed_top : w->combed_bottom)++;
            }
        }
    }
    if (w->combed_top >= combed_pictures || w->combed_bottom >= combed_pictures) {
        t.verdict = CHROMDN_WATCH_COMBED;
        t.field_order = w->combed_top >= combed_pictures ? 't' : 'b';
    } else if (t.moving >= moving_pictures || t.pictures >= most_pictures) {
        t.verdict = CHROMDN_WATCH_NOT_COMBED;
    }
    return t.verdict;
}

}  // extern "C"
