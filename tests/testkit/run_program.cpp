// SPDX-License-Identifier: MIT
#include "tests/testkit/run_program.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

// Runs a child program with chosen arguments, environment and standard streams, and collects what
// it prints and how it ended. The argument and environment arrays are built before the fork; the
// child then rewires its descriptors and execs, while the parent feeds and drains the pipes in one
// poll loop and reaps the child once they have closed. Running a program leaves SIGPIPE ignored in
// the calling process.
extern char** environ;

namespace testkit {

namespace {

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Pumps stdin data in and both outputs out until the child closes them.
void pump(int in_fd, const std::string& in, int out_fd, int err_fd, run_result& r, pid_t pid,
          int timeout_seconds) {
    size_t written = 0;
    if (in_fd >= 0 && in.empty()) { close(in_fd); in_fd = -1; }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    char buf[65536];
    while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
        pollfd fds[3];
        int n = 0;
        int out_i = -1, err_i = -1, in_i = -1;
        if (out_fd >= 0) { out_i = n; fds[n++] = {out_fd, POLLIN, 0}; }
        if (err_fd >= 0) { err_i = n; fds[n++] = {err_fd, POLLIN, 0}; }
        if (in_fd >= 0) { in_i = n; fds[n++] = {in_fd, POLLOUT, 0}; }
        // The 200 ms limit wakes the loop even when every stream is quiet, so the deadline still
        // gets checked.
        int rc = poll(fds, n, 200);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Killing the child does not end the loop: output already in the pipes is still collected,
        // and timed_out keeps the kill from repeating.
        if (now.tv_sec - start.tv_sec >= timeout_seconds && !r.timed_out) {
            r.timed_out = true;
            kill(pid, SIGKILL);
        }
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) continue;
        // A hangup can arrive with data still buffered, so it leads to a read; only end of file or
        // a hard error closes the descriptor. Setting fd to -1 takes it out of the next poll set.
        auto drain = [&](int idx, int& fd, std::string& to) {
            if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
            ssize_t got = read(fd, buf, sizeof buf);
            if (got > 0) to.append(buf, static_cast<size_t>(got));
            else if (got == 0 || (errno != EAGAIN && errno != EINTR)) { close(fd); fd = -1; }
        };
        drain(out_i, out_fd, r.out);
        drain(err_i, err_fd, r.err);
        if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t put = write(in_fd, in.data() + written, in.size() - written);
            if (put > 0) written += static_cast<size_t>(put);
            // A hard error, such as EPIPE once the child has closed its stdin, counts the
            // remaining input as written so that the pipe gets closed.
            if (put < 0 && errno != EAGAIN && errno != EINTR) written = in.size();
            if (written == in.size()) { close(in_fd); in_fd = -1; }
        }
    }
}

}  // namespace

run_result run_program(const std::string& path, const std::vector<std::string>& args,
                       const run_options& options) {
    int out_pipe[2], err_pipe[2], in_pipe[2];
    // Close-on-exec keeps spare pipe ends out of the program, where a copy of in_pipe[1] would
    // hide end of file on stdin; dup2 clears the flag on its copies.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 ||
        pipe2(in_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const auto& u : options.unset) drop = drop || u == name;
        // An override replaces the inherited entry: with A=1 inherited and A=2 in options.env,
        // only A=2 is passed.
        for (const auto& o : options.env) drop = drop || o.substr(0, o.find('=')) == name;
        if (!drop) env_strings.push_back(entry);
    }
    for (const auto& o : options.env) env_strings.push_back(o);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_strings;
    argv_strings.push_back(options.argv0.empty() ? path : options.argv0);
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    if (!options.no_argv)
        for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        if (options.close_stdout) close(1);
        else if (!options.stdout_path.empty()) {
            int fd = open(options.stdout_path.c_str(), O_WRONLY);
            if (fd < 0) _exit(127);
            dup2(fd, 1);
            close(fd);
        } else if (options.broken_stdout_pipe) {
            int gone[2];
            if (pipe(gone) != 0) _exit(127);
            close(gone[0]);
            dup2(gone[1], 1);
            close(gone[1]);
        } else dup2(out_pipe[1], 1);
        if (options.close_stderr) close(2);
        else dup2(err_pipe[1], 2);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
        // The runner ignores SIGPIPE for its own writes, and execve would
        // hand that on: every child starts with the default, as from a shell.
        signal(SIGPIPE, SIG_DFL);
        execve(path.c_str(), argv.data(), envp.data());
        // _exit skips the exit handlers and stdio buffers inherited from the parent; a failed exec
        // shows as status 127.
        _exit(127);
    }
    // While the parent held its own copies of the output write ends, pump would never see end of
    // file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // A blocking write of large input could deadlock with a child that is itself stuck on a full
    // output pipe.
    set_nonblocking(in_pipe[1]);
    signal(SIGPIPE, SIG_IGN);

    run_result r;
    pump(in_pipe[1], options.stdin_data, out_pipe[0], err_pipe[0], r, pid,
         options.timeout_seconds);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
    return r;
}

std::string required_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) {
        // This marks the test as failed without stopping it, so callers must cope with the empty
        // string.
        ADD_FAILURE() << "environment variable " << name << " is not set";
        return {};
    }
    return v;
}

temp_dir::temp_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "testkit.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

temp_dir::~temp_dir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace testkit
