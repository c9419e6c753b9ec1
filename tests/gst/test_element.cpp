// SPDX-License-Identifier: BSD-2-Clause
// The chromdn GStreamer element in a GstHarness: the caps it gives for each
// input, output planes equal to the library's for every format, mode and
// interlace-mode, strided input with GstVideoMeta, mixed streams, thread
// counts, and the bad inputs. The plugin comes from the build tree alone,
// in a registry of the tests' own, scanned in the test's process (a
// sanitized plugin cannot load into GStreamer's scanner helper); every
// warning is fatal.
#include <gtest/gtest.h>

#include <chromdn.h>
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "format_model.h"

namespace {

using bytes = std::vector<uint8_t>;

class GstEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("GST_PLUGIN_PATH", CHROMDN_GST_PLUGIN_DIR, 1);
        setenv("GST_PLUGIN_SYSTEM_PATH_1_0", "", 1);
        setenv("GST_REGISTRY", CHROMDN_GST_REGISTRY_DIR "/gst-element-registry.bin", 1);
        setenv("GST_REGISTRY_FORK", "no", 1);
        g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL));
        gst_init(nullptr, nullptr);
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

// The formats the element offers, by GStreamer's names, each with the
// model's description of its layout: 4:2:2 sources, then 4:2:0 results, in
// the order of the element's caps.
const std::pair<const char*, int> element_formats[] = {
    {"UYVY", CHROMDN_UYVY},         {"YUY2", CHROMDN_YUY2},           {"Y42B", CHROMDN_I422},
    {"NV16", CHROMDN_NV16},         {"v210", CHROMDN_V210},           {"I422_10LE", CHROMDN_I422_10},
    {"Y210", CHROMDN_Y210},         {"I422_12LE", CHROMDN_I422_12},   {"I420", CHROMDN_I420},
    {"NV12", CHROMDN_NV12},         {"I420_10LE", CHROMDN_I420_10},   {"P010_10LE", CHROMDN_P010},
    {"I420_12LE", CHROMDN_I420_12},
};

const fmodel::format& model_of(const std::string& name) {
    for (const auto& [gst, id] : element_formats)
        if (name == gst)
            for (const fmodel::format& f : fmodel::formats())
                if (f.id == id) return f;
    ADD_FAILURE() << "no format " << name;
    return fmodel::formats().front();
}

// The element's sources (or results) of a depth (0: every depth), in order.
std::vector<std::string> formats_of_side(bool sources, int bits = 0) {
    std::vector<std::string> names;
    for (const auto& [gst, id] : element_formats) {
        const fmodel::format& f = model_of(gst);
        if (f.source == sources && (bits == 0 || f.bits == bits)) names.push_back(gst);
    }
    return names;
}

