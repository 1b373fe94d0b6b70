// SPDX-License-Identifier: MIT
// Closing the standard streams at process exit, so that output lost on the
// way out still turns into a failure status.
#pragma once
#include <stdio.h>

// At-exit routine for both standard streams, whatever its name says: closes
// standard output, then standard error.  On a lost write to standard output
// it writes "write error" and _exits with failure_exit_status; on standard
// error it _exits with that status silently.
void finish_standard_output(void);

// Closes STREAM.  Returns 0 when nothing was lost (an already-closed
// descriptor with nothing pending counts as nothing lost); otherwise EOF,
// with errno saying why, or errno 0 when the only sign was the stream's
// error indicator.
int close_output_stream(FILE* stream);

// Flushes and closes STREAM.  Returns fclose's result, or EOF with the
// flush's errno when the flush failed; the stream is closed either way.
int close_stream_file(FILE* stream);
