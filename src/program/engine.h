// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The conversion of a whole sequence: frame files in, one 4:2:0 stream out.
// It reports how the run ended; the messages are the caller's.

#include <cstdint>
#include <string>

namespace chromdn {

struct run_request {
    int w, h, mode;       // picture size and filter mode (0: whole frame, other: fields)
    const char* prefix;   // frame n is <prefix><n, at least 5 digits>.zfr
    const char* outfile;  // created or truncated
};

enum class run_end {
    done,               // `name` is the first frame file that does not exist
    bad_size,           // w or h negative, or w*h past max_samples; nothing touched
    output_unopenable,  // the output cannot be created
    output_is_input,    // the output is the frame file `name`; refused before any harm
    no_memory,          // the buffers cannot be had; the output stays empty
    cannot_read,        // frame file `name` exists but cannot be opened or read
    cannot_write,       // writing or closing the output failed
};

struct run_outcome {
    run_end end;
    std::string name;
    bool quiet = false;  // the error stream is the output itself: no message may go there
};

// Converts frames 0, 1, 2, ... until one does not exist. A failed run
// leaves in a regular output file exactly the frames before the failure.
run_outcome convert_sequence(const run_request& req);

}  // namespace chromdn
