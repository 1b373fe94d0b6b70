// SPDX-License-Identifier: MIT
// Runs a program as a child and hands back what it did, as bytes.
#pragma once
#include <string>
#include <vector>

namespace testkit {

struct run_options {
    std::string argv0;                 // argv[0] as given to the child; empty: the path
    bool no_argv = false;              // start the child with an empty argument vector
    std::vector<std::string> env;      // "NAME=value" entries added to the environment
    std::vector<std::string> unset;    // names removed from the environment
    std::string cwd;                   // directory the child starts in; empty: ours
    std::string stdin_data;            // written to the child's standard input
    bool close_stdout = false;         // start the child with descriptor 1 closed
    bool close_stderr = false;         // start the child with descriptor 2 closed
    std::string stdout_path;           // when set, descriptor 1 is opened on this file
    bool broken_stdout_pipe = false;   // descriptor 1 is a pipe with no reader
    int timeout_seconds = 60;          // the child is killed after this long
};

struct run_result {
    int status = -1;        // exit status, or -1 when killed by a signal
    int signal = 0;         // terminating signal, 0 when it exited
    bool timed_out = false; // killed because it ran too long
    std::string out;        // everything written on standard output
    std::string err;        // everything written on standard error
};

// Runs PATH with ARGS (argv[1..]) and waits for it; the child starts with
// SIGPIPE at its default, whatever this process does with it.
run_result run_program(const std::string& path, const std::vector<std::string>& args,
                       const run_options& options = {});

// The value of environment variable NAME; fails the calling test when unset.
std::string required_env(const char* name);

// A fresh directory under the system's temporary folder, removed by the destructor.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
private:
    std::string path_;
};

}  // namespace testkit
