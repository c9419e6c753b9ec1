/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * chromdn: a GStreamer element that converts 4:2:2 video of 8 to 12 bits
 * (UYVY, YUY2, Y42B, NV16, v210, I422_10LE, Y210, I422_12LE) to 4:2:0 of
 * the same depth (I420, NV12, I420_10LE, P010_10LE, I420_12LE) with
 * chromdn's 12-tap vertical chroma filter, over each frame or field by
 * field, through the library's public interface.
 *
 *   gst-launch-1.0 filesrc location=capture.uyvy ! rawvideoparse format=uyvy width=720 height=576 \
 *       interlaced=true top-field-first=true ! \
 *       capssetter caps=video/x-raw,field-order=top-field-first,chroma-site=mpeg2 ! \
 *       chromdn ! x264enc ! matroskamux ! filesink location=out.mkv
 *
 * (rawvideoparse gives the field order on its buffers' flags only, and the
 * chroma site GStreamer guesses for the size, centred up to 576 lines;
 * x264enc reads both from the caps, which go out before the first buffer.)
 */
#if defined(__linux__)
#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* SCHED_BATCH */
#endif
#include <pthread.h>
#include <sched.h>
#endif

#include <chromdn.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#define GST_TYPE_CHROMDN (gst_chromdn_get_type())
G_DECLARE_FINAL_TYPE(GstChromdn, gst_chromdn, GST, CHROMDN, GstVideoFilter)

#define GST_TYPE_CHROMDN_MODE (gst_chromdn_mode_get_type())

typedef enum { GST_CHROMDN_MODE_AUTO, GST_CHROMDN_MODE_FRAME, GST_CHROMDN_MODE_FIELD } GstChromdnMode;

enum { PROP_0, PROP_MODE, PROP_N_THREADS, PROP_COLD_OUTPUT };

#define DEFAULT_MODE GST_CHROMDN_MODE_AUTO
#define DEFAULT_N_THREADS 1
#define DEFAULT_COLD_OUTPUT FALSE
#define MAX_THREADS 64

#define MAX_BANDS_A_THREAD 2

/* One frame's output rows in bands, each thread's own from one frame to
 * the next: worker k the k-th share from the top, the streaming thread the
 * last one, the rows upstream wrote last, which its cache still holds. A
 * band then writes the lines it wrote two frames before (a small buffer
 * pool's), which stay in that thread's cache; bands that move between
 * threads from frame to frame measured up to twice as slow
 * (doc/performance.md, "Threads in the element"). A thread that has done
 * its own takes
 * those of a thread that has not started them (a worker wakes some tens of
 * microseconds after it is called, more on a loaded machine).
 * Reference-counted: the streaming thread waits for the bands only, and a
 * worker that wakes once they are all done drops the frame as it finds it. */
typedef struct {
    chromdn_picture in, out;
    int mode, rows;
    int threads, per_thread; /* bands: threads * per_thread */
    gint claimed[MAX_THREADS * MAX_BANDS_A_THREAD];
    gint left;     /* bands not yet converted */
    gint result;   /* the first band's failure, or CHROMDN_OK */
    gint64 called; /* when the workers were called (microseconds), for the log */
    GMutex lock;
    GCond done;
} frame_job;

struct _GstChromdn {
    GstVideoFilter parent;
    /* properties, under the object lock */
    GstChromdnMode mode;
    guint n_threads;
    gboolean cold_output;
    /* The bands' workers, beside the streaming thread: each takes every
       frame handed out once (job_serial counts them), until stopping. */
    struct worker {
        GstChromdn* self;
        GThread* thread;
        int index;          /* its bands' share, from the top */
        guint64 first_job;  /* the job_serial when it started: the frames after it are its */
    } workers[MAX_THREADS];
    guint n_workers;
    GMutex work_lock;
    GCond work_cond;
    frame_job* job; /* the last frame handed out, or NULL */
    guint64 job_serial;
    gboolean stopping;
    /* The interlace watch on frames converted whole because the caps say
       progressive (or nothing of interlace): NULL when not watching. One
       warning a stream at most; the streaming thread's alone. */
    chromdn_watch* watch;
    const char* caps_say;
    gboolean warned;
};

GST_DEBUG_CATEGORY_STATIC(gst_chromdn_debug);
#define GST_CAT_DEFAULT gst_chromdn_debug

/* The formats, GStreamer's beside the library's: 4:2:2 sources, then 4:2:0
 * results. The library knows the rest (depth, planes, row bytes). Each
 * side's caps list them in this order, so that with no preference
 * downstream gets the planar result of the input's depth. */
static const struct {
    GstVideoFormat gst;
    chromdn_format chromdn;
} formats[] = {
    {GST_VIDEO_FORMAT_UYVY, CHROMDN_UYVY},
    {GST_VIDEO_FORMAT_YUY2, CHROMDN_YUY2},
    {GST_VIDEO_FORMAT_Y42B, CHROMDN_I422},
    {GST_VIDEO_FORMAT_NV16, CHROMDN_NV16},
    {GST_VIDEO_FORMAT_v210, CHROMDN_V210},
    {GST_VIDEO_FORMAT_I422_10LE, CHROMDN_I422_10},
    {GST_VIDEO_FORMAT_Y210, CHROMDN_Y210},
    {GST_VIDEO_FORMAT_I422_12LE, CHROMDN_I422_12},
    {GST_VIDEO_FORMAT_I420, CHROMDN_I420},
    {GST_VIDEO_FORMAT_NV12, CHROMDN_NV12},
    {GST_VIDEO_FORMAT_I420_10LE, CHROMDN_I420_10},
    {GST_VIDEO_FORMAT_P010_10LE, CHROMDN_P010},
    {GST_VIDEO_FORMAT_I420_12LE, CHROMDN_I420_12},
};