bytes joined(const std::vector<bytes>& planes) {
    bytes all;
    for (const bytes& p : planes) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::string caps_for(const std::string& format, int w, int h, const std::string& interlace,
                     const std::string& more = "") {
    return std::string("video/x-raw") + (interlace == "alternate" ? "(format:Interlaced)" : "") + ",format=" +
           format + ",width=" + std::to_string(w) + ",height=" + std::to_string(h) +
           ",framerate=25/1,interlace-mode=" + interlace + more;
}

GstVideoInfo info_of(const std::string& caps_string) {
    GstVideoInfo info;
    gst_video_info_init(&info);
    GstCaps* caps = gst_caps_from_string(caps_string.c_str());
    EXPECT_TRUE(caps && gst_video_info_from_caps(&info, caps)) << caps_string;
    if (caps) gst_caps_unref(caps);
    return info;
}

// A 4:2:2 picture in one of the element's formats, as tight planes of
// random samples in range (MSB-aligned words with random low bits, v210
// with random top bits, which nothing may read). With `one_field` it is
// one field of a frame `h` rows high, as a buffer of an alternate stream
// holds it: ceil(h/2) rows.
struct picture {
    std::string format;
    const fmodel::format* f;
    int w, h, rows;
    bool one_field;
    std::vector<bytes> planes;
    picture(const std::string& name, int width, int height, unsigned seed, bool field = false)
        : format(name), f(&model_of(name)), w(width), h(height), rows(field ? (height + 1) / 2 : height),
          one_field(field) {
        std::mt19937 rng(seed);
        const unsigned top = (1u << f->bits) - 1;
        for (int p = 0; p < fmodel::planes(*f); p++) {
            bytes b(fmodel::row_bytes(*f, w, p) * size_t(fmodel::plane_rows(*f, rows, p)));
            if (f->word_bytes == 1) {
                for (auto& x : b) x = static_cast<uint8_t>(rng());
            } else if (f->word_bytes == 2) {
                for (size_t i = 0; i + 1 < b.size(); i += 2) {
                    const unsigned word = (rng() % (top + 1)) << f->shift | (rng() & ((1u << f->shift) - 1));
                    b[i] = static_cast<uint8_t>(word), b[i + 1] = static_cast<uint8_t>(word >> 8);
                }
            } else {  // v210: three 10-bit samples a 32-bit word
                for (size_t i = 0; i + 3 < b.size(); i += 4) {
                    const uint32_t word = (rng() & 0x3ff) | (rng() & 0x3ff) << 10 | (rng() & 0x3ff) << 20 | rng() << 30;
                    for (int k = 0; k < 4; k++) b[i + size_t(k)] = static_cast<uint8_t>(word >> (8 * k));
                }
            }
            planes.push_back(std::move(b));
        }
    }

    // The model's 4:2:0 result in format `out` (by default the planar one of
    // the same depth), in a chromdn_mode, its planes tight and joined.
    bytes convert(int mode, std::string out = "") const {
        if (out.empty()) out = formats_of_side(false, f->bits).front();
        const fmodel::picture in = fmodel::read(*f, planes, w, rows);
        return joined(fmodel::write(model_of(out), fmodel::convert(in, mode, f->bits)));
    }
    std::string caps(const std::string& interlace = "progressive") const {
        return caps_for(format, w, h, one_field ? "alternate" : interlace);
    }
    // Field `parity` (0 top, 1 bottom) of this frame, whose height is even,
    // as a buffer of an alternate stream holds it: every plane's rows of
    // that parity.
    picture field(int parity) const {
        picture p = *this;
        p.one_field = true;
        p.rows = h / 2;
        for (size_t k = 0; k < planes.size(); k++) {
            const size_t row = fmodel::row_bytes(*f, w, int(k));
            p.planes[k].clear();
            for (int r = parity; r < h; r += 2)
                p.planes[k].insert(p.planes[k].end(), planes[k].begin() + ptrdiff_t(row * size_t(r)),
                                   planes[k].begin() + ptrdiff_t(row * size_t(r + 1)));
        }
        return p;
    }
    // As a buffer laid out as GStreamer lays it out for its caps, or with
    // rows `pad` bytes longer than that, described by a GstVideoMeta.
    GstBuffer* buffer(int pad = 0) const {
        const GstVideoInfo info = info_of(caps());
        if (pad) {
            std::vector<int> strides;
            for (int p = 0; p < fmodel::planes(*f); p++) strides.push_back(GST_VIDEO_INFO_PLANE_STRIDE(&info, p) + pad);
            return buffer_with_strides(strides);
        }
        GstBuffer* buf = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
        fill(buf, info.offset, info.stride);
        return buf;
    }
    // With planes one after the other, rows `strides` apart, described by a
    // GstVideoMeta (of the frame's height for one field too, as GStreamer
    // maps it). A stride below a row cuts each row short.
    GstBuffer* buffer_with_strides(const std::vector<int>& strides) const {
        gsize offsets[GST_VIDEO_MAX_PLANES] = {};
        gint s[GST_VIDEO_MAX_PLANES] = {};
        gsize size = 0;
        for (int p = 0; p < fmodel::planes(*f); p++) {
            s[p] = strides[size_t(p)];
            offsets[p] = size;
            size += size_t(s[p]) * size_t(fmodel::plane_rows(*f, rows, p));
        }
        GstBuffer* buf = gst_buffer_new_allocate(nullptr, size, nullptr);
        fill(buf, offsets, s);
        gst_buffer_add_video_meta_full(buf, GST_VIDEO_FRAME_FLAG_NONE, gst_video_format_from_string(format.c_str()), w,
                                       h, fmodel::planes(*f), offsets, s);
        return buf;
    }

private:
    void fill(GstBuffer* buf, const gsize* offsets, const gint* strides) const {
        GstMapInfo map;
        gst_buffer_map(buf, &map, GST_MAP_WRITE);
        memset(map.data, 0xee, map.size);
        for (int p = 0; p < fmodel::planes(*f); p++) {
            const size_t row = std::min(fmodel::row_bytes(*f, w, p), size_t(strides[p]));
            for (int r = 0; r < fmodel::plane_rows(*f, rows, p); r++)
                memcpy(map.data + offsets[p] + size_t(strides[p]) * size_t(r),
                       planes[size_t(p)].data() + fmodel::row_bytes(*f, w, p) * size_t(r), row);
        }
        gst_buffer_unmap(buf, &map);
    }
};

// A buffer marked as one field, the top or the bottom one.
GstBuffer* marked(GstBuffer* b, bool top) {
    GST_BUFFER_FLAG_SET(b, top ? GST_VIDEO_BUFFER_FLAG_TOP_FIELD : GST_VIDEO_BUFFER_FLAG_BOTTOM_FIELD);
    return b;
}

// Two fields' 4:2:0 results (joined tight planes in format `out`, of a
// w x h frame) woven into the frame's: each plane's rows taken in turn,
// top field first.
bytes weave(const std::string& out, int w, int h, const bytes& top, const bytes& bottom) {
    const fmodel::format& f = model_of(out);
    bytes frame;
    size_t at = 0;
    for (int p = 0; p < fmodel::planes(f); p++) {
        const size_t row = fmodel::row_bytes(f, w, p);
        const int rows = fmodel::plane_rows(f, h / 2, p);
        for (int r = 0; r < rows; r++)
            for (const bytes* field : {&top, &bottom})
                frame.insert(frame.end(), field->begin() + ptrdiff_t(at + row * size_t(r)),
                             field->begin() + ptrdiff_t(at + row * size_t(r + 1)));
        at += row * size_t(rows);
    }
    return frame;
}

// The planes of an output buffer, tight and joined, as its caps and meta say.
bytes planes_of(GstBuffer* buf, GstCaps* caps) {
    GstVideoInfo info;
    EXPECT_TRUE(gst_video_info_from_caps(&info, caps));
    const fmodel::format& f = model_of(gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info)));
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buf, GST_MAP_READ)) return {};
    bytes out;
    const int w = GST_VIDEO_INFO_WIDTH(&info), rows = GST_VIDEO_INFO_FIELD_HEIGHT(&info);
    for (int p = 0; p < fmodel::planes(f); p++) {
        const auto* data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p));
        const size_t stride = size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p)), row = fmodel::row_bytes(f, w, p);
        for (int r = 0; r < fmodel::plane_rows(f, rows, p); r++)
            out.insert(out.end(), data + stride * size_t(r), data + stride * size_t(r) + row);
    }
    gst_video_frame_unmap(&frame);
    return out;
}

