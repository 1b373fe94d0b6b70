// SPDX-License-Identifier: MIT
// Names of the files in a state folder of the wslapi.dll double.  The native
// harness writes the folder before a run and reads it back afterwards; the
// double reads it and keeps it up to date.
//
//   control.txt      how the double behaves, one tab-separated directive a line:
//                      function <name> <hresult hex>
//                      command <index> <escaped command line> <hresult hex|-> <exit code>
//                      first_boot <1 succeeds|0 fails> <exit code when failing>
//                                 <escaped command line that runs the tool>
//   commands/N.out   standard output bytes of command directive N (absent: none)
//   commands/N.err   standard error bytes of command directive N
//   first_boot_uid   what the first-boot tool writes (absent: it writes no file)
//   distro.txt       the distribution: "registered 0|1", "default_uid N",
//                    "flags N", one tab-separated pair a line
//   rootfs/          its root file system (etc/passwd, etc/resolv.conf, run/)
//   journal.txt      appended: one line per call, tab-separated fields, the
//                    function's name first, then key=value with escaped values
//   scratch/         output files that the double hands to its child processes
#pragma once

#define DOUBLE_STATE_ENV "ORVANE_WSL_STATE"  // the state folder, as a Windows path
#define DOUBLE_CHILD_NAME "wsl_double_child.exe"
// What a launch returns while the distribution is not registered.
#define DOUBLE_NOT_REGISTERED_HRESULT 0x80070490u
