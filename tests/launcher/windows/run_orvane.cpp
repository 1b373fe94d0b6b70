// SPDX-License-Identifier: MIT
// Windows-side runner of the launcher tests: starts a program with a command
// line read from a file, its standard error going to a file, its standard
// input shared with ours, and writes its full 32-bit exit code (Wine passes
// only the low 8 bits on to Linux).
// Usage: run_orvane PROGRAM CMDLINE-FILE OUT-FILE ERR-FILE EXIT-FILE [OUTPUT]
//   CMDLINE-FILE holds the whole command line as raw UTF-16LE, so that any
//   code units reach the program exactly; EXIT-FILE receives "0x%08x".
//   OUTPUT is where the program's standard output goes: "file" (OUT-FILE
//   itself, the default), "pipe" (a pipe that we drain into OUT-FILE) or
//   "console" (our own console; OUT-FILE stays empty).
// Exits 0 when the program ran, 3 when the runner itself failed.
#include <windows.h>

#include <cstdio>
#include <string>

#include "start_process.h"

namespace {

class owned_handle {
public:
    explicit owned_handle(HANDLE h = nullptr) : h_(h) {}
    ~owned_handle() { reset(); }
    void reset(HANDLE h = nullptr) {
        if (valid()) CloseHandle(h_);
        h_ = h;
    }
    owned_handle(const owned_handle&) = delete;
    owned_handle& operator=(const owned_handle&) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ && h_ != INVALID_HANDLE_VALUE; }
private:
    HANDLE h_;
};

int fail(const char* what) {
    std::fprintf(stderr, "run_orvane: %s failed: error %lu\n", what,
                 static_cast<unsigned long>(GetLastError()));
    return 3;
}

HANDLE create_output(const wchar_t* path) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// An inheritable copy of one of our standard handles, or null.
HANDLE inheritable_copy(DWORD which) {
    HANDLE copy = nullptr;
    HANDLE h = GetStdHandle(which);
    if (h && h != INVALID_HANDLE_VALUE)
        DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS);
    return copy;
}

// Everything that arrives on READ_END, until every writer has closed it.
bool drain(HANDLE read_end, HANDLE file) {
    char buf[4096];
    DWORD got = 0, put = 0;
    while (ReadFile(read_end, buf, sizeof buf, &got, nullptr)) {
        if (got > 0 && !WriteFile(file, buf, got, &put, nullptr)) return false;
    }
    return GetLastError() == ERROR_BROKEN_PIPE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring output = argc == 7 ? argv[6] : L"file";
    if ((argc != 6 && argc != 7) || (output != L"file" && output != L"pipe" && output != L"console")) {
        std::fprintf(stderr,
                     "usage: run_orvane PROGRAM CMDLINE-FILE OUT-FILE ERR-FILE EXIT-FILE [file|pipe|console]\n");
        return 3;
    }
    std::wstring cmdline;
    {
        owned_handle f(CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!f.valid()) return fail("opening the command line");
        wchar_t buf[4096];
        DWORD got = 0;
        while (ReadFile(f.get(), buf, sizeof buf, &got, nullptr) && got > 0)
            cmdline.append(buf, got / sizeof(wchar_t));
    }
    owned_handle out(create_output(argv[3]));
    owned_handle err(create_output(argv[4]));
    if (!out.valid() || !err.valid()) return fail("creating the output files");

    // Our standard input goes on to the program as it is (a terminal, or
    // the null device), through an inheritable copy.
    owned_handle in(inheritable_copy(STD_INPUT_HANDLE));
    HANDLE program_out = out.get();
    owned_handle console, pipe_read, pipe_write;
    if (output == L"console") {
        console.reset(inheritable_copy(STD_OUTPUT_HANDLE));
        program_out = console.get();
    } else if (output == L"pipe") {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE r = nullptr, w = nullptr;
        if (!CreatePipe(&r, &w, &sa, 0)) return fail("creating the output pipe");
        pipe_read.reset(r);
        pipe_write.reset(w);
        SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
        program_out = w;
    }

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in.get();
    si.hStdOutput = program_out;
    si.hStdError = err.get();
    PROCESS_INFORMATION pi{};
    if (!StartTestProcess(argv[1], &cmdline[0], &si, &pi))
        return fail("starting the program");
    owned_handle process(pi.hProcess), thread(pi.hThread);
    if (pipe_write.valid()) {
        // Only the program's copy may keep the pipe open, or the drain never ends.
        pipe_write.reset();
        if (!drain(pipe_read.get(), out.get())) return fail("reading the output pipe");
    }
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code)) return fail("reading the exit code");

    char text[16];
    int len = std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(code));
    owned_handle exit_file(create_output(argv[5]));
    DWORD put = 0;
    if (!exit_file.valid() || !WriteFile(exit_file.get(), text, static_cast<DWORD>(len), &put, nullptr))
        return fail("writing the exit code");
    return 0;
}