// A harness around one chromdn element, fed with the given caps.
struct harness {
    GstHarness* h;
    GstBus* bus = nullptr;
    // `downstream`: the caps the harness's sink takes (any, when empty).
    explicit harness(const std::string& caps, const std::string& downstream = "") {
        h = gst_harness_new("chromdn");
        if (!downstream.empty()) gst_harness_set_sink_caps_str(h, downstream.c_str());
        gst_harness_set_src_caps_str(h, caps.c_str());
    }
    ~harness() {
        if (bus) {
            gst_element_set_bus(h->element, nullptr);
            gst_object_unref(bus);
        }
        gst_harness_teardown(h);
    }
    // The element's messages go to a bus of the harness's own.
    void watch_bus() {
        bus = gst_bus_new();
        gst_element_set_bus(h->element, bus);
    }
    // The first error on that bus: its message and debug text; posted false if none.
    struct bus_error {
        bool posted = false;
        std::string message, debug;
    };
    // The first error (or warning) on that bus, taken off it.
    bus_error pop_error(GstMessageType type = GST_MESSAGE_ERROR) {
        bus_error e;
        GstMessage* msg = gst_bus_pop_filtered(bus, type);
        if (!msg) return e;
        GError* err = nullptr;
        gchar* debug = nullptr;
        if (type == GST_MESSAGE_WARNING)
            gst_message_parse_warning(msg, &err, &debug);
        else
            gst_message_parse_error(msg, &err, &debug);
        e = {true, err->message, debug ? debug : ""};
        g_error_free(err);
        g_free(debug);
        gst_message_unref(msg);
        return e;
    }
    void set(const char* name, int value) { g_object_set(h->element, name, value, nullptr); }
    void set_mode(const char* mode) { gst_util_set_object_arg(G_OBJECT(h->element), "mode", mode); }
    // Pushes a buffer and takes the output's planes; empty if none came.
    bytes convert(GstBuffer* in) {
        EXPECT_EQ(gst_harness_push(h, in), GST_FLOW_OK);
        GstBuffer* out = gst_harness_try_pull(h);
        if (!out) return {};
        GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
        bytes planes = planes_of(out, caps);
        gst_caps_unref(caps);
        gst_buffer_unref(out);
        return planes;
    }
    std::string output_caps() {
        GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
        if (!caps) return "";
        gchar* s = gst_caps_to_string(caps);
        std::string out(s);
        g_free(s);
        gst_caps_unref(caps);
        return out;
    }
};

// Each 4:2:2 format into each 4:2:0 format of its depth, progressive and
// interleaved, in every mode, at even, odd and one-sample sizes (v210 lays
// out even widths only: its widths are rounded up).
TEST(Element, EveryFormatPairModeAndInterlaceModeGivesTheModelsPlanes) {
    struct size_case {
        int w, h;
    };
    const size_case sizes[] = {{720, 576}, {33, 17}, {1, 1}, {2, 3}, {101, 6}};
    unsigned seed = 1;
    for (const std::string& in : formats_of_side(true))
        for (const std::string& out : formats_of_side(false, model_of(in).bits))
            for (const char* interlace : {"progressive", "interleaved"})
                for (const char* mode : {"auto", "frame", "field"})
                    for (const size_case& s : sizes) {
                        const int w = in == "v210" ? s.w + s.w % 2 : s.w;
                        SCOPED_TRACE(in + " to " + out + " " + interlace + " mode=" + mode + " " +
                                     std::to_string(w) + "x" + std::to_string(s.h));
                        const picture pic(in, w, s.h, seed++);
                        harness hx(pic.caps(interlace), "video/x-raw,format=" + out);
                        hx.set_mode(mode);
                        const bool field = std::string(mode) == "field" ||
                                           (std::string(mode) == "auto" && std::string(interlace) == "interleaved");
                        EXPECT_TRUE(hx.convert(pic.buffer()) == pic.convert(field, out));
                    }
}

// Padded rows described by a GstVideoMeta, as an upstream pool may give,
// in every format, into each result of its depth.
TEST(Element, StridedInputWithVideoMeta) {
    for (const std::string& in : formats_of_side(true))
        for (const std::string& out : formats_of_side(false, model_of(in).bits)) {
            SCOPED_TRACE(in + " to " + out);
            const int w = in == "v210" ? 36 : 35;
            const picture pic(in, w, 21, 40);
            harness hx(pic.caps("interleaved"), "video/x-raw,format=" + out);
            EXPECT_TRUE(hx.convert(pic.buffer(28)) == pic.convert(CHROMDN_MODE_FIELDS, out));
        }
    // One field a buffer: the meta has the frame's height, the planes a field's rows.
    for (const char* in : {"v210", "NV16", "I422_12LE"}) {
        SCOPED_TRACE(std::string(in) + " alternate");
        const picture pic(in, 36, 21, 41, true);
        harness hx(pic.caps());
        EXPECT_TRUE(hx.convert(marked(pic.buffer(28), true)) == pic.convert(CHROMDN_MODE_TOP_FIELD));
    }
}

// In a mixed stream each buffer goes by its own interlaced flag; a mode
// set while playing decides from the next buffer on.
TEST(Element, MixedStreamFollowsEachBuffersFlagAndModeChangesApplyAtOnce) {
    harness hx(caps_for("Y42B", 64, 30, "mixed"));
    const bool flags[] = {true, false, false, true, true, false};
    for (size_t i = 0; i < std::size(flags); i++) {
        SCOPED_TRACE("buffer " + std::to_string(i));
        const picture pic("Y42B", 64, 30, 60 + unsigned(i));
        GstBuffer* buf = pic.buffer();
        if (flags[i]) GST_BUFFER_FLAG_SET(buf, GST_VIDEO_BUFFER_FLAG_INTERLACED);
        EXPECT_TRUE(hx.convert(buf) == pic.convert(flags[i]));
    }
    const picture pic("Y42B", 64, 30, 70);
    hx.set_mode("field");
    EXPECT_TRUE(hx.convert(pic.buffer()) == pic.convert(true));
    hx.set_mode("frame");
    GstBuffer* flagged = pic.buffer();
    GST_BUFFER_FLAG_SET(flagged, GST_VIDEO_BUFFER_FLAG_INTERLACED);
    EXPECT_TRUE(hx.convert(flagged) == pic.convert(false));
}