/* The library's format for a GStreamer format, or CHROMDN_FORMAT_NONE. */
static int library_format(GstVideoFormat format) {
    for (guint i = 0; i < G_N_ELEMENTS(formats); i++)
        if (formats[i].gst == format) return formats[i].chromdn;
    return CHROMDN_FORMAT_NONE;
}

/* Whether a library format is a 4:2:2 source (else a 4:2:0 result). */
static gboolean is_source(int format) { return chromdn_format_describe(format)->vertical_subsampling == 1; }

static int bits_of(int format) { return chromdn_format_describe(format)->bits; }

static void append_name(GValue* list, const gchar* name) {
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_STRING);
    g_value_set_static_string(&value, name);
    gst_value_list_append_and_take_value(list, &value);
}

/* The formats of one side (sources or results) of one depth (0: any), in
 * the table's order, as a list of names. */
static void side_formats(gboolean sources, int bits, GValue* list) {
    g_value_init(list, GST_TYPE_LIST);
    for (guint i = 0; i < G_N_ELEMENTS(formats); i++)
        if (is_source(formats[i].chromdn) == sources && (bits == 0 || bits_of(formats[i].chromdn) == bits))
            append_name(list, gst_video_format_to_string(formats[i].gst));
}

/* The pad template caps of one side: its formats, every size the library
 * takes, every rate, and each interlace-mode the element converts (for
 * alternate, the height in the caps is the frame's, each buffer holds one
 * field of ceil(height/2) rows). */
static GstCaps* side_caps(gboolean sources) {
    GstStructure* s = gst_structure_new_empty("video/x-raw");
    GValue names = G_VALUE_INIT, modes = G_VALUE_INIT;
    side_formats(sources, 0, &names);
    gst_structure_take_value(s, "format", &names);
    gst_structure_set(s, "width", GST_TYPE_INT_RANGE, 1, CHROMDN_MAX_SIZE, "height", GST_TYPE_INT_RANGE, 1,
                      CHROMDN_MAX_SIZE, "framerate", GST_TYPE_FRACTION_RANGE, 0, 1, G_MAXINT, 1, NULL);
    g_value_init(&modes, GST_TYPE_LIST);
    append_name(&modes, "progressive");
    append_name(&modes, "interleaved");
    append_name(&modes, "mixed");
    gst_structure_take_value(s, "interlace-mode", &modes);
    /* one field a buffer, with the caps feature that marks it */
    GstStructure* fields = gst_structure_copy(s);
    gst_structure_set(fields, "interlace-mode", G_TYPE_STRING, "alternate", NULL);
    GstCaps* caps = gst_caps_new_empty();
    gst_caps_append_structure(caps, s);
    gst_caps_append_structure_full(caps, fields, gst_caps_features_new(GST_CAPS_FEATURE_FORMAT_INTERLACED, NULL));
    return caps;
}

G_DEFINE_TYPE(GstChromdn, gst_chromdn, GST_TYPE_VIDEO_FILTER)
GST_ELEMENT_REGISTER_DEFINE(chromdn, "chromdn", GST_RANK_NONE, GST_TYPE_CHROMDN)

static GType gst_chromdn_mode_get_type(void) {
    static GType type = 0;
    static const GEnumValue values[] = {
        {GST_CHROMDN_MODE_AUTO, "By the caps: field by field for interleaved video, each frame whole for progressive, "
                            "by each buffer's interlaced flag for mixed, each buffer as the field its flag names for "
                            "alternate (a field a buffer)",
         "auto"},
        {GST_CHROMDN_MODE_FRAME, "Each frame as one picture (for alternate: each field as one picture)", "frame"},
        {GST_CHROMDN_MODE_FIELD, "Each frame as two fields, each filtered on its own (for alternate: each buffer as "
                             "the field its flag names, as auto)",
         "field"},
        {0, NULL, NULL}};
    if (g_once_init_enter(&type)) g_once_init_leave(&type, g_enum_register_static("GstChromdnMode", values));
    return type;
}

/* Whether a caps field of formats (a name, a list; NULL for any) takes a format. */
static gboolean names_format(const GValue* named, GstVideoFormat format) {
    if (named == NULL) return TRUE;
    GValue name = G_VALUE_INIT;
    g_value_init(&name, G_TYPE_STRING);
    g_value_set_static_string(&name, gst_video_format_to_string(format));
    const gboolean takes = gst_value_intersect(NULL, named, &name);
    g_value_unset(&name);
    return takes;
}

/* Sets a structure's formats from a list: its one name, or the list. */
static void take_formats(GstStructure* s, GValue* list) {
    if (gst_value_list_get_size(list) == 1) {
        gst_structure_set_value(s, "format", gst_value_list_get_value(list, 0));
        g_value_unset(list);
    } else {
        gst_structure_take_value(s, "format", list);
    }
}

/* Caps of the other side: for each structure, one structure a depth among
 * its formats (every format, when it names none), holding the other side's
 * formats of that depth; a bit depth never changes. Results get the chroma
 * site the filter gives (the input's horizontal siting, centred vertically
 * between the output's chroma lines); every other field is unchanged. */
