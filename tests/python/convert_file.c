/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * The C library's own output for the Python module's tests, through the
 * public header alone:
 *   convert_file SOURCE RESULT WIDTH HEIGHT MODE < source > result
 * reads one picture in format SOURCE (a name chromdn_format_by_name takes),
 * its planes back to back with rows of chromdn_plane_size's row bytes, no
 * padding; converts it with chromdn_convert in MODE (0 frame, 1 fields,
 * 2 top field alone, 3 bottom field alone); writes the RESULT planes the
 * same way. A refusal is one line on stderr, and exit status 1.
 */
#include <chromdn.h>
#include <stdio.h>
#include <stdlib.h>

static int fail(const char* what, int code) {
    fprintf(stderr, "convert_file: %s: %s\n", what, code ? chromdn_error_text(code) : "");
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: convert_file SOURCE RESULT WIDTH HEIGHT MODE < source > result\n");
        return 2;
    }
    const int src_format = chromdn_format_by_name(argv[1]), dst_format = chromdn_format_by_name(argv[2]);
    const int width = atoi(argv[3]), height = atoi(argv[4]), mode = atoi(argv[5]);
    if (!src_format || !dst_format) return fail("unknown format", 0);
    chromdn_picture pics[2] = {{src_format, width, height, {0}, {0}}, {dst_format, width, height, {0}, {0}}};
    size_t sizes[2][3] = {{0}};
    for (int k = 0; k < 2; k++) {
        const chromdn_format_info* info = chromdn_format_describe(pics[k].format);
        for (int p = 0; p < info->planes; p++) {
            int row_bytes, rows;
            const int e = chromdn_plane_size(pics[k].format, width, height, p, &row_bytes, &rows);
            if (e) return fail("plane size", e);
            sizes[k][p] = (size_t)row_bytes * (size_t)rows;
            /* A byte at least, so that an empty plane has an address. */
            pics[k].data[p] = malloc(sizes[k][p] + 1);
            pics[k].stride[p] = row_bytes;
            if (!pics[k].data[p]) return fail("out of memory", 0);
        }
    }
    for (int p = 0; p < 3; p++)
        if (sizes[0][p] && fread(pics[0].data[p], 1, sizes[0][p], stdin) != sizes[0][p]) return fail("short input", 0);
    const int e = chromdn_convert(&pics[0], &pics[1], mode);
    if (e) return fail("chromdn_convert", e);
    for (int p = 0; p < 3; p++)
        if (sizes[1][p] && fwrite(pics[1].data[p], 1, sizes[1][p], stdout) != sizes[1][p]) return fail("write", 0);
    return fflush(stdout) == 0 ? 0 : fail("write", 0);
}