// An alternate stream (one field a buffer, marked top or bottom, the caps'
// height the frame's): under auto and field each buffer is filtered as the
// field its flag names (whatever field order the caps give), under frame
// as one picture; the output keeps the caps and the flag. Odd frame
// heights give fields of ceil(h/2) rows.
TEST(Element, AlternateStreamFiltersEachBufferAsItsField) {
    struct size_case {
        int w, h;
        const char* order;  // the caps' field order
    };
    const size_case sizes[] = {{64, 36, ""}, {34, 17, ",field-order=top-field-first"},
                               {2, 1, ",field-order=bottom-field-first"}};
    unsigned seed = 200;
    for (const std::string& in : formats_of_side(true))
        for (const char* mode : {"auto", "field", "frame"})
            for (const size_case& s : sizes) {
                SCOPED_TRACE(in + " mode=" + mode + " " + std::to_string(s.w) + "x" + std::to_string(s.h) + s.order);
                harness hx(caps_for(in, s.w, s.h, "alternate", s.order));
                hx.set_mode(mode);
                for (const bool top : {true, false, true, false}) {
                    const picture pic(in, s.w, s.h, seed++, true);
                    ASSERT_EQ(gst_harness_push(hx.h, marked(pic.buffer(), top)), GST_FLOW_OK);
                    GstBuffer* out = gst_harness_pull(hx.h);
                    GstCaps* caps = gst_pad_get_current_caps(hx.h->sinkpad);
                    const int want_mode = std::string(mode) == "frame" ? CHROMDN_MODE_FRAME
                                          : top                        ? CHROMDN_MODE_TOP_FIELD
                                                                       : CHROMDN_MODE_BOTTOM_FIELD;
                    EXPECT_TRUE(planes_of(out, caps) == pic.convert(want_mode));
                    EXPECT_EQ(GST_VIDEO_BUFFER_IS_TOP_FIELD(out), top);
                    EXPECT_EQ(GST_VIDEO_BUFFER_IS_BOTTOM_FIELD(out), !top);
                    GstCaps* want = gst_caps_from_string(
                        caps_for(formats_of_side(false, model_of(in).bits).front(), s.w, s.h, "alternate",
                                 s.order + std::string(",chroma-site=mpeg2,colorimetry=bt601"))
                            .c_str());
                    EXPECT_TRUE(gst_caps_is_equal(caps, want)) << hx.output_caps();
                    gst_caps_unref(want);
                    gst_caps_unref(caps);
                    gst_buffer_unref(out);
                }
            }
    // Under frame a buffer needs no flag.
    harness hx(caps_for("UYVY", 16, 8, "alternate"));
    hx.set_mode("frame");
    const picture pic("UYVY", 16, 8, 250, true);
    EXPECT_TRUE(hx.convert(pic.buffer()) == pic.convert(CHROMDN_MODE_FRAME));
}

// A frame's two fields sent as an alternate stream give, woven, the bytes
// of the frame sent interleaved (for a frame height that is a multiple of
// 4), into each result: the fields are told apart by their flags alone.
TEST(Element, AlternateFieldsWeaveIntoTheInterleavedFrame) {
    for (const std::string& in : formats_of_side(true))
        for (const std::string& out : formats_of_side(false, model_of(in).bits)) {
            SCOPED_TRACE(in + " to " + out);
            const picture frame(in, 50, 40, 300);
            harness woven(frame.caps("interleaved"), "video/x-raw,format=" + out);
            const bytes want = woven.convert(frame.buffer());
            EXPECT_TRUE(want == frame.convert(CHROMDN_MODE_FIELDS, out));
            harness fields(caps_for(in, 50, 40, "alternate"), "video/x-raw(format:Interlaced),format=" + out);
            bytes got[2];
            for (const int parity : {0, 1}) {
                got[parity] = fields.convert(marked(frame.field(parity).buffer(), parity == 0));
            }
            EXPECT_TRUE(weave(out, 50, 40, got[0], got[1]) == want);
        }
}

// Interleaved frames, and the fields of an alternate stream (whose bands
// are a field's rows, filtered with that field's taps).
TEST(Element, EveryThreadCountGivesTheSameBytes) {
    struct thread_case {
        const char* format;
        const char* interlace;
    };
    for (const thread_case c : {thread_case{"UYVY", "interleaved"}, thread_case{"Y42B", "interleaved"},
                                thread_case{"v210", "interleaved"}, thread_case{"I422_10LE", "alternate"}}) {
        const bool alternate = std::string(c.interlace) == "alternate";
        const picture pic(c.format, 1920, 1080, 80, alternate);
        const bytes want = pic.convert(alternate ? CHROMDN_MODE_BOTTOM_FIELD : CHROMDN_MODE_FIELDS);
        const auto buffer = [alternate](const picture& p) {
            return alternate ? marked(p.buffer(), false) : p.buffer();
        };
        harness hx(pic.caps(c.interlace));
        for (int threads = 1; threads <= 8; threads++) {
            SCOPED_TRACE(std::string(c.format) + " " + c.interlace + ", threads " + std::to_string(threads));
            hx.set("n-threads", threads);
            EXPECT_TRUE(hx.convert(buffer(pic)) == want);
        }
        // Frames written with streaming stores: the same bytes, in one band or several.
        hx.set("cold-output", TRUE);
        for (int threads : {1, 3}) {
            SCOPED_TRACE(std::string(c.format) + " " + c.interlace + ", cold-output, threads " + std::to_string(threads));
            hx.set("n-threads", threads);
            EXPECT_TRUE(hx.convert(buffer(pic)) == want);
        }
        hx.set("cold-output", FALSE);
        const picture small(c.format, 10, alternate ? 5 : 3, 81, alternate);  // fewer chroma rows than threads
        hx.set("n-threads", 8);
        gst_harness_set_src_caps_str(hx.h, small.caps(c.interlace).c_str());
        EXPECT_TRUE(hx.convert(buffer(small)) ==
                    small.convert(alternate ? CHROMDN_MODE_BOTTOM_FIELD : CHROMDN_MODE_FIELDS));
    }
}

