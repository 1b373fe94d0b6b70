// SPDX-License-Identifier: MIT
// Fuzzes the whole test program in-process over argument vectors.  The input
// is one word per line, as tests/evaluator/fixture_files.h reads it: a word
// "@name" stands for a fixture file, and a first word "@@utf8" selects the
// C.UTF-8 locale instead of C.  Each run goes through the program's own
// entry; its exit() is caught and standard output and error are captured in
// memory.  Every run must keep the promises that run_violation checks.
#include <dlfcn.h>
#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "evaluator/evaluator.h"
#include "tests/evaluator/fixture_files.h"

namespace {

jmp_buf run_end;
bool in_run;
int run_exit_status;
// What one run wrote; kept outside the frame that longjmp returns to.
char* captured_out;
char* captured_err;
size_t captured_out_size;
size_t captured_err_size;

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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/evaluator_argv_fuzzer.XXXXXX";
    if (!mkdtemp(tmpl) || !evaltest::make_fixture_files(tmpl)) abort();
    fixture_dir = tmpl;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    evaltest::fuzz_input input;
    if (!evaltest::parse_fuzz_input(std::string(reinterpret_cast<const char*>(data), size), input))
        return 0;  // a word cannot hold a NUL byte
    setenv("LC_ALL", input.utf8 ? "C.UTF-8" : "C", 1);

    std::vector<std::string> strings{"test"};
    for (const auto& w : input.words) strings.push_back(evaltest::expand_fixture_word(fixture_dir, w));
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
        // The entry without its at-exit routine: the streams must stay open
        // from one run to the next.
        start_up(argv[0]);
        status = evaluate_arguments(static_cast<int>(argv.size() - 1), argv.data());
        in_run = false;
    } else {
        status = run_exit_status;
    }
    fclose(stdout);
    fclose(stderr);
    stdout = saved_out;
    stderr = saved_err;
    std::string broken = evaltest::run_violation(status, std::string(captured_out, captured_out_size),
                                                 std::string(captured_err, captured_err_size));
    free(captured_out);
    free(captured_err);
    if (!broken.empty()) {
        fprintf(stderr, "evaluator_argv_fuzzer: %s\n", broken.c_str());
        abort();
    }
    return 0;
}