static GstCaps* gst_chromdn_transform_caps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps,
                                           GstCaps* filter) {
    const gboolean to_results = direction == GST_PAD_SINK;
    GstCaps* result = gst_caps_new_empty();
    for (guint i = 0; i < gst_caps_get_size(caps); i++) {
        const GstStructure* from = gst_caps_get_structure(caps, i);
        GstCapsFeatures* features = gst_caps_get_features(caps, i);
        const GValue* named = gst_structure_get_value(from, "format");
        guint depths = 0; /* those done, a bit each */
        for (guint k = 0; k < G_N_ELEMENTS(formats); k++) {
            const int bits = bits_of(formats[k].chromdn);
            if (is_source(formats[k].chromdn) != to_results || (depths & (1u << bits)) ||
                !names_format(named, formats[k].gst))
                continue;
            depths |= 1u << bits;
            GstStructure* s = gst_structure_copy(from);
            GValue list = G_VALUE_INIT;
            side_formats(!to_results, bits, &list);
            take_formats(s, &list);
            if (to_results) {
                /* centred horizontally: jpeg, and v-cosited (whose vertical siting 4:2:2 does not have) */
                const gchar* site = gst_structure_get_string(s, "chroma-site");
                const GstVideoChromaSite given = site ? gst_video_chroma_site_from_string(site)
                                                      : GST_VIDEO_CHROMA_SITE_UNKNOWN;
                const gboolean centred = given != GST_VIDEO_CHROMA_SITE_UNKNOWN &&
                                         !(given & GST_VIDEO_CHROMA_SITE_H_COSITED);
                gst_structure_set(s, "chroma-site", G_TYPE_STRING, centred ? "jpeg" : "mpeg2", NULL);
            } else {
                gst_structure_remove_field(s, "chroma-site");
            }
            if (gst_caps_is_subset_structure_full(result, s, features))
                gst_structure_free(s);
            else
                gst_caps_append_structure_full(result, s, features ? gst_caps_features_copy(features) : NULL);
        }
    }
    if (filter) {
        GstCaps* both = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(result);
        result = both;
    }
    GST_DEBUG_OBJECT(trans, "%s caps %" GST_PTR_FORMAT " give %" GST_PTR_FORMAT,
                     direction == GST_PAD_SINK ? "sink" : "src", caps, result);
    return result;
}

/* Whether some structure of `caps` takes a format. */
static gboolean caps_take_format(GstCaps* caps, GstVideoFormat format) {
    for (guint i = 0; i < gst_caps_get_size(caps); i++)
        if (names_format(gst_structure_get_value(gst_caps_get_structure(caps, i), "format"), format)) return TRUE;
    return FALSE;
}

/* The first of a field's formats (a name or a list) that `caps` take, or
 * GST_VIDEO_FORMAT_UNKNOWN. */
static GstVideoFormat first_taken(const GValue* named, GstCaps* caps) {
    const guint n = GST_VALUE_HOLDS_LIST(named) ? gst_value_list_get_size(named) : 1;
    for (guint k = 0; k < n; k++) {
        const GValue* name = GST_VALUE_HOLDS_LIST(named) ? gst_value_list_get_value(named, k) : named;
        if (!G_VALUE_HOLDS_STRING(name)) continue;
        const GstVideoFormat f = gst_video_format_from_string(g_value_get_string(name));
        if (f != GST_VIDEO_FORMAT_UNKNOWN && caps_take_format(caps, f)) return f;
    }
    return GST_VIDEO_FORMAT_UNKNOWN;
}

/* Of the formats `caps` offer, the one downstream's own caps (not filtered
 * by ours, whose order a caps query keeps) name first: the first of its
 * structures that fits ours, its formats in their order.
 * GST_VIDEO_FORMAT_UNKNOWN when that structure takes any format. */
static GstVideoFormat downstream_choice(GstBaseTransform* trans, GstCaps* caps) {
    GstCaps* peer = gst_pad_peer_query_caps(GST_BASE_TRANSFORM_SRC_PAD(trans), NULL);
    GstVideoFormat choice = GST_VIDEO_FORMAT_UNKNOWN;
    gboolean decided = peer == NULL || gst_caps_is_any(peer);
    for (guint i = 0; !decided && i < gst_caps_get_size(peer); i++) {
        GstCaps* one = gst_caps_copy_nth(peer, i);
        GstCaps* both = gst_caps_intersect(one, caps);
        if (!gst_caps_is_empty(both)) {
            const GValue* named = gst_structure_get_value(gst_caps_get_structure(peer, i), "format");
            choice = named ? first_taken(named, both) : GST_VIDEO_FORMAT_UNKNOWN;
            decided = TRUE;
        }
        gst_caps_unref(both);
        gst_caps_unref(one);
    }
    if (peer) gst_caps_unref(peer);
    return choice;
}

/* Fixed output caps that name no colorimetry (the input named none, and
 * downstream asked for none) get the one GStreamer assumes for their size
 * (GStreamer 1.22: bt601 up to 576 lines, bt709 above). Without one,
 * gst_video_info_from_caps puts that size's default colorimetry in place
 * and its default chroma site with it (centred up to 576 lines), over the
 * chroma-site of the caps; x264enc, which reads its input that way, would
 * then write the chroma as centred. */
static GstCaps* with_colorimetry(GstCaps* caps) {
    GstVideoInfo info;
    if (!gst_caps_is_fixed(caps) || gst_structure_has_field(gst_caps_get_structure(caps, 0), "colorimetry") ||
        !gst_video_info_from_caps(&info, caps))
        return caps;
    gchar* colorimetry = gst_video_colorimetry_to_string(&info.colorimetry);
    if (colorimetry) {
        caps = gst_caps_make_writable(caps);
        gst_caps_set_simple(caps, "colorimetry", G_TYPE_STRING, colorimetry, NULL);
        g_free(colorimetry);
    }
    return caps;
}