// The caps each input gets: the planar 4:2:0 format of its depth, of the
// same size, rate, aspect ratio, colorimetry, interlace-mode and field
// order; the chroma site mpeg2, unless the input says its chroma is
// centred horizontally (jpeg, or v-cosited, whose vertical siting 4:2:2
// chroma does not have). Where neither the input nor downstream names a
// colorimetry, the output names the one GStreamer assumes for the size
// (bt601 up to 576 lines, bt709 above), without which
// gst_video_info_from_caps would read an SD chroma site as centred.
TEST(Element, CapsCarryOverWithTheChromaSite) {
    struct caps_case {
        std::string in, want;
        std::string downstream = "";
    };
    const caps_case cases[] = {
        {"video/x-raw,format=UYVY,width=720,height=576,framerate=25/1,interlace-mode=progressive,"
         "pixel-aspect-ratio=16/15,colorimetry=bt601",
         "video/x-raw, format=(string)I420, width=(int)720, height=(int)576, framerate=(fraction)25/1, "
         "interlace-mode=(string)progressive, pixel-aspect-ratio=(fraction)16/15, colorimetry=(string)bt601, "
         "chroma-site=(string)mpeg2"},
        {"video/x-raw,format=UYVY,width=1920,height=1080,framerate=30000/1001,interlace-mode=interleaved,"
         "field-order=top-field-first,colorimetry=bt709,chroma-site=jpeg",
         "video/x-raw, format=(string)I420, width=(int)1920, height=(int)1080, framerate=(fraction)30000/1001, "
         "interlace-mode=(string)interleaved, field-order=(string)top-field-first, colorimetry=(string)bt709, "
         "chroma-site=(string)jpeg"},
        {"video/x-raw,format=Y42B,width=720,height=480,framerate=30000/1001,interlace-mode=mixed,"
         "chroma-site=mpeg2",
         "video/x-raw, format=(string)I420, width=(int)720, height=(int)480, framerate=(fraction)30000/1001, "
         "interlace-mode=(string)mixed, chroma-site=(string)mpeg2, colorimetry=(string)bt601"},
        {"video/x-raw,format=Y42B,width=5,height=3,framerate=0/1,interlace-mode=interleaved,"
         "field-order=bottom-field-first",
         "video/x-raw, format=(string)I420, width=(int)5, height=(int)3, framerate=(fraction)0/1, "
         "interlace-mode=(string)interleaved, field-order=(string)bottom-field-first, chroma-site=(string)mpeg2, "
         "colorimetry=(string)bt601"},
        {"video/x-raw,format=v210,width=1920,height=1080,framerate=25/1,interlace-mode=interleaved,"
         "field-order=top-field-first,colorimetry=bt709,pixel-aspect-ratio=1/1",
         "video/x-raw, format=(string)I420_10LE, width=(int)1920, height=(int)1080, framerate=(fraction)25/1, "
         "interlace-mode=(string)interleaved, field-order=(string)top-field-first, colorimetry=(string)bt709, "
         "pixel-aspect-ratio=(fraction)1/1, chroma-site=(string)mpeg2"},
        {"video/x-raw,format=I422_12LE,width=3,height=5,framerate=50/1,interlace-mode=progressive,"
         "colorimetry=bt2020,chroma-site=jpeg",
         "video/x-raw, format=(string)I420_12LE, width=(int)3, height=(int)5, framerate=(fraction)50/1, "
         "interlace-mode=(string)progressive, colorimetry=(string)bt2020, chroma-site=(string)jpeg"},
        {"video/x-raw,format=YUY2,width=640,height=480,framerate=30/1,interlace-mode=progressive,"
         "chroma-site=v-cosited",
         "video/x-raw, format=(string)I420, width=(int)640, height=(int)480, framerate=(fraction)30/1, "
         "interlace-mode=(string)progressive, chroma-site=(string)jpeg, colorimetry=(string)bt601"},
        {"video/x-raw,format=NV16,width=640,height=480,framerate=30/1,interlace-mode=progressive,"
         "chroma-site=cosited",
         "video/x-raw, format=(string)I420, width=(int)640, height=(int)480, framerate=(fraction)30/1, "
         "interlace-mode=(string)progressive, chroma-site=(string)mpeg2, colorimetry=(string)bt601"},
        {"video/x-raw(format:Interlaced),format=I422_10LE,width=1920,height=1080,framerate=30000/1001,"
         "interlace-mode=alternate,field-order=bottom-field-first,colorimetry=bt709",
         "video/x-raw(format:Interlaced), format=(string)I420_10LE, width=(int)1920, height=(int)1080, "
         "framerate=(fraction)30000/1001, interlace-mode=(string)alternate, field-order=(string)bottom-field-first, "
         "colorimetry=(string)bt709, chroma-site=(string)mpeg2"},
        // the colorimetry of the size: HD, and SD as alternate fields (the frame's height counts)
        {"video/x-raw,format=UYVY,width=1280,height=720,framerate=50/1,interlace-mode=progressive",
         "video/x-raw, format=(string)I420, width=(int)1280, height=(int)720, framerate=(fraction)50/1, "
         "interlace-mode=(string)progressive, chroma-site=(string)mpeg2, colorimetry=(string)bt709"},
        {"video/x-raw(format:Interlaced),format=v210,width=720,height=576,framerate=25/1,"
         "interlace-mode=alternate,field-order=top-field-first",
         "video/x-raw(format:Interlaced), format=(string)I420_10LE, width=(int)720, height=(int)576, "
         "framerate=(fraction)25/1, interlace-mode=(string)alternate, field-order=(string)top-field-first, "
         "chroma-site=(string)mpeg2, colorimetry=(string)bt601"},
        // downstream's colorimetry where the input names none
        {"video/x-raw,format=UYVY,width=720,height=576,framerate=25/1,interlace-mode=interleaved,"
         "field-order=top-field-first",
         "video/x-raw, format=(string)I420, width=(int)720, height=(int)576, framerate=(fraction)25/1, "
         "interlace-mode=(string)interleaved, field-order=(string)top-field-first, chroma-site=(string)mpeg2, "
         "colorimetry=(string)bt709",
         "video/x-raw,colorimetry=bt709"},
    };
    for (const caps_case& c : cases) {
        SCOPED_TRACE(c.in);
        harness hx(c.in, c.downstream);
        GstCaps* in = gst_caps_from_string(c.in.c_str());
        GstVideoInfo info;
        ASSERT_TRUE(gst_video_info_from_caps(&info, in));
        gst_caps_unref(in);
        GstBuffer* buf = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
        if (GST_VIDEO_INFO_INTERLACE_MODE(&info) == GST_VIDEO_INTERLACE_MODE_ALTERNATE)
            GST_BUFFER_FLAG_SET(buf, GST_VIDEO_BUFFER_FLAG_TOP_FIELD);
        EXPECT_EQ(gst_harness_push(hx.h, buf), GST_FLOW_OK);
        GstCaps* got = gst_pad_get_current_caps(hx.h->sinkpad);
        GstCaps* want = gst_caps_from_string(c.want.c_str());
        ASSERT_NE(got, nullptr);
        EXPECT_TRUE(gst_caps_is_equal(got, want)) << hx.output_caps();
        gst_caps_unref(got);
        gst_caps_unref(want);
    }
}

