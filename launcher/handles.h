// SPDX-License-Identifier: MIT
// Tiny owners for the launcher's kernel handles and its one loaded module:
// whatever path a routine leaves by, what it opened is closed.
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
