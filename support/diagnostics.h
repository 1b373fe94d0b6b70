// SPDX-License-Identifier: MIT
// The program's name and its diagnostic line.  Every diagnostic goes through
// libc's error(): the name, ": ", the message, and the system's text when
// there is an error number.
#pragma once
#include <stdarg.h>
#include <stddef.h>

// Stores the name derived from ARGV0 where error() takes it from; the string
// is not copied.  A null ARGV0 writes a fixed line and aborts.
void record_program_name(const char* argv0);

// Writes one diagnostic line for FORMAT and ARGS (consumed), with the text of
// ERRNUM when nonzero, then exits with STATUS when nonzero.  A message that
// cannot be formatted aborts; memory exhaustion exits with
// failure_exit_status.
void report_error_va(int status, int errnum, const char* format, va_list args);

// A new heap string for FORMAT and ARGS (consumed), owned by the caller.
// Returns null with errno EINVAL, EOVERFLOW or EILSEQ (or snprintf's own);
// memory exhaustion ends the process instead.
char* format_to_new_string(const char* format, va_list args);

// A new heap string joining the N strings in ARGS (consumed).
// Returns null with errno EOVERFLOW, allocating nothing, when the total
// exceeds INT_MAX; memory exhaustion ends the process.
char* concat_strings_va(size_t n, va_list args);