// The formats a pad's caps name, in their order.
std::vector<std::string> format_names(GstCaps* caps) {
    std::vector<std::string> names;
    for (guint i = 0; caps && i < gst_caps_get_size(caps); i++) {
        const GValue* v = gst_structure_get_value(gst_caps_get_structure(caps, i), "format");
        if (v && G_VALUE_HOLDS_STRING(v)) names.push_back(g_value_get_string(v));
        for (guint k = 0; v && GST_VALUE_HOLDS_LIST(v) && k < gst_value_list_get_size(v); k++)
            names.push_back(g_value_get_string(gst_value_list_get_value(v, k)));
    }
    return names;
}

// The output format is downstream's first choice among those of the
// input's depth: the first structure of its caps that fits, that
// structure's formats in their order; with no choice there (no caps, or
// no format named), the planar one. Another depth is never offered.
TEST(Element, NegotiatesDownstreamsChoiceOfTheInputsDepth) {
    struct negotiation_case {
        const char* in;
        const char* downstream;  // the harness sink's caps; "" for none
        const char* want;        // "" for none: not negotiated
    };
    const negotiation_case cases[] = {
        {"UYVY", "video/x-raw,format={NV12,I420}", "NV12"},
        {"YUY2", "video/x-raw,format={I420,NV12}", "I420"},
        {"NV16", "video/x-raw,format={P010_10LE,I420_10LE,NV12,I420}", "NV12"},
        {"Y42B", "video/x-raw,format=NV12;video/x-raw,format=I420", "NV12"},
        {"UYVY", "video/x-raw(memory:SomeDevice),format=I420;video/x-raw,format={NV12,I420}", "NV12"},
        {"UYVY", "video/x-raw,width=16;video/x-raw,format={NV12,I420}", "NV12"},  // first: another size
        {"v210", "video/x-raw,format={P010_10LE,I420_10LE}", "P010_10LE"},
        {"Y210", "video/x-raw,format={NV12,P010_10LE,I420_10LE}", "P010_10LE"},
        {"I422_10LE", "video/x-raw,format={I420,I420_10LE,P010_10LE}", "I420_10LE"},
        {"Y210", "video/x-raw", "I420_10LE"},
        {"v210", "video/x-raw;video/x-raw,format=P010_10LE", "I420_10LE"},
        {"NV16", "", "I420"},
        {"I422_12LE", "", "I420_12LE"},
        {"I422_12LE", "video/x-raw,format={P010_10LE,I420_12LE}", "I420_12LE"},
        {"UYVY", "video/x-raw,format=I420_10LE", ""},
        {"I422_10LE", "video/x-raw,format={I420,NV12}", ""},
        {"v210", "video/x-raw,format=I420_12LE", ""},
        {"I422_12LE", "video/x-raw,format={I420_10LE,P010_10LE}", ""},
    };
    for (const negotiation_case& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " into " + (*c.downstream ? c.downstream : "no caps"));
        const picture pic(c.in, 48, 8, 100);
        harness hx(pic.caps("interleaved"), c.downstream);
        if (!*c.want) {
            EXPECT_EQ(gst_harness_push(hx.h, pic.buffer()), GST_FLOW_NOT_NEGOTIATED);
            continue;
        }
        EXPECT_TRUE(hx.convert(pic.buffer()) == pic.convert(CHROMDN_MODE_FIELDS, c.want));
        GstCaps* got = gst_pad_get_current_caps(hx.h->sinkpad);
        EXPECT_EQ(format_names(got), std::vector<std::string>{c.want});
        if (got) gst_caps_unref(got);
    }
}

