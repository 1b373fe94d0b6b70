// SPDX-License-Identifier: MIT
// The exit status of every fatal exit of the support library: memory
// exhaustion (checked_alloc.h) and output lost at exit (stdout_close.h).
#pragma once

// Starts at 1; the program's entry sets it (to 2) before anything can fail.
extern int failure_exit_status;
