/* SPDX-License-Identifier: BSD-2-Clause */
/* A C program whose own globals carry names that the library's code uses
 * inside (and once exported). Linked statically against libchromdn.a, it
 * must link, use its own definitions, and convert a frame: clash W H <
 * frame.zfr > frame.yuv, with the same bytes as the README's example. */
#include <chromdn.h>
#include <stdio.h>
#include <stdlib.h>

const unsigned char* clip_tab = NULL;
int on_signal = 7;
int build_clip_tab(void) { return 1; }
int read_frame(const char* name) { return name != NULL; }
int write_bytes(int fd) { return fd; }
int write_chroma(int fd) { return fd; }
int unpack_frame(void) { return 2; }
int unpack_part(void) { return 3; }
int chroma_decimate(void) { return 4; }
int simd_active(void) { return 5; }
int convert_sequence(void) { return 6; }
int sizes_of(void) { return 8; }

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    /* Each of the program's own names must still be its own. */
    if (clip_tab != NULL || on_signal != 7 || build_clip_tab() != 1 || !read_frame("x") || write_bytes(9) != 9 ||
        write_chroma(10) != 10 || unpack_frame() != 2 || unpack_part() != 3 || chroma_decimate() != 4 ||
        simd_active() != 5 || convert_sequence() != 6 || sizes_of() != 8) {
        fputs("clash: a name of this program was taken by the library\n", stderr);
        return 1;
    }
    const int w = atoi(argv[1]), h = atoi(argv[2]);
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const size_t in_size = (size_t)4 * cw * h, luma = (size_t)w * h, chroma = (size_t)cw * ch;
    unsigned char* in = malloc(in_size);
    unsigned char* out = malloc(luma + 2 * chroma);
    if (!in || !out || fread(in, 1, in_size, stdin) != in_size) return 1;
    if (chromdn_uyvy_to_i420(in, 4 * cw, out, w, out + luma, cw, out + luma + chroma, cw, w, h, 0) != CHROMDN_OK)
        return 1;
    fwrite(out, 1, luma + 2 * chroma, stdout);
    free(in);
    free(out);
    return 0;
}