/* The output format: downstream's choice among those of the input's depth,
 * and with no choice made there the first of the table that the caps
 * offer, the planar one. The rest is fixed as GstBaseTransform does, and
 * the colorimetry filled in where none is named. */
static GstCaps* gst_chromdn_fixate_caps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps,
                                        GstCaps* othercaps) {
    if (direction == GST_PAD_SINK && !gst_caps_is_empty(othercaps)) {
        GstVideoFormat choice = downstream_choice(trans, othercaps);
        for (guint k = 0; choice == GST_VIDEO_FORMAT_UNKNOWN && k < G_N_ELEMENTS(formats); k++)
            if (!is_source(formats[k].chromdn) && caps_take_format(othercaps, formats[k].gst)) choice = formats[k].gst;
        if (choice != GST_VIDEO_FORMAT_UNKNOWN) {
            othercaps = gst_caps_make_writable(othercaps);
            for (guint i = gst_caps_get_size(othercaps); i-- > 0;) {
                GstStructure* s = gst_caps_get_structure(othercaps, i);
                if (names_format(gst_structure_get_value(s, "format"), choice))
                    gst_structure_set(s, "format", G_TYPE_STRING, gst_video_format_to_string(choice), NULL);
                else
                    gst_caps_remove_structure(othercaps, i);
            }
        }
        GST_DEBUG_OBJECT(trans, "output format %s", gst_video_format_to_string(choice));
    }
    GstCaps* fixed = GST_BASE_TRANSFORM_CLASS(gst_chromdn_parent_class)->fixate_caps(trans, direction, caps, othercaps);
    return direction == GST_PAD_SINK ? with_colorimetry(fixed) : fixed;
}

/* Frames that auto mode converts whole because the caps say progressive
 * (or say nothing of interlace) are watched for the comb of two fields, as
 * the library's watch sees it in the first frames, and one warning a
 * stream says so. */
static void stop_watch(GstChromdn* self) {
    chromdn_watch_free(self->watch);
    self->watch = NULL;
}

/* Watches the frames to come, unless the stream was warned of already or
 * its caps do not say progressive. */
static void start_watch(GstChromdn* self, const GstVideoInfo* in_info) {
    stop_watch(self);
    if (self->warned || GST_VIDEO_INFO_INTERLACE_MODE(in_info) != GST_VIDEO_INTERLACE_MODE_PROGRESSIVE) return;
    const int made = chromdn_watch_new(GST_VIDEO_INFO_WIDTH(in_info), GST_VIDEO_INFO_HEIGHT(in_info), &self->watch);
    if (made != CHROMDN_OK) GST_WARNING_OBJECT(self, "no interlace watch: %s", chromdn_error_text(made));
}

/* Shows the watch a frame about to be converted whole in auto mode. */
static void watch_frame(GstChromdn* self, const chromdn_picture* in) {
    const int verdict = chromdn_watch_look(self->watch, in);
    if (verdict == CHROMDN_WATCH_LOOKING) return;
    if (verdict == CHROMDN_WATCH_COMBED) {
        const chromdn_watch_tally* seen = chromdn_watch_seen(self->watch);
        const char* order = seen->field_order == 'b' ? "bottom-field-first" : "top-field-first";
        GST_ELEMENT_WARNING(
            self, STREAM, FORMAT,
            ("The video looks interlaced, but %s, so chromdn converts whole frames, which smears the chroma of the "
             "two fields together. Set mode=field to convert each field on its own, or say so in the caps before "
             "chromdn: capssetter caps=\"video/x-raw,interlace-mode=interleaved,field-order=%s\". mode=frame keeps "
             "whole frames without this warning.",
             self->caps_say, order),
            ("frames 0 to %d: where the picture moves, each frame's two fields fit each other no better than one of "
             "them fits the other field of the frame before (%d of %d moving frames, %s); the output is unchanged",
             seen->pictures - 1, seen->combed, seen->moving, order));
        self->warned = TRUE;
    }
    stop_watch(self);
}

/* A new stream is watched anew, and may be warned of again. */
static gboolean gst_chromdn_sink_event(GstBaseTransform* trans, GstEvent* event) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_STREAM_START) {
        GstChromdn* self = GST_CHROMDN(trans);
        self->warned = FALSE;
        if (GST_VIDEO_FILTER(trans)->negotiated) start_watch(self, &GST_VIDEO_FILTER(trans)->in_info);
    }
    return GST_BASE_TRANSFORM_CLASS(gst_chromdn_parent_class)->sink_event(trans, event);
}

static gboolean gst_chromdn_stop(GstBaseTransform* trans) {
    stop_watch(GST_CHROMDN(trans));
    return TRUE;
}

