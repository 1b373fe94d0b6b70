// SPDX-License-Identifier: MIT
// Fuzzes the whole test program in-process over argument vectors.  The input
// is split at newlines into words; a word "@name" stands for a fixture file
// (file, empty, dir, link, dangling, fifo, hard, missing), and a first word
// "@@utf8" selects the C.UTF-8 locale instead of C.  Each run goes through
// the program's own entry; its exit() is caught and standard output and
// error are captured in memory.  Every run must end with status 0, 1 or 2,
// write nothing on standard output, and write one line under the program's
// name exactly when the status is 2.
#include <dlfcn.h>
#include <errno.h>
#include <libintl.h>
#include <limits.h>
#include <locale.h>
#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

jmp_buf run_end;
bool in_run;
int run_exit_status;
// What one run wrote; kept outside the frame that longjmp returns to.
char* captured_out;
char* captured_err;
size_t captured_out_size;
size_t captured_err_size;

int ignore_atexit(void (*)(void)) { return 0; }

std::string fixture_dir;

}  // namespace

// The program's exit() ends one run here instead of the process.
extern "C" void exit(int status) noexcept {
    if (in_run) {
        in_run = false;
        run_exit_status = status;
        longjmp(run_end, 1);
    }
    auto real_exit = reinterpret_cast<void (*)(int)>(dlsym(RTLD_NEXT, "exit"));
    real_exit(status);
    abort();
}

// The entry, renamed, with its at-exit routine left out: the streams must
// stay open from one run to the next.
#define main evaluator_main
#define atexit(routine) ignore_atexit(routine)
#include "evaluator/main.cpp"
#undef atexit
#undef main

namespace {

void make_fixtures() {
    char tmpl[] = "/tmp/evaluator_argv_fuzzer.XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    fixture_dir = tmpl;
    auto at = [](const char* n) { return fixture_dir + "/" + n; };
    FILE* f = fopen(at("file").c_str(), "w");
    if (!f) abort();
    fputs("content\n", f);
    fclose(f);
    f = fopen(at("empty").c_str(), "w");
    if (!f) abort();
    fclose(f);
    if (mkdir(at("dir").c_str(), 0755) != 0 || symlink("file", at("link").c_str()) != 0 ||
        symlink("missing", at("dangling").c_str()) != 0 || mkfifo(at("fifo").c_str(), 0644) != 0 ||
        link(at("file").c_str(), at("hard").c_str()) != 0)
        abort();
}

std::string expand(const std::string& w) {
    if (w.size() > 1 && w[0] == '@') return fixture_dir + "/" + w.substr(1);
    return w;
}

// Aborts, so that the fuzzer keeps the input, when a run broke an invariant.
void check(int status, size_t out_size, const char* err, size_t err_size) {
    if (status < 0 || status > 2) abort();
    if (out_size != 0) abort();
    if (err_size == 0) {
        if (status == 2) abort();
        return;
    }
    if (status != 2) abort();
    if (err_size < 7 || memcmp(err, "test: ", 6) != 0) abort();
    if (memchr(err, '\n', err_size) != err + err_size - 1) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_fixtures();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words;
    std::string current;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == '\n') {
            words.push_back(current);
            current.clear();
        } else if (data[i] == '\0') {
            return 0;  // a word cannot hold a NUL byte
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (!current.empty()) words.push_back(current);
    const char* locale = "C";
    if (!words.empty() && words[0] == "@@utf8") {
        locale = "C.UTF-8";
        words.erase(words.begin());
    }
    setenv("LC_ALL", locale, 1);

    std::vector<std::string> strings{"test"};
    for (const auto& w : words) strings.push_back(expand(w));
    std::vector<char*> argv;
    for (auto& s : strings) argv.push_back(&s[0]);
    argv.push_back(nullptr);

    FILE* saved_out = stdout;
    FILE* saved_err = stderr;
    stdout = open_memstream(&captured_out, &captured_out_size);
    stderr = open_memstream(&captured_err, &captured_err_size);
    if (!stdout || !stderr) abort();

    int status;
    in_run = true;
    if (setjmp(run_end) == 0) {
        status = evaluator_main(static_cast<int>(argv.size() - 1), argv.data());
        in_run = false;
    } else {
        status = run_exit_status;
    }
    fclose(stdout);
    fclose(stderr);
    stdout = saved_out;
    stderr = saved_err;
    check(status, captured_out_size, captured_err, captured_err_size);
    free(captured_out);
    free(captured_err);
    return 0;
}
