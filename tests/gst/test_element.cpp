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

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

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

bytes random_bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// A 4:2:2 picture as tight planes: packed rows of 4 * ceil(w/2) bytes, or
// Y (w wide), Cb and Cr (ceil(w/2) wide), each h rows.
struct picture {
    bool packed;
    int w, h;
    bytes data;
    int cw() const { return (w + 1) / 2; }
    picture(bool is_packed, int width, int height, unsigned seed) : packed(is_packed), w(width), h(height) {
        data = random_bytes(packed ? size_t(4) * cw() * h : size_t(w) * h + size_t(2) * cw() * h, seed);
    }
    // The library's 4:2:0 result: Y, Cb, Cr planes, tight.
    bytes convert(bool field) const {
        const int ch = (h + 1) / 2;
        bytes out(size_t(w) * h + size_t(2) * cw() * ch);
        uint8_t *y = out.data(), *u = y + size_t(w) * h, *v = u + size_t(cw()) * ch;
        if (packed) {
            chromdn_uyvy_to_i420(data.data(), 4 * cw(), y, w, u, cw(), v, cw(), w, h, field);
        } else {
            const uint8_t* su = data.data() + size_t(w) * h;
            chromdn_i422_to_i420(data.data(), w, su, cw(), su + size_t(cw()) * h, cw(), y, w, u, cw(), v, cw(), w, h,
                                 field);
        }
        return out;
    }
    // As a buffer laid out as GStreamer lays it out for its caps, or with
    // rows `pad` bytes longer than that, described by a GstVideoMeta.
    GstBuffer* buffer(int pad = 0) const {
        GstVideoInfo info;
        gst_video_info_set_format(&info, packed ? GST_VIDEO_FORMAT_UYVY : GST_VIDEO_FORMAT_Y42B, w, h);
        const int planes = packed ? 1 : 3;
        gsize offsets[GST_VIDEO_MAX_PLANES] = {};
        gint strides[GST_VIDEO_MAX_PLANES] = {};
        gsize size = 0;
        for (int p = 0; p < planes; p++) {
            strides[p] = GST_VIDEO_INFO_PLANE_STRIDE(&info, p) + pad;
            offsets[p] = pad ? size : GST_VIDEO_INFO_PLANE_OFFSET(&info, p);
            size = offsets[p] + size_t(strides[p]) * h;
        }
        if (!pad) size = GST_VIDEO_INFO_SIZE(&info);
        GstBuffer* buf = gst_buffer_new_allocate(nullptr, size, nullptr);
        GstMapInfo map;
        gst_buffer_map(buf, &map, GST_MAP_WRITE);
        memset(map.data, 0xee, map.size);
        const uint8_t* src = data.data();
        for (int p = 0; p < planes; p++) {
            const size_t row = packed ? size_t(4) * cw() : p == 0 ? size_t(w) : size_t(cw());
            for (int r = 0; r < h; r++, src += row) memcpy(map.data + offsets[p] + size_t(strides[p]) * r, src, row);
        }
        gst_buffer_unmap(buf, &map);
        if (pad)
            gst_buffer_add_video_meta_full(buf, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_INFO_FORMAT(&info), w, h, planes,
                                           offsets, strides);
        return buf;
    }
};

// The planes of an I420 output buffer, tight, as its caps and meta say.
bytes planes_of(GstBuffer* buf, GstCaps* caps) {
    GstVideoInfo info;
    EXPECT_TRUE(gst_video_info_from_caps(&info, caps));
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buf, GST_MAP_READ)) return {};
    bytes out;
    for (int p = 0; p < 3; p++) {
        const auto* data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p);
        const int width = GST_VIDEO_FRAME_COMP_WIDTH(&frame, p), height = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, p);
        for (int r = 0; r < height; r++) out.insert(out.end(), data + size_t(stride) * r, data + size_t(stride) * r + width);
    }
    gst_video_frame_unmap(&frame);
    return out;
}

std::string caps_for(bool packed, int w, int h, const char* interlace, const std::string& more = "") {
    return std::string("video/x-raw,format=") + (packed ? "UYVY" : "Y42B") + ",width=" + std::to_string(w) +
           ",height=" + std::to_string(h) + ",framerate=25/1,interlace-mode=" + interlace + more;
}