static gboolean gst_chromdn_set_info(GstVideoFilter* filter, GstCaps* incaps, GstVideoInfo* in_info,
                                     GstCaps* outcaps, GstVideoInfo* out_info) {
    const int from = library_format(GST_VIDEO_INFO_FORMAT(in_info));
    const int to = library_format(GST_VIDEO_INFO_FORMAT(out_info));
    if (from == CHROMDN_FORMAT_NONE || to == CHROMDN_FORMAT_NONE || !is_source(from) || is_source(to) ||
        bits_of(from) != bits_of(to) || GST_VIDEO_INFO_WIDTH(in_info) != GST_VIDEO_INFO_WIDTH(out_info) ||
        GST_VIDEO_INFO_HEIGHT(in_info) != GST_VIDEO_INFO_HEIGHT(out_info)) {
        GST_ERROR_OBJECT(filter, "cannot convert %" GST_PTR_FORMAT " into %" GST_PTR_FORMAT, incaps, outcaps);
        return FALSE;
    }
    /* A size the caps allow and the format cannot lay out (v210 of an odd width). */
    const int laid_out = chromdn_plane_size(from, GST_VIDEO_INFO_WIDTH(in_info), GST_VIDEO_INFO_HEIGHT(in_info), 0,
                                            NULL, NULL);
    if (laid_out != CHROMDN_OK) {
        GST_ELEMENT_ERROR(filter, STREAM, FORMAT, ("The input's size cannot be converted in its format."),
                          ("%dx%d %s: %s", GST_VIDEO_INFO_WIDTH(in_info), GST_VIDEO_INFO_HEIGHT(in_info),
                           GST_VIDEO_INFO_NAME(in_info), chromdn_error_text(laid_out)));
        return FALSE;
    }
    GstChromdn* self = GST_CHROMDN(filter);
    self->caps_say = gst_structure_has_field(gst_caps_get_structure(incaps, 0), "interlace-mode")
                         ? "its caps say progressive"
                         : "its caps say nothing of interlace";
    start_watch(self, in_info);  /* the filter's own in_info is the one before these caps */
    return TRUE;
}

/* True when the buffer holds every plane its caps (or its video meta) say:
 * each plane's rows, up to the last byte the conversion reads. Otherwise
 * *why says what does not fit (to be freed with g_free). */
static gboolean buffer_holds_frame(GstBuffer* buffer, const GstVideoInfo* info, gchar** why) {
    const gsize size = gst_buffer_get_size(buffer);
    GstVideoMeta* meta = gst_buffer_get_video_meta(buffer);
    if (meta == NULL) {
        if (size >= GST_VIDEO_INFO_SIZE(info)) return TRUE;
        *why = g_strdup_printf("%" G_GSIZE_FORMAT " bytes, where the caps (%dx%d %s) need %" G_GSIZE_FORMAT, size,
                               GST_VIDEO_INFO_WIDTH(info), GST_VIDEO_INFO_HEIGHT(info), GST_VIDEO_INFO_NAME(info),
                               GST_VIDEO_INFO_SIZE(info));
        return FALSE;
    }
    if (meta->format != GST_VIDEO_INFO_FORMAT(info) || meta->width != (guint)GST_VIDEO_INFO_WIDTH(info) ||
        meta->height != (guint)GST_VIDEO_INFO_HEIGHT(info) || meta->n_planes != GST_VIDEO_INFO_N_PLANES(info)) {
        *why = g_strdup_printf("its video meta says %ux%u %s with %u plane%s, where the caps say %dx%d %s with %u",
                               meta->width, meta->height, gst_video_format_to_string(meta->format), meta->n_planes,
                               meta->n_planes == 1 ? "" : "s", GST_VIDEO_INFO_WIDTH(info), GST_VIDEO_INFO_HEIGHT(info),
                               GST_VIDEO_INFO_NAME(info), GST_VIDEO_INFO_N_PLANES(info));
        return FALSE;
    }
    /* the rows the library reads: a field's, when a buffer holds one */
    const int format = library_format(meta->format), height = (int)GST_VIDEO_INFO_FIELD_HEIGHT(info);
    for (guint p = 0; p < meta->n_planes; p++) {
        int row_bytes, rows;
        const int laid_out = chromdn_plane_size(format, (int)meta->width, height, (int)p, &row_bytes, &rows);
        if (laid_out != CHROMDN_OK) {
            *why = g_strdup_printf("its video meta's %ux%u %s cannot be laid out: %s", meta->width, meta->height,
                                   gst_video_format_to_string(meta->format), chromdn_error_text(laid_out));
            return FALSE;
        }
        if (meta->stride[p] < row_bytes) {
            *why = g_strdup_printf("plane %u of its video meta has a stride of %d bytes, where a row takes %d", p,
                                   meta->stride[p], row_bytes);
            return FALSE;
        }
        const guint64 end = meta->offset[p] + (guint64)meta->stride[p] * (guint64)(rows - 1) + (guint64)row_bytes;
        if (end > size) {
            *why = g_strdup_printf("plane %u of its video meta (offset %" G_GSIZE_FORMAT ", stride %d, "
                                   "%d rows) ends at byte %" G_GUINT64_FORMAT ", past the buffer's %" G_GSIZE_FORMAT,
                                   p, meta->offset[p], meta->stride[p], rows, end, size);
            return FALSE;
        }
    }
    return TRUE;
}

/* A mapped frame as the library's picture: its planes, and its height, or
 * a field's when each buffer holds one field. */
static chromdn_picture picture_of(GstVideoFrame* frame) {
    chromdn_picture pic = {library_format(GST_VIDEO_FRAME_FORMAT(frame)), GST_VIDEO_FRAME_WIDTH(frame),
                           (int)GST_VIDEO_INFO_FIELD_HEIGHT(&frame->info), {NULL, NULL, NULL}, {0, 0, 0}};
    for (guint p = 0; p < GST_VIDEO_FRAME_N_PLANES(frame) && p < G_N_ELEMENTS(pic.data); p++) {
        pic.data[p] = GST_VIDEO_FRAME_PLANE_DATA(frame, p);
        pic.stride[p] = GST_VIDEO_FRAME_PLANE_STRIDE(frame, p);
    }
    return pic;
}

/* Band i's first row: the rows split evenly, on multiples of 4 (field
 * mode goes through its rows in groups of four). */
static int band_start(const frame_job* job, int i) {
    if (i >= job->threads * job->per_thread) return job->rows;
    return (int)((gint64)job->rows * i / (job->threads * job->per_thread)) & ~3;
}

