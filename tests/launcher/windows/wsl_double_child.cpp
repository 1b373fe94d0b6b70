// SPDX-License-Identifier: MIT
// The process that plays a command started inside the double's distribution:
// copies one file to its standard output and one to its standard error, then
// exits with the given code (all 32 bits).
// Usage: wsl_double_child OUT-FILE|- ERR-FILE|- EXIT-CODE
#include <windows.h>

#include <cwchar>

namespace {

// Copies PATH to H; stops quietly when H refuses more, as a reader that went away.
void copy_to(const wchar_t* path, HANDLE h) {
    if (std::wcscmp(path, L"-") == 0 || h == nullptr || h == INVALID_HANDLE_VALUE) return;
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    char buf[16384];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) {
        DWORD done = 0;
        while (done < got) {
            DWORD put = 0;
            if (!WriteFile(h, buf + done, got - done, &put, nullptr) || put == 0) {
                CloseHandle(f);
                return;
            }
            done += put;
        }
    }
    CloseHandle(f);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return 125;
    copy_to(argv[1], GetStdHandle(STD_OUTPUT_HANDLE));
    copy_to(argv[2], GetStdHandle(STD_ERROR_HANDLE));
    ExitProcess(static_cast<UINT>(std::wcstoul(argv[3], nullptr, 10)));
}
