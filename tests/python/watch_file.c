/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * The C library's interlace watch for the Python module's tests, through
 * the public header alone:
 *   watch_file FORMAT WIDTH HEIGHT < pictures
 * reads pictures in FORMAT (a name chromdn_format_by_name takes), each its
 * planes back to back with rows of chromdn_plane_size's row bytes, and
 * gives them to one watch in turn until it decides or they run out; prints
 * its tally, "verdict pictures moving combed field_order" (field_order a
 * letter, or - for none). A refusal is one line on stderr, and status 1.
 */
#include <chromdn.h>
#include <stdio.h>
#include <stdlib.h>

static int fail(const char* what, int code) {
    fprintf(stderr, "watch_file: %s: %s\n", what, code ? chromdn_error_text(code) : "");
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: watch_file FORMAT WIDTH HEIGHT < pictures\n");
        return 2;
    }
    const int format = chromdn_format_by_name(argv[1]), width = atoi(argv[2]), height = atoi(argv[3]);
    if (!format) return fail("unknown format", 0);
    chromdn_picture pic = {format, width, height, {0}, {0}};
    size_t sizes[3] = {0};
    const chromdn_format_info* info = chromdn_format_describe(format);
    for (int p = 0; p < info->planes; p++) {
        int row_bytes, rows;
        const int e = chromdn_plane_size(format, width, height, p, &row_bytes, &rows);
        if (e) return fail("plane size", e);
        sizes[p] = (size_t)row_bytes * (size_t)rows;
        pic.data[p] = malloc(sizes[p] + 1);
        pic.stride[p] = row_bytes;
        if (!pic.data[p]) return fail("out of memory", 0);
    }
    chromdn_watch* watch = NULL;
    int e = chromdn_watch_new(width, height, &watch);
    if (e) return fail("chromdn_watch_new", e);
    for (int verdict = CHROMDN_WATCH_LOOKING; verdict == CHROMDN_WATCH_LOOKING;) {
        for (int p = 0; p < 3; p++)
            if (sizes[p] && fread(pic.data[p], 1, sizes[p], stdin) != sizes[p]) goto done;
        verdict = chromdn_watch_look(watch, &pic);
        if (verdict < 0) return fail("chromdn_watch_look", verdict);
    }
done:;
    const chromdn_watch_tally* t = chromdn_watch_seen(watch);
    printf("%d %d %d %d %c\n", t->verdict, t->pictures, t->moving, t->combed, t->field_order ? t->field_order : '-');
    chromdn_watch_free(watch);
    return fflush(stdout) == 0 ? 0 : fail("write", 0);
}