// A harness around one chromdn element, fed with the given caps.
struct harness {
    GstHarness* h;
    explicit harness(const std::string& caps) {
        h = gst_harness_new("chromdn");
        gst_harness_set_src_caps_str(h, caps.c_str());
    }
    ~harness() { gst_harness_teardown(h); }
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

TEST(Element, OutputPlanesAreTheLibrarysForEveryFormatModeAndInterlaceMode) {
    struct size_case {
        int w, h;
    };
    const size_case sizes[] = {{720, 576}, {33, 17}, {1, 1}, {2, 3}, {101, 6}};
    unsigned seed = 1;
    for (const bool packed : {true, false})
        for (const char* interlace : {"progressive", "interleaved"})
            for (const char* mode : {"auto", "frame", "field"})
                for (const size_case& s : sizes) {
                    SCOPED_TRACE(std::string(packed ? "UYVY " : "Y42B ") + interlace + " mode=" + mode + " " +
                                 std::to_string(s.w) + "x" + std::to_string(s.h));
                    harness hx(caps_for(packed, s.w, s.h, interlace));
                    hx.set_mode(mode);
                    const bool field = std::string(mode) == "field" ||
                                       (std::string(mode) == "auto" && std::string(interlace) == "interleaved");
                    const picture pic(packed, s.w, s.h, seed++);
                    EXPECT_TRUE(hx.convert(pic.buffer()) == pic.convert(field));
                }
}

// Padded rows described by a GstVideoMeta, as an upstream pool may give.
TEST(Element, StridedInputWithVideoMeta) {
    for (const bool packed : {true, false}) {
        SCOPED_TRACE(packed ? "UYVY" : "Y42B");
        harness hx(caps_for(packed, 35, 21, "interleaved"));
        const picture pic(packed, 35, 21, 40);
        EXPECT_TRUE(hx.convert(pic.buffer(28)) == pic.convert(true));
    }
}

// In a mixed stream each buffer goes by its own interlaced flag; a mode
// set while playing decides from the next buffer on.
TEST(Element, MixedStreamFollowsEachBuffersFlagAndModeChangesApplyAtOnce) {
    harness hx(caps_for(false, 64, 30, "mixed"));
    const bool flags[] = {true, false, false, true, true, false};
    for (size_t i = 0; i < std::size(flags); i++) {
        SCOPED_TRACE("buffer " + std::to_string(i));
        const picture pic(false, 64, 30, 60 + unsigned(i));
        GstBuffer* buf = pic.buffer();
        if (flags[i]) GST_BUFFER_FLAG_SET(buf, GST_VIDEO_BUFFER_FLAG_INTERLACED);
        EXPECT_TRUE(hx.convert(buf) == pic.convert(flags[i]));
    }
    const picture pic(false, 64, 30, 70);
    hx.set_mode("field");
    EXPECT_TRUE(hx.convert(pic.buffer()) == pic.convert(true));
    hx.set_mode("frame");
    GstBuffer* flagged = pic.buffer();
    GST_BUFFER_FLAG_SET(flagged, GST_VIDEO_BUFFER_FLAG_INTERLACED);
    EXPECT_TRUE(hx.convert(flagged) == pic.convert(false));
}

TEST(Element, EveryThreadCountGivesTheSameBytes) {
    for (const bool packed : {true, false}) {
        const picture pic(packed, 1920, 1080, 80);
        const bytes want = pic.convert(true);
        harness hx(caps_for(packed, 1920, 1080, "interleaved"));
        for (int threads = 1; threads <= 8; threads++) {
            SCOPED_TRACE(std::string(packed ? "UYVY" : "Y42B") + ", threads " + std::to_string(threads));
            hx.set("n-threads", threads);
            EXPECT_TRUE(hx.convert(pic.buffer()) == want);
        }
        const picture small(packed, 9, 3, 81);  // fewer chroma rows than threads
        hx.set("n-threads", 8);
        gst_harness_set_src_caps_str(hx.h, caps_for(packed, 9, 3, "interleaved").c_str());
        EXPECT_TRUE(hx.convert(small.buffer()) == small.convert(true));
    }
}

// The caps each input gets: I420 of the same size, rate, aspect ratio,
// colorimetry, interlace-mode and field order; the chroma site mpeg2,
// unless the input says its chroma is centred (jpeg).
TEST(Element, CapsCarryOverWithTheChromaSite) {
    struct caps_case {
        std::string in, want;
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
         "interlace-mode=(string)mixed, chroma-site=(string)mpeg2"},
        {"video/x-raw,format=Y42B,width=5,height=3,framerate=0/1,interlace-mode=interleaved,"
         "field-order=bottom-field-first",
         "video/x-raw, format=(string)I420, width=(int)5, height=(int)3, framerate=(fraction)0/1, "
         "interlace-mode=(string)interleaved, field-order=(string)bottom-field-first, chroma-site=(string)mpeg2"},
    };
    for (const caps_case& c : cases) {
        SCOPED_TRACE(c.in);
        harness hx(c.in);
        GstCaps* in = gst_caps_from_string(c.in.c_str());
        GstVideoInfo info;
        ASSERT_TRUE(gst_video_info_from_caps(&info, in));
        gst_caps_unref(in);
        EXPECT_EQ(gst_harness_push(hx.h, gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr)),
                  GST_FLOW_OK);
        GstCaps* got = gst_pad_get_current_caps(hx.h->sinkpad);
        GstCaps* want = gst_caps_from_string(c.want.c_str());
        ASSERT_NE(got, nullptr);
        EXPECT_TRUE(gst_caps_is_equal(got, want)) << hx.output_caps();
        gst_caps_unref(got);
        gst_caps_unref(want);
    }
}

