// SPDX-License-Identifier: MIT
// Tiny owners for the launcher's kernel handles, its one loaded module and
// the message texts that the system allocates: whatever path a routine
// leaves by, what it opened is closed.
#pragma once

#include <windows.h>

// Owns a kernel handle (pipe end, process); null and INVALID_HANDLE_VALUE
// both mean "nothing owned". Closing never fails visibly.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle(handle) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE Get() const { return handle; }
    // For out-parameters of the API: closes what was held first.
    HANDLE* Put() { Reset(); return &handle; }
    bool IsValid() const { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    void Reset() {
        if (IsValid()) {
            CloseHandle(handle);
        }
        handle = nullptr;
    }

private:
    HANDLE handle = nullptr;
};

// Owns a module from LoadLibraryExW; null means "not loaded".
class UniqueModule {
public:
    UniqueModule() = default;
    explicit UniqueModule(HMODULE module) : module(module) {}
    ~UniqueModule() {
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }
    UniqueModule(const UniqueModule&) = delete;
    UniqueModule& operator=(const UniqueModule&) = delete;

    HMODULE Get() const { return module; }

private:
    HMODULE module = nullptr;
};

// Owns a text that FormatMessageW allocated for FORMAT_MESSAGE_ALLOCATE_BUFFER;
// LocalFree is the release documented for it. Null means "nothing owned".
class UniqueMessageText {
public:
    UniqueMessageText() = default;
    ~UniqueMessageText() { Reset(); }
    UniqueMessageText(const UniqueMessageText&) = delete;
    UniqueMessageText& operator=(const UniqueMessageText&) = delete;

    const wchar_t* Get() const { return text; }
    // FormatMessageW's buffer argument: with FORMAT_MESSAGE_ALLOCATE_BUFFER it
    // is really the place for the pointer. Releases what was held first.
    LPWSTR Put() { Reset(); return reinterpret_cast<LPWSTR>(&text); }
    void Reset() {
        if (text != nullptr) {
            LocalFree(text);
        }
        text = nullptr;
    }

private:
    wchar_t* text = nullptr;
};
