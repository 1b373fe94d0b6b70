// SPDX-License-Identifier: MIT
// Printf-style formatting into a new heap string of any length.  The format
// is split into directives, all arguments are read once in argument-number
// order, and each directive is then handed to snprintf alone, rebuilt without
// its positional parts.  Failures come back as -1 with errno set; nothing
// here ever ends the process.  The engine's stages and records are in
// format_engine_internals.h, for its tests.
#pragma once
#include <stdarg.h>

// Formats FORMAT with ARGS (consumed) into a new heap string stored in *OUT.
// Returns its length (at most INT_MAX); on failure -1 with errno set
// (EINVAL, ENOMEM, EOVERFLOW, EILSEQ or snprintf's own) and *OUT untouched.
int format_alloc_va(char** out, const char* format, va_list args);