// A format it does not take is not negotiated; a buffer smaller than its
// caps say is an error on the bus and GST_FLOW_ERROR, nothing read past it.
TEST(Element, BadInput) {
    for (const char* caps : {"video/x-raw,format=RGB,width=16,height=16,framerate=25/1",
                             "video/x-raw,format=I420,width=16,height=16,framerate=25/1",
                             "video/x-raw,format=UYVY,width=16,height=16,framerate=25/1,interlace-mode=alternate",
                             "video/x-raw,format=UYVY,width=16385,height=16,framerate=25/1"}) {
        SCOPED_TRACE(caps);
        harness hx(caps);
        EXPECT_EQ(gst_harness_push(hx.h, gst_buffer_new_allocate(nullptr, 4 * 16 * 16, nullptr)),
                  GST_FLOW_NOT_NEGOTIATED);
    }
    // Each with what the bus message's details say does not fit.
    struct too_small {
        const char* what;
        bool packed;
        int pad;           // row padding, described by a video meta (0: none, GStreamer's layout)
        int cut;           // bytes taken off the buffer's end (the meta stays)
        gint stride_less;  // bytes taken off plane 0's stride in the meta
        int meta_width;    // a width in the meta other than the caps' (0: the same)
        const char* details;
    };
    const too_small cases[] = {
        {"one byte short, without a meta", true, 0, 1, 0, 0, "2047 bytes, where the caps (64x16 UYVY) need 2048"},
        {"one byte short of the meta's last row", true, 12, 13, 0, 0,
         "plane 0 of its video meta (offset 0, stride 140, 16 rows) ends at byte 2228, past the buffer's 2227"},
        {"planar, one byte short of the last plane", false, 12, 13, 0, 0,
         "plane 2 of its video meta (offset 1920, stride 44, 16 rows) ends at byte 2612, past the buffer's 2611"},
        {"a meta stride shorter than a row", true, 12, 0, 20, 0,
         "plane 0 of its video meta has a stride of 120 bytes, where a row takes 128"},
        {"a meta of another size", true, 12, 0, 0, 32,
         "its video meta says 32x16 UYVY with 1 plane, where the caps say 64x16 UYVY with 1"},
    };
    for (const too_small& c : cases) {
        SCOPED_TRACE(c.what);
        harness hx(caps_for(c.packed, 64, 16, "progressive"));
        GstBus* bus = gst_bus_new();
        gst_element_set_bus(hx.h->element, bus);
        const picture pic(c.packed, 64, 16, 90);
        GstBuffer* small = pic.buffer(c.pad);
        gst_buffer_resize(small, 0, static_cast<gssize>(gst_buffer_get_size(small)) - c.cut);
        if (GstVideoMeta* meta = gst_buffer_get_video_meta(small)) {
            meta->stride[0] -= c.stride_less;
            if (c.meta_width) meta->width = static_cast<guint>(c.meta_width);
        }
        EXPECT_EQ(gst_harness_push(hx.h, small), GST_FLOW_ERROR);
        GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        ASSERT_NE(msg, nullptr) << "no error on the bus";
        GError* err = nullptr;
        gchar* details = nullptr;
        gst_message_parse_error(msg, &err, &details);
        EXPECT_STREQ(err->message, "The input buffer is smaller than its frame.");
        ASSERT_NE(details, nullptr);
        EXPECT_TRUE(g_str_has_suffix(details, c.details)) << details;
        g_free(details);
        g_error_free(err);
        gst_message_unref(msg);
        gst_element_set_bus(hx.h->element, nullptr);
        gst_object_unref(bus);
    }
}

}  // namespace
