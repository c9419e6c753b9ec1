/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * chromdn: a GStreamer element that converts 4:2:2 video of 8 to 12 bits
 * (UYVY, YUY2, Y42B, NV16, v210, I422_10LE, Y210, I422_12LE) to 4:2:0 of
 * the same depth (I420, NV12, I420_10LE, P010_10LE, I420_12LE) with
 * chromdn's 12-tap vertical chroma filter, over each frame or field by
 * field, through the library's public interface.
 *
 *   gst-launch-1.0 filesrc location=capture.uyvy ! rawvideoparse format=uyvy width=720 height=576 \
 *       interlaced=true top-field-first=true ! capssetter caps=video/x-raw,field-order=top-field-first ! \
 *       chromdn ! x264enc ! matroskamux ! filesink location=out.mkv
 *
 * (rawvideoparse gives the field order on its buffers' flags only; x264enc
 * reads it from the caps, which go out before the first buffer.)
 */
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

/* One band of output rows, done by one thread. */
typedef struct {
    GstChromdn* self;
    const chromdn_picture *in, *out;
    int mode, first_row, row_count;
    int result;
    gint64 took;  /* microseconds */
} band_job;

struct _GstChromdn {
    GstVideoFilter parent;
    /* properties, under the object lock */
    GstChromdnMode mode;
    guint n_threads;
    gboolean cold_output;
    /* the bands' workers: pool_threads threads beside the streaming one */
    GThreadPool* pool;
    guint pool_threads;
    GMutex done_lock;
    GCond done_cond;
    guint pending;
    /* How much slower a worker converts a row than the streaming thread
       (a running mean): the frame comes warm from upstream in the
       streaming thread's cache, and the workers' bands are sized by it. */
    double worker_slowdown;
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

/* The output format: downstream's choice among those of the input's depth,
 * and with no choice made there the first of the table that the caps
 * offer, the planar one. The rest is fixed as GstBaseTransform does. */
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
    return GST_BASE_TRANSFORM_CLASS(gst_chromdn_parent_class)->fixate_caps(trans, direction, caps, othercaps);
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

static void run_band(gpointer data, gpointer user_data) {
    (void)user_data;
    band_job* job = data;
    const gint64 start = g_get_monotonic_time();
    job->result = chromdn_convert_rows(job->in, job->out, job->mode, job->first_row, job->row_count);
    job->took = g_get_monotonic_time() - start;
    GstChromdn* self = job->self;
    g_mutex_lock(&self->done_lock);
    if (--self->pending == 0) g_cond_signal(&self->done_cond);
    g_mutex_unlock(&self->done_lock);
}

/* The workers for `threads` bands: threads - 1 beside the streaming thread. */
static gboolean ensure_pool(GstChromdn* self, guint threads) {
    if (self->pool_threads == threads - 1) return TRUE;
    if (self->pool) g_thread_pool_free(self->pool, FALSE, TRUE);
    self->pool = NULL;
    self->pool_threads = 0;
    if (threads <= 1) return TRUE;
    GError* error = NULL;
    self->pool = g_thread_pool_new(run_band, NULL, (gint)(threads - 1), TRUE, &error);
    if (self->pool == NULL) {
        GST_WARNING_OBJECT(self, "no threads for bands (%s): converting in one", error ? error->message : "?");
        g_clear_error(&error);
        return FALSE;
    }
    self->pool_threads = threads - 1;
    return TRUE;
}

/* The whole picture, in `threads` bands of output rows: the streaming thread's
   first, the workers' each smaller by the slowdown measured so far, so that
   all end together. The bytes are the same whatever the split. */
static int convert_frame(GstChromdn* self, const chromdn_picture* in, const chromdn_picture* out, int mode,
                         guint threads) {
    const int chroma_rows = (in->height + 1) / 2;
    if (threads > (guint)chroma_rows) threads = (guint)chroma_rows;
    if (threads > MAX_THREADS) threads = MAX_THREADS;
    if (threads <= 1 || !ensure_pool(self, threads)) return chromdn_convert_rows(in, out, mode, 0, chroma_rows);
    band_job jobs[MAX_THREADS];
    const double slowdown = self->worker_slowdown;
    const double worker_share = 1.0 / ((threads - 1) + slowdown);  /* of the rows, each */
    int first = 0;
    for (guint k = 0; k < threads; k++) {
        int end = k + 1 == threads ? chroma_rows
                                   : (int)(chroma_rows * (slowdown * worker_share + k * worker_share) + 0.5);
        if (end <= first) end = first + 1;
        if (end > chroma_rows - (int)(threads - 1 - k)) end = chroma_rows - (int)(threads - 1 - k);
        jobs[k] = (band_job){self, in, out, mode, first, end - first, CHROMDN_OK, 0};
        first = end;
    }
    self->pending = threads - 1;
    for (guint k = 1; k < threads; k++) g_thread_pool_push(self->pool, &jobs[k], NULL);
    const gint64 start = g_get_monotonic_time();
    jobs[0].result = chromdn_convert_rows(in, out, mode, jobs[0].first_row, jobs[0].row_count);
    jobs[0].took = g_get_monotonic_time() - start;
    g_mutex_lock(&self->done_lock);
    while (self->pending > 0) g_cond_wait(&self->done_cond, &self->done_lock);
    g_mutex_unlock(&self->done_lock);
    /* The slowdown this frame showed: a worker's time a row over the streaming thread's. */
    gint64 worker_took = 0, worker_rows = 0;
    for (guint k = 1; k < threads; k++) worker_took += jobs[k].took, worker_rows += jobs[k].row_count;
    if (jobs[0].took > 0 && worker_rows > 0 && worker_took > 0) {
        double seen = ((double)worker_took / worker_rows) / ((double)jobs[0].took / jobs[0].row_count);
        if (seen < 0.25) seen = 0.25;
        if (seen > 4.0) seen = 4.0;
        self->worker_slowdown = 0.9 * slowdown + 0.1 * seen;
    }
    for (guint k = 0; k < threads; k++)
        if (jobs[k].result != CHROMDN_OK) return jobs[k].result;
    return CHROMDN_OK;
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
    if (self->pool) g_thread_pool_free(self->pool, FALSE, TRUE);
    g_mutex_clear(&self->done_lock);
    g_cond_clear(&self->done_cond);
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
                          "picture. A change takes effect from the next buffer",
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
    transform_class->passthrough_on_same_caps = FALSE;
    filter_class->set_info = GST_DEBUG_FUNCPTR(gst_chromdn_set_info);
    filter_class->transform_frame = GST_DEBUG_FUNCPTR(gst_chromdn_transform_frame);
}

static void gst_chromdn_init(GstChromdn* self) {
    self->mode = DEFAULT_MODE;
    self->n_threads = DEFAULT_N_THREADS;
    self->cold_output = DEFAULT_COLD_OUTPUT;
    g_mutex_init(&self->done_lock);
    g_cond_init(&self->done_cond);
    self->worker_slowdown = 1.0;
}

static gboolean plugin_init(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(gst_chromdn_debug, "chromdn", 0, "chromdn 4:2:2 to 4:2:0");
    return GST_ELEMENT_REGISTER(chromdn, plugin);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, chromdn,
                  "Exact 4:2:2 to 4:2:0 chroma decimation, per frame or per field", plugin_init, CHROMDN_PLUGIN_VERSION,
                  "BSD", "chromdn", "https://chromdn.invalid/")