/* Converts band i unless another thread has claimed it; whether it did. */
static gboolean take_band(frame_job* job, int i) {
    if (!g_atomic_int_compare_and_exchange(&job->claimed[i], 0, 1)) return FALSE;
    const int first = band_start(job, i);
    const int rc = chromdn_convert_rows(&job->in, &job->out, job->mode, first, band_start(job, i + 1) - first);
    if (rc != CHROMDN_OK) (void)g_atomic_int_compare_and_exchange(&job->result, CHROMDN_OK, rc);
    if (g_atomic_int_dec_and_test(&job->left)) {
        g_mutex_lock(&job->lock);
        g_cond_signal(&job->done);
        g_mutex_unlock(&job->lock);
    }
    return TRUE;
}

/* Thread t's bands, then those the others have not started, each
 * thread's from its last band up; the bands converted. */
static int drain(frame_job* job, int t) {
    int done = 0;
    for (int b = 0; b < job->per_thread; b++) done += take_band(job, t * job->per_thread + b);
    for (int k = 1; k < job->threads; k++) {
        const int other = (t + k) % job->threads;
        for (int b = job->per_thread; b-- > 0;) done += take_band(job, other * job->per_thread + b);
    }
    return done;
}

static void clear_job(gpointer data) {
    frame_job* job = data;
    g_mutex_clear(&job->lock);
    g_cond_clear(&job->done);
}

/* A worker: every frame handed out, until the element stops it. */
static gpointer serve(gpointer data) {
    const struct worker* me = data;
    GstChromdn* self = me->self;
#if defined(__linux__) && defined(SCHED_BATCH)
    /* Woken, a worker does not take the CPU of the streaming thread that
       woke it (which then sat out a worker's bands, on a machine whose other
       CPUs were busy: doc/performance.md, "Threads in the element"): it
       waits for a free one, and its bands go to whichever thread comes to
       them first. */
    const struct sched_param batch = {0};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
#endif
    guint64 seen = me->first_job;
    for (;;) {
        g_mutex_lock(&self->work_lock);
        while (!self->stopping && self->job_serial == seen) g_cond_wait(&self->work_cond, &self->work_lock);
        if (self->stopping) {
            g_mutex_unlock(&self->work_lock);
            return NULL;
        }
        seen = self->job_serial;
        frame_job* job = g_atomic_rc_box_acquire(self->job);
        g_mutex_unlock(&self->work_lock);
        if (me->index < job->threads - 1) {
            const gint64 woke = g_get_monotonic_time();
            const int done = drain(job, me->index);
            GST_LOG_OBJECT(self, "worker %d woke after %" G_GINT64_FORMAT " us and converted %d of %d bands",
                           me->index, woke - job->called, done, job->threads * job->per_thread);
        }
        g_atomic_rc_box_release_full(job, clear_job);
    }
}

/* Ends the workers. */
static void stop_workers(GstChromdn* self) {
    g_mutex_lock(&self->work_lock);
    self->stopping = TRUE;
    g_cond_broadcast(&self->work_cond);
    g_mutex_unlock(&self->work_lock);
    for (guint k = 0; k < self->n_workers; k++) g_thread_join(self->workers[k].thread);
    self->n_workers = 0;
    self->stopping = FALSE;
    if (self->job) g_atomic_rc_box_release_full(self->job, clear_job);
    self->job = NULL;
}

/* The workers for `threads` threads: threads - 1 beside the streaming
 * thread, or as many as the system gives; the threads there are then. */
static guint ensure_workers(GstChromdn* self, guint threads) {
    if (self->n_workers == threads - 1) return threads;
    stop_workers(self);
    while (self->n_workers + 1 < threads) {
        GError* error = NULL;
        struct worker* w = &self->workers[self->n_workers];
        w->self = self;
        w->index = (int)self->n_workers;
        w->first_job = self->job_serial;
        w->thread = g_thread_try_new("chromdn-band", serve, w, &error);
        if (w->thread == NULL) {
            GST_WARNING_OBJECT(self, "no more threads for bands (%s): converting on %u", error ? error->message : "?",
                               self->n_workers + 1);
            g_clear_error(&error);
            break;
        }
        self->n_workers++;
    }
    return self->n_workers + 1;
}

/* The whole picture on `threads` threads, the streaming one among them, in
 * bands of output rows: two a thread where they keep 32 rows or more, so
 * that a thread that comes late leaves some to the others. The bytes are
 * the same whatever the split. */
