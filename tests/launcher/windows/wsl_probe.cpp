// SPDX-License-Identifier: MIT
// A minimal client of wslapi.dll for the tests of the double itself: calls
// the functions that its arguments name, in order, as the launcher would:
// "wsl_probe NAME OPERATION...", NAME being the distribution's name in every
// call and each OPERATION one of
//   exports                  one line per export found: its name
//   registered               the BOOL that WslIsDistributionRegistered gives
//   register ARCHIVE         WslRegisterDistribution
//   configure UID FLAGS      WslConfigureDistribution
//   interactive COMMAND      WslLaunchInteractive with the current directory
//   launch COMMAND           WslLaunch with a pipe for standard output; the
//                            output read back is copied to our standard output
// Results go to standard error as "NAME 0x%08x" lines.  The exit code is that
// of the last launched command, 0 when there was none, 3 on a usage error.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

const wchar_t* distribution = L"";

using is_registered_fn = BOOL(WINAPI*)(PCWSTR);
using register_fn = HRESULT(WINAPI*)(PCWSTR, PCWSTR);
using configure_fn = HRESULT(WINAPI*)(PCWSTR, ULONG, DWORD);
using interactive_fn = HRESULT(WINAPI*)(PCWSTR, PCWSTR, BOOL, DWORD*);
using launch_fn = HRESULT(WINAPI*)(PCWSTR, PCWSTR, BOOL, HANDLE, HANDLE, HANDLE, HANDLE*);

void report(const char* name, DWORD value) {
    std::fprintf(stderr, "%s 0x%08lx\n", name, static_cast<unsigned long>(value));
}

template <typename F> F entry(HMODULE m, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

// WslLaunch into a pipe, read to the end, then wait: the exit code.
DWORD launch(launch_fn f, const wchar_t* command) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &sa, 0)) return 3;
    HANDLE process = nullptr;
    HRESULT hr = f(distribution, command, TRUE, GetStdHandle(STD_INPUT_HANDLE), write_end,
                   GetStdHandle(STD_ERROR_HANDLE), &process);
    CloseHandle(write_end);
    DWORD code = 0;
    if (SUCCEEDED(hr)) {
        char buf[65536];
        DWORD got = 0, put = 0;
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        while (ReadFile(read_end, buf, sizeof buf, &got, nullptr) && got > 0)
            WriteFile(out, buf, got, &put, nullptr);
        WaitForSingleObject(process, INFINITE);
        GetExitCodeProcess(process, &code);
        CloseHandle(process);
    }
    CloseHandle(read_end);
    // After the command has ended, so that its complaints come first.
    report("WslLaunch", static_cast<DWORD>(hr));
    return code;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    HMODULE m = LoadLibraryExW(L"wslapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!m) {
        report("LoadLibraryExW", GetLastError());
        return 3;
    }
    if (argc < 2) {
        std::fprintf(stderr, "wsl_probe: no distribution name\n");
        return 3;
    }
    distribution = argv[1];
    DWORD code = 0;
    for (int i = 2; i < argc; ++i) {
        std::wstring op = argv[i];
        bool has1 = i + 1 < argc, has2 = i + 2 < argc;
        if (op == L"exports") {
            for (const char* name : {"WslIsDistributionRegistered", "WslRegisterDistribution",
                                     "WslConfigureDistribution", "WslLaunchInteractive", "WslLaunch"})
                if (GetProcAddress(m, name)) std::printf("%s\n", name);
        } else if (op == L"registered") {
            report("WslIsDistributionRegistered",
                   entry<is_registered_fn>(m, "WslIsDistributionRegistered")(distribution));
        } else if (op == L"register" && has1) {
            report("WslRegisterDistribution", static_cast<DWORD>(entry<register_fn>(
                                                  m, "WslRegisterDistribution")(distribution, argv[++i])));
        } else if (op == L"configure" && has2) {
            ULONG uid = std::wcstoul(argv[i + 1], nullptr, 0);
            DWORD flags = std::wcstoul(argv[i + 2], nullptr, 0);
            i += 2;
            report("WslConfigureDistribution", static_cast<DWORD>(entry<configure_fn>(
                                                   m, "WslConfigureDistribution")(distribution, uid, flags)));
        } else if (op == L"interactive" && has1) {
            code = 0;
            HRESULT hr = entry<interactive_fn>(m, "WslLaunchInteractive")(distribution, argv[++i],
                                                                          TRUE, &code);
            report("WslLaunchInteractive", static_cast<DWORD>(hr));
        } else if (op == L"launch" && has1) {
            code = launch(entry<launch_fn>(m, "WslLaunch"), argv[++i]);
        } else {
            std::fprintf(stderr, "wsl_probe: bad arguments\n");
            return 3;
        }
        std::fflush(stdout);
    }
    FreeLibrary(m);
    return static_cast<int>(code);
}