// A caps query offers the formats of the other side of one depth only:
// upstream, for a downstream fixed to one result; downstream, for an input.
TEST(Element, CapsQueriesKeepTheDepth) {
    for (const std::string& out : formats_of_side(false)) {
        SCOPED_TRACE("downstream " + out);
        GstHarness* h = gst_harness_new("chromdn");
        gst_harness_set_sink_caps_str(h, ("video/x-raw,format=" + out).c_str());
        GstPad* sink = gst_element_get_static_pad(h->element, "sink");
        GstCaps* caps = gst_pad_query_caps(sink, nullptr);
        EXPECT_EQ(format_names(caps), formats_of_side(true, model_of(out).bits));
        gst_caps_unref(caps);
        gst_object_unref(sink);
        gst_harness_teardown(h);
    }
    for (const std::string& in : formats_of_side(true)) {
        SCOPED_TRACE("upstream " + in);
        harness hx(caps_for(in, 64, 32, "progressive"));
        GstPad* src = gst_element_get_static_pad(hx.h->element, "src");
        GstCaps* caps = gst_pad_query_caps(src, nullptr);
        EXPECT_EQ(format_names(caps), formats_of_side(false, model_of(in).bits));
        gst_caps_unref(caps);
        gst_object_unref(src);
    }
}

// Frame n of a moving picture in Y42B, UYVY or I422_10LE: a light box 6
// columns a frame across a dark background, the later field's rows half a
// frame on when `weave` is 't' (the top field first) or 'b', at one moment
// when 'p'; chroma random.
picture moving(const std::string& format, int w, int h, int n, char weave) {
    picture pic(format, w, h, 90 + unsigned(n));
    bytes& luma = pic.planes[0];
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const bool later = (weave == 't' && y % 2) || (weave == 'b' && y % 2 == 0);
            const int left = int(6 * (n + (later ? 0.5 : 0.0))) % (w / 2 + 1);
            const int v = x >= left && x < left + w / 3 && y >= h / 8 && y < h / 2 ? 200 : 50;
            if (format == "UYVY") {
                luma[size_t(y) * size_t(4 * ((w + 1) / 2)) + size_t(2 * x + 1)] = uint8_t(v);
            } else if (format == "I422_10LE") {
                luma[2 * (size_t(y) * size_t(w) + size_t(x))] = uint8_t(v << 2);
                luma[2 * (size_t(y) * size_t(w) + size_t(x)) + 1] = uint8_t(v >> 6);
            } else {
                luma[size_t(y) * size_t(w) + size_t(x)] = uint8_t(v);
            }
        }
    return pic;
}

// Where the caps say progressive, or nothing of interlace, and auto mode
// converts whole frames that look interlaced, one warning a stream names
// mode=field and the capssetter fix, with the field order seen; a new
// stream is watched anew. The output stays as it was; nothing is said
// when mode=frame or mode=field was chosen, when the caps say interleaved,
// or when the frames are progressive.
TEST(Element, WarnsOnceAStreamWhereProgressiveCapsHideInterlace) {
    struct warn_case {
        const char* name;
        const char* format;
        const char* interlace;  // the caps' interlace-mode, or nullptr for none
        const char* mode;
        char weave;
        const char* says;   // what the warning says of the caps, or nullptr for no warning
        const char* order;  // the field order it names
    };
    const warn_case cases[] = {
        {"caps without interlace-mode", "UYVY", nullptr, "auto", 't', "its caps say nothing of interlace",
         "top-field-first"},
        {"progressive caps, 10 bits, bottom field first", "I422_10LE", "progressive", "auto", 'b',
         "its caps say progressive", "bottom-field-first"},
        {"mode=frame", "UYVY", "progressive", "frame", 't', nullptr, nullptr},
        {"mode=field", "UYVY", nullptr, "field", 't', nullptr, nullptr},
        {"interleaved caps", "Y42B", "interleaved", "auto", 't', nullptr, nullptr},
        {"progressive frames", "Y42B", "progressive", "auto", 'p', nullptr, nullptr},
    };
    const int w = 96, h = 64;
    for (const warn_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string caps = c.interlace ? caps_for(c.format, w, h, c.interlace)
                                             : std::string("video/x-raw,format=") + c.format + ",width=96,height=64,framerate=25/1";
        harness hx(caps);
        hx.watch_bus();
        hx.set_mode(c.mode);
        const bool fields = std::string(c.mode) == "field" || (c.interlace && std::string(c.interlace) == "interleaved");
        for (int stream = 0; stream < 2; stream++) {
            if (stream == 1) {
                EXPECT_TRUE(gst_harness_push_event(hx.h, gst_event_new_stream_start("second")));
            }
            for (int n = 0; n < 30; n++) {
                const picture pic = moving(c.format, w, h, n, c.weave);
                EXPECT_TRUE(hx.convert(pic.buffer()) == pic.convert(fields ? CHROMDN_MODE_FIELDS : CHROMDN_MODE_FRAME))
                    << "frame " << n;
            }
            const harness::bus_error warning = hx.pop_error(GST_MESSAGE_WARNING);
            EXPECT_EQ(warning.posted, c.says != nullptr) << warning.message;
            if (warning.posted && c.says) {
                EXPECT_EQ(warning.message,
                          std::string("The video looks interlaced, but ") + c.says +
                              ", so chromdn converts whole frames, which smears the chroma of the two fields together. "
                              "Set mode=field to convert each field on its own, or say so in the caps before chromdn: "
                              "capssetter caps=\"video/x-raw,interlace-mode=interleaved,field-order=" +
                              c.order + "\". mode=frame keeps whole frames without this warning.");
                EXPECT_NE(warning.debug.find("frames 0 to 3:"), std::string::npos) << warning.debug;
            }
            EXPECT_FALSE(hx.pop_error(GST_MESSAGE_WARNING).posted) << "more than one warning";
        }
    }
}