static int convert_frame(GstChromdn* self, const chromdn_picture* in, const chromdn_picture* out, int mode,
                         guint threads) {
    const int chroma_rows = (in->height + 1) / 2;
    if (threads > MAX_THREADS) threads = MAX_THREADS;
    if (threads > 1) threads = ensure_workers(self, threads);
    /* bands of 4 rows at least */
    if (threads > (guint)(chroma_rows / 4)) threads = (guint)(chroma_rows / 4);
    if (threads <= 1) {
        const gint64 start = g_get_monotonic_time();
        const int result = chromdn_convert_rows(in, out, mode, 0, chroma_rows);
        GST_LOG_OBJECT(self, "one thread: %" G_GINT64_FORMAT " us", g_get_monotonic_time() - start);
        return result;
    }
    frame_job* job = g_atomic_rc_box_new0(frame_job);
    job->in = *in;
    job->out = *out;
    job->mode = mode;
    job->rows = chroma_rows;
    job->threads = (int)threads;
    job->per_thread = chroma_rows / (int)threads >= 32 * MAX_BANDS_A_THREAD ? MAX_BANDS_A_THREAD : 1;
    job->left = job->threads * job->per_thread;
    job->result = CHROMDN_OK;
    g_mutex_init(&job->lock);
    g_cond_init(&job->done);
    job->called = g_get_monotonic_time();
    g_mutex_lock(&self->work_lock);
    if (self->job) g_atomic_rc_box_release_full(self->job, clear_job);
    self->job = g_atomic_rc_box_acquire(job);
    self->job_serial++;
    g_cond_broadcast(&self->work_cond);
    g_mutex_unlock(&self->work_lock);
    const int done = drain(job, job->threads - 1);
    const gint64 drained = g_get_monotonic_time();
    /* The last bands take a band's time at most: the streaming thread waits
       for them on its CPU, where sleeping would wake it later, often on
       another CPU, away from its cache. */
    while (g_atomic_int_get(&job->left) > 0 && g_get_monotonic_time() - drained < 1000) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    g_mutex_lock(&job->lock);
    while (g_atomic_int_get(&job->left) > 0) g_cond_wait(&job->done, &job->lock);
    g_mutex_unlock(&job->lock);
    const int result = g_atomic_int_get(&job->result);
    GST_LOG_OBJECT(self, "%d bands on %u threads: the streaming thread converted %d in %" G_GINT64_FORMAT
                   " us, then waited %" G_GINT64_FORMAT " us for the others",
                   job->threads * job->per_thread, threads, done, drained - job->called,
                   g_get_monotonic_time() - drained);
    g_atomic_rc_box_release_full(job, clear_job);
    return result;
}

/* A buffer too small for its frame is an error, before any of it is read. */
static GstFlowReturn gst_chromdn_prepare_output_buffer(GstBaseTransform* trans, GstBuffer* inbuf,
                                                       GstBuffer** outbuf) {
    GstVideoFilter* filter = GST_VIDEO_FILTER(trans);
    gchar* why = NULL;
    if (filter->negotiated && !buffer_holds_frame(inbuf, &filter->in_info, &why)) {
        GST_ELEMENT_ERROR(trans, STREAM, FORMAT, ("The input buffer is smaller than its frame."), ("%s", why));
        g_free(why);
        return GST_FLOW_ERROR;
    }
    return GST_BASE_TRANSFORM_CLASS(gst_chromdn_parent_class)->prepare_output_buffer(trans, inbuf, outbuf);
}

/* The library's mode for a frame, by the mode property and the caps'
 * interlace-mode: for alternate (a field a buffer) the field its buffer's
 * flags name, or -1 when they name neither; frame filters any buffer as
 * one picture, field any other as two fields. (The mapped frame's own
 * field flags are not used: where the caps give a field order,
 * gst_video_frame_map sets the first field's on every frame.) */
static int library_mode(GstChromdnMode mode, GstVideoInterlaceMode interlace, const GstVideoFrame* frame) {
    if (interlace == GST_VIDEO_INTERLACE_MODE_ALTERNATE && mode != GST_CHROMDN_MODE_FRAME) {
        if (GST_VIDEO_BUFFER_IS_TOP_FIELD(frame->buffer)) return CHROMDN_MODE_TOP_FIELD;
        if (GST_VIDEO_BUFFER_IS_BOTTOM_FIELD(frame->buffer)) return CHROMDN_MODE_BOTTOM_FIELD;
        return -1;
    }
    switch (mode) {
    case GST_CHROMDN_MODE_FRAME:
        return CHROMDN_MODE_FRAME;
    case GST_CHROMDN_MODE_FIELD:
        return CHROMDN_MODE_FIELDS;
    default:
        break;
    }
    switch (interlace) {
    case GST_VIDEO_INTERLACE_MODE_INTERLEAVED:
        return CHROMDN_MODE_FIELDS;
    case GST_VIDEO_INTERLACE_MODE_MIXED:
        return GST_VIDEO_FRAME_IS_INTERLACED(frame) ? CHROMDN_MODE_FIELDS : CHROMDN_MODE_FRAME;
    default:
        return CHROMDN_MODE_FRAME;
    }
}

static GstFlowReturn gst_chromdn_transform_frame(GstVideoFilter* filter, GstVideoFrame* in, GstVideoFrame* out) {
    GstChromdn* self = GST_CHROMDN(filter);
    GST_OBJECT_LOCK(self);
    const GstChromdnMode mode = self->mode;
    guint threads = self->n_threads;
    const int flags = self->cold_output ? CHROMDN_COLD_RESULT : 0;
    GST_OBJECT_UNLOCK(self);
    if (threads == 0) threads = g_get_num_processors();
    const int picture_mode = library_mode(mode, GST_VIDEO_INFO_INTERLACE_MODE(&filter->in_info), in);
    if (picture_mode < 0) {
        GST_ELEMENT_ERROR(self, STREAM, FORMAT,
                          ("A buffer of an alternate-field stream is marked neither top nor bottom field."),
                          ("the buffer at %" GST_TIME_FORMAT " of an interlace-mode=alternate stream has neither "
                           "GST_VIDEO_BUFFER_FLAG_TOP_FIELD nor GST_VIDEO_BUFFER_FLAG_BOTTOM_FIELD; mode=frame "
                           "filters each field as a picture of its own, whatever its flags",
                           GST_TIME_ARGS(GST_BUFFER_PTS(in->buffer))));
        return GST_FLOW_ERROR;
    }
    const chromdn_picture src = picture_of(in), dst = picture_of(out);
    if (self->watch && mode == GST_CHROMDN_MODE_AUTO) watch_frame(self, &src);
    const int result = convert_frame(self, &src, &dst, picture_mode | flags, threads);
    if (result != CHROMDN_OK) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("The conversion failed."), ("%s", chromdn_error_text(result)));
        return GST_FLOW_ERROR;
    }
    return GST_FLOW_OK;
}

static void gst_chromdn_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    GstChromdn* self = GST_CHROMDN(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_MODE:
        self->mode = (GstChromdnMode)g_value_get_enum(value);
        break;
    case PROP_N_THREADS:
        self->n_threads = g_value_get_uint(value);
        break;
    case PROP_COLD_OUTPUT:
        self->cold_output = g_value_get_boolean(value);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void gst_chromdn_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    GstChromdn* self = GST_CHROMDN(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_MODE:
        g_value_set_enum(value, self->mode);
        break;
    case PROP_N_THREADS:
        g_value_set_uint(value, self->n_threads);
        break;
    case PROP_COLD_OUTPUT:
        g_value_set_boolean(value, self->cold_output);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void gst_chromdn_finalize(GObject* object) {
    GstChromdn* self = GST_CHROMDN(object);
    stop_workers(self);
    stop_watch(self);
    g_mutex_clear(&self->work_lock);
    g_cond_clear(&self->work_cond);
    G_OBJECT_CLASS(gst_chromdn_parent_class)->finalize(object);
}

static void gst_chromdn_class_init(GstChromdnClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* transform_class = GST_BASE_TRANSFORM_CLASS(klass);
    GstVideoFilterClass* filter_class = GST_VIDEO_FILTER_CLASS(klass);

    object_class->set_property = gst_chromdn_set_property;
    object_class->get_property = gst_chromdn_get_property;
    object_class->finalize = gst_chromdn_finalize;

    g_object_class_install_property(
        object_class, PROP_MODE,
        g_param_spec_enum("mode", "Mode",
                          "How chroma is halved: over the whole picture, or within each field. auto follows the "
                          "caps' interlace-mode: fields for interleaved, each buffer's interlaced flag for mixed, "
                          "and for alternate (one field a buffer) the field each buffer's flag names, a buffer "
                          "marked neither being an error. field filters each frame's two fields apart, and an "
                          "alternate stream's fields each alone, as auto does; frame filters each buffer as one "
                          "picture. Where auto converts whole frames because the caps say progressive (or nothing "
                          "of interlace) and the first frames look interlaced, one warning a stream says so; the "
                          "output stays the same. A change takes effect from the next buffer",
                          GST_TYPE_CHROMDN_MODE, DEFAULT_MODE,
                          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING));
    g_object_class_install_property(
        object_class, PROP_N_THREADS,
        g_param_spec_uint("n-threads", "Threads",
                          "Threads that convert each frame, each a band of its rows (0: one per processor); the "
                          "bytes are the same for every count",
                          0, G_MAXINT, DEFAULT_N_THREADS,
                          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING));
    g_object_class_install_property(
        object_class, PROP_COLD_OUTPUT,
        g_param_spec_boolean("cold-output", "Cold output",
                             "The converted frames are not read again soon (an encoder on other cores, a file or "
                             "a network sink, a deep queue): write them with streaming stores, which leave them "
                             "out of the cache. Off, the library streams only frames too large for its "
                             "last-level cache. The bytes are the same either way",
                             DEFAULT_COLD_OUTPUT,
                             G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING));
    gst_type_mark_as_plugin_api(GST_TYPE_CHROMDN_MODE, 0);

    GstCaps* sources = side_caps(TRUE);
    GstCaps* results = side_caps(FALSE);
    gst_element_class_add_pad_template(element_class,
                                       gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, sources));
    gst_element_class_add_pad_template(element_class,
                                       gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, results));
    gst_caps_unref(sources);
    gst_caps_unref(results);
    gst_element_class_set_static_metadata(
        element_class, "chromdn 4:2:2 to 4:2:0", "Filter/Converter/Video",
        "Converts 4:2:2 video of 8 to 12 bits to 4:2:0 of the same depth with an exact 12-tap vertical chroma "
        "filter, per frame, per field, or a field a buffer",
        "the chromdn developers <chromdn-devel@chromdn.invalid>");

    transform_class->transform_caps = GST_DEBUG_FUNCPTR(gst_chromdn_transform_caps);
    transform_class->fixate_caps = GST_DEBUG_FUNCPTR(gst_chromdn_fixate_caps);
    transform_class->prepare_output_buffer = GST_DEBUG_FUNCPTR(gst_chromdn_prepare_output_buffer);
    transform_class->sink_event = GST_DEBUG_FUNCPTR(gst_chromdn_sink_event);
    transform_class->stop = GST_DEBUG_FUNCPTR(gst_chromdn_stop);
    transform_class->passthrough_on_same_caps = FALSE;
    filter_class->set_info = GST_DEBUG_FUNCPTR(gst_chromdn_set_info);
    filter_class->transform_frame = GST_DEBUG_FUNCPTR(gst_chromdn_transform_frame);
}

static void gst_chromdn_init(GstChromdn* self) {
    self->mode = DEFAULT_MODE;
    self->n_threads = DEFAULT_N_THREADS;
    self->cold_output = DEFAULT_COLD_OUTPUT;
    g_mutex_init(&self->work_lock);
    g_cond_init(&self->work_cond);
}

static gboolean plugin_init(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(gst_chromdn_debug, "chromdn", 0, "chromdn 4:2:2 to 4:2:0");
    return GST_ELEMENT_REGISTER(chromdn, plugin);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, chromdn,
                  "Exact 4:2:2 to 4:2:0 chroma decimation, per frame or per field", plugin_init, CHROMDN_PLUGIN_VERSION,
                  "BSD", "chromdn", "https://chromdn.invalid/")