// Caps it does not take are not negotiated; those it takes and the
// library cannot lay out (v210 of an odd width) say why on the bus.
TEST(Element, BadCapsAreNotNegotiated) {
    struct caps_case {
        const char* caps;
        const char* message;  // the error on the bus, or nullptr for none of the element's
        const char* details;
    };
    const caps_case cases[] = {
        {"video/x-raw,format=RGB,width=16,height=16,framerate=25/1", nullptr, nullptr},
        {"video/x-raw,format=I420,width=16,height=16,framerate=25/1", nullptr, nullptr},
        {"video/x-raw,format=I422_16LE,width=16,height=16,framerate=25/1", nullptr, nullptr},
        {"video/x-raw,format=UYVY,width=16,height=16,framerate=25/1,interlace-mode=alternate", nullptr, nullptr},
        {"video/x-raw,format=UYVY,width=16385,height=16,framerate=25/1", nullptr, nullptr},
        {"video/x-raw,format=v210,width=33,height=16,framerate=25/1",
         "The input's size cannot be converted in its format.", "33x16 v210: a width the format cannot lay out"},
    };
    for (const caps_case& c : cases) {
        SCOPED_TRACE(c.caps);
        harness hx(c.caps);
        hx.watch_bus();
        EXPECT_EQ(gst_harness_push(hx.h, gst_buffer_new_allocate(nullptr, 4 * 16 * 16, nullptr)),
                  GST_FLOW_NOT_NEGOTIATED);
        const harness::bus_error e = hx.pop_error();
        EXPECT_EQ(e.posted, c.message != nullptr) << e.message;
        if (e.posted && c.message) {
            EXPECT_EQ(e.message, c.message);
            EXPECT_NE(e.debug.find(c.details), std::string::npos) << e.debug;
        }
    }
}

// The error each bad buffer gives on the bus, with GST_FLOW_ERROR and
// nothing read past it: a buffer short of its caps' frame, or a video meta
// whose planes do not hold the rows the library reads (v210's whole
// 128-byte blocks, a packed pair's last words), or that it refuses.
TEST(Element, BadBuffersAreErrorsOnTheBus) {
    struct bad_case {
        const char* what;
        picture pic;
        std::function<GstBuffer*(const picture&)> make;
        const char* message;
        const char* details;  // in the debug text, when not empty
    };
    const auto cut = [](int pad) {
        return [pad](const picture& p) {
            GstBuffer* b = p.buffer(pad);
            gst_buffer_resize(b, 0, static_cast<gssize>(gst_buffer_get_size(b)) - 1 - pad);  // the meta stays
            return b;
        };
    };
    const char* small = "The input buffer is smaller than its frame.";
    // A video meta changed after the buffer was made.
    const auto meta_changed = [](gint stride_less, guint width) {
        return [stride_less, width](const picture& p) {
            GstBuffer* b = p.buffer(12);
            GstVideoMeta* meta = gst_buffer_get_video_meta(b);
            meta->stride[0] -= stride_less;
            if (width) meta->width = width;
            return b;
        };
    };
    const bad_case cases[] = {
        {"a byte short", picture("UYVY", 64, 16, 90), cut(0), small,
         "2047 bytes, where the caps (64x16 UYVY) need 2048"},
        {"a byte short of its meta's planes", picture("UYVY", 64, 16, 91), cut(12), small,
         "plane 0 of its video meta (offset 0, stride 140, 16 rows) ends at byte 2228, past the buffer's 2227"},
        {"planar, a byte short of the last plane", picture("Y42B", 64, 16, 91), cut(12), small,
         "plane 2 of its video meta (offset 1920, stride 44, 16 rows) ends at byte 2612, past the buffer's 2611"},
        {"a meta stride shorter than a row", picture("UYVY", 64, 16, 91), meta_changed(20, 0), small,
         "plane 0 of its video meta has a stride of 120 bytes, where a row takes 128"},
        {"a meta of another size", picture("UYVY", 64, 16, 91), meta_changed(0, 32), small,
         "its video meta says 32x16 UYVY with 1 plane, where the caps say 64x16 UYVY with 1"},
        {"v210 rows of six-pixel groups, not whole blocks", picture("v210", 34, 4, 92),
         [](const picture& p) { return p.buffer_with_strides({96}); }, small, ""},
        {"Y210 rows of 4 x width bytes at an odd width", picture("Y210", 33, 4, 93),
         [](const picture& p) { return p.buffer_with_strides({132}); }, small, ""},
        {"NV16 chroma rows one byte short at an odd width", picture("NV16", 33, 4, 94),
         [](const picture& p) { return p.buffer_with_strides({36, 33}); }, small, ""},
        {"16-bit words with an odd stride", picture("I422_10LE", 34, 4, 95),
         [](const picture& p) { return p.buffer_with_strides({69, 36, 36}); }, "The conversion failed.",
         "odd stride"},
        {"one field a buffer, marked neither top nor bottom", picture("v210", 48, 20, 96, true),
         [](const picture& p) {
             GstBuffer* b = p.buffer();
             GST_BUFFER_FLAG_SET(b, GST_VIDEO_BUFFER_FLAG_TFF);  // without ONEFIELD: not one field
             return b;
         },
         "A buffer of an alternate-field stream is marked neither top nor bottom field.", "mode=frame"},
        {"one field a buffer, a byte short of a field", picture("Y42B", 48, 20, 97, true),
         [](const picture& p) {
             GstBuffer* b = marked(p.buffer(), true);
             gst_buffer_resize(b, 0, static_cast<gssize>(gst_buffer_get_size(b)) - 1);
             return b;
         },
         small, ""},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        harness hx(c.pic.caps());
        hx.watch_bus();
        EXPECT_EQ(gst_harness_push(hx.h, c.make(c.pic)), GST_FLOW_ERROR);
        const harness::bus_error e = hx.pop_error();
        ASSERT_TRUE(e.posted) << "no error on the bus";
        EXPECT_EQ(e.message, c.message);
        EXPECT_NE(e.debug.find(c.details), std::string::npos) << e.debug;
    }
}

}  // namespace
