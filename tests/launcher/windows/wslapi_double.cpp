// SPDX-License-Identifier: MIT
// wslapi.dll test double: one distribution whose state lives in the folder
// named by ORVANE_WSL_STATE (see double_state.h).  Every call is journalled
// with all its arguments; launches run a real child process so that the
// launcher's handles, pipes and waits are exercised for real.
//
// Built once complete and once without each export (WSL_DOUBLE_WITHOUT_<name>)
// for the availability tests.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "double_state.h"
#include "journal_text.h"
#include "shell_words.h"
#include "start_process.h"

// A function marked HIDDEN still compiles into the DLL but lacks dllexport, so it stays out of the
// export table and GetProcAddress returns null for it. extern "C" keeps C++ mangling off the names
// that callers look up.
#define EXPORTED extern "C" __declspec(dllexport)
#define HIDDEN extern "C"

#ifdef WSL_DOUBLE_WITHOUT_WslIsDistributionRegistered
#define EXPORT_IS_REGISTERED HIDDEN
#else
#define EXPORT_IS_REGISTERED EXPORTED
#endif
#ifdef WSL_DOUBLE_WITHOUT_WslRegisterDistribution
#define EXPORT_REGISTER HIDDEN
#else
#define EXPORT_REGISTER EXPORTED
#endif
#ifdef WSL_DOUBLE_WITHOUT_WslConfigureDistribution
#define EXPORT_CONFIGURE HIDDEN
#else
#define EXPORT_CONFIGURE EXPORTED
#endif
#ifdef WSL_DOUBLE_WITHOUT_WslLaunchInteractive
#define EXPORT_LAUNCH_INTERACTIVE HIDDEN
#else
#define EXPORT_LAUNCH_INTERACTIVE EXPORTED
#endif
#ifdef WSL_DOUBLE_WITHOUT_WslLaunch
#define EXPORT_LAUNCH HIDDEN
#else
#define EXPORT_LAUNCH EXPORTED
#endif

namespace {

// Set by DllMain when the DLL is loaded; start_child needs it to find the folder where the child
// program lies beside this DLL.
HMODULE self_module;
// Raised at the start of both launch functions and used in scratch file names, so that two
// launches from one process write to different files.
unsigned launch_counter;

// These are Win32 error codes in HRESULT form, 0x8007 above and the code below: 0x0002 is
// ERROR_FILE_NOT_FOUND and 0x00B7 (183) is ERROR_ALREADY_EXISTS.
const HRESULT file_not_found = static_cast<HRESULT>(0x80070002u);
const HRESULT already_exists = static_cast<HRESULT>(0x800700B7u);
const HRESULT not_registered = static_cast<HRESULT>(DOUBLE_NOT_REGISTERED_HRESULT);
const HRESULT no_state = static_cast<HRESULT>(0x8000FFFFu);  // E_UNEXPECTED

// wchar_t has 16 bits on Windows, so the code units carry over unchanged. A null pointer becomes
// an empty string, which is why add_text tests the pointer before it calls this.
std::u16string as_u16(const wchar_t* s) {
    return s ? std::u16string(reinterpret_cast<const char16_t*>(s)) : std::u16string();
}

std::string utf8(const std::u16string& s) {
    // WideCharToMultiByte treats a length of 0 as an error, so empty text has to leave here.
    if (s.empty()) return {};
    const wchar_t* w = reinterpret_cast<const wchar_t*>(s.c_str());
    // The first call only returns the byte count, the second fills the buffer. With an explicit
    // length neither counts a terminator.
    int n = WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(s.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(s.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring state_dir() {
    wchar_t buf[MAX_PATH * 2];
    DWORD n = GetEnvironmentVariableW(L"" DOUBLE_STATE_ENV, buf, MAX_PATH * 2);
    // The result is 0 for an unset variable and the needed size for a buffer that is too small.
    // Both give an empty path, which the callers test for as "no state".
    if (n == 0 || n >= MAX_PATH * 2) return {};
    return std::wstring(buf, n);
}

std::wstring state_path(const wchar_t* relative) { return state_dir() + L"\\" + relative; }

// The Windows path of a Unix path inside the distribution's root file system.
std::wstring rootfs_path(const std::u16string& unix_path) {
    // With C:\s as the state folder, "/etc/passwd" and "etc/passwd" both give
    // C:\s\rootfs\etc\passwd: a separator is added where the Unix path brings none.
    std::wstring p = state_path(L"rootfs");
    if (unix_path.empty() || unix_path[0] != u'/') p += L"\\";
    for (char16_t c : unix_path) p += c == u'/' ? L'\\' : static_cast<wchar_t>(c);
    return p;
}

// False means that the file could not be opened, and OUT then keeps its old content. An empty file
// gives true, so decide can use the call to ask whether a file exists.
bool read_file(const std::wstring& path, std::string& out) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    out.clear();
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    CloseHandle(h);
    return true;
}

bool write_file(const std::wstring& path, const std::string& data, bool append) {
    // Appending creates a missing file and otherwise adds at its end, so journal lines gather over
    // many calls. CREATE_ALWAYS cuts an existing file to nothing first, so no old tail is left
    // behind shorter data.
    HANDLE h = CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                           FILE_SHARE_READ, nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    // Empty data counts as written, because opening the file has already made it. A short write
    // counts as a failure.
    bool ok = data.empty() || (WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &put,
                                         nullptr) && put == data.size());
    CloseHandle(h);
    return ok;
}

// Empty parts are kept so that columns stay in place: "a\t\tb" gives "a", "" and "b". Even an
// empty string gives one part.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// A missing file reads as a table without rows, so a test that forces nothing needs no
// control.txt. Blank lines are dropped, among them the part after the final newline. Rows can have
// any width, so callers check row.size() before they index.
std::vector<std::vector<std::string>> read_table(const wchar_t* relative) {
    std::vector<std::vector<std::string>> rows;
    std::string text;
    if (!read_file(state_path(relative), text)) return rows;
    for (const std::string& line : split(text, '\n'))
        if (!line.empty()) rows.push_back(split(line, '\t'));
    return rows;
}

// Base 0 lets the text choose: "0x10" is 16, "10" is 10 and "010" is octal, 8. Text that starts
// with no number gives 0.
DWORD number(const std::string& s) { return static_cast<DWORD>(std::strtoul(s.c_str(), nullptr, 0)); }

std::string hex(DWORD v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lx", static_cast<unsigned long>(v));
    return buf;
}

struct distro {
    bool registered = false;
    DWORD default_uid = 0;
    DWORD flags = 7;
};

distro load_distro() {
    // Starting from the defaults means that a missing file or key still gives a usable state: not
    // registered, uid 0, flags 7.
    distro d;
    for (const auto& row : read_table(L"distro.txt")) {
        if (row.size() != 2) continue;
        if (row[0] == "registered") d.registered = row[1] == "1";
        else if (row[0] == "default_uid") d.default_uid = number(row[1]);
        else if (row[0] == "flags") d.flags = number(row[1]);
    }
    return d;
}

// The whole file is replaced, so a change has to be load, modify, save. The keys must stay the
// ones that load_distro compares with.
void save_distro(const distro& d) {
    std::string text = std::string("registered\t") + (d.registered ? "1" : "0") + "\n" +
                       "default_uid\t" + std::to_string(d.default_uid) + "\n" +
                       "flags\t" + std::to_string(d.flags) + "\n";
    write_file(state_path(L"distro.txt"), text, false);
}

// The HRESULT that the test chose for FUNCTION, if any.
bool configured_result(const char* function, HRESULT& hr) {
    // The first matching row wins. HR is left untouched when there is none, so a caller may read
    // it only after true.
    for (const auto& row : read_table(L"control.txt"))
        if (row.size() == 3 && row[0] == "function" && row[1] == function) {
            hr = static_cast<HRESULT>(number(row[2]));
            return true;
        }
    return false;
}

// WORK's status, unless there is no state or the test forced a failure for
// FUNCTION; a forced success value replaces the S_OK of work that was done.
template <typename Work>
HRESULT unless_forced(const char* function, Work work) {
    // This test comes first because control.txt and distro.txt both live in the state folder.
    if (state_dir().empty()) return no_state;
    HRESULT forced = S_OK;
    const bool is_forced = configured_result(function, forced);
    // A forced failure returns before the work runs, so distro.txt keeps its old values.
    if (is_forced && FAILED(forced)) return forced;
    const HRESULT hr = work();
    // A real failure beats a forced success. With 0x1 forced, work that gives S_OK returns 0x1,
    // but already_exists stays already_exists.
    return is_forced && SUCCEEDED(hr) ? forced : hr;
}

// Gathers one call's fields in the order of the add calls. Nothing reaches journal.txt before
// write, so each exported function has to call it on every path out.
class journal_line {
public:
    explicit journal_line(const char* function) : text_(function) {}
    // VALUE goes in as it is; text that could hold a tab or newline must be escaped before, or it
    // would break the line into wrong fields.
    journal_line& add(const char* key, const std::string& value) {
        text_ += std::string("\t") + key + "=" + value;
        return *this;
    }
    journal_line& add_text(const char* key, const wchar_t* value) {
        // Null is written as \null, which no escaped string can equal: escape doubles a backslash,
        // so the text \null comes out as \\null.
        return add(key, value ? journal_text::escape(as_u16(value)) : std::string("\\null"));
    }
    // Call it once and last: it adds the result field to the text itself, so a second call would
    // write a line with two results.
    void write(DWORD result) {
        add("result", hex(result));
        write_file(state_path(L"journal.txt"), text_ + "\n", true);
    }
private:
    std::string text_;
};

const char* handle_kind(HANDLE h) {
    if (h == nullptr) return "null";
    if (h == INVALID_HANDLE_VALUE) return "invalid";
    switch (GetFileType(h)) {
    case FILE_TYPE_PIPE: return "pipe";
    case FILE_TYPE_CHAR: return "char";
    case FILE_TYPE_DISK: return "disk";
    // GetFileType answers FILE_TYPE_UNKNOWN both for a handle of another type and for a failed
    // call; the last error tells them apart.
    default: return GetLastError() == NO_ERROR ? "unknown" : "invalid";
    }
}

// What a command does inside the distribution.
struct outcome {
    bool launch = true;     // false: the launch call fails with `hr` and runs nothing
    HRESULT hr = S_OK;      // what the launch call returns
    DWORD exit_code = 0;
    std::wstring out_file;  // files whose bytes the child writes; empty: nothing
    std::wstring err_file;
};

// Empty data makes no file, and start_child turns the empty path into "-". The first launch in
// process 1234 gives scratch\1234-1.out. The file must outlast this call, since the child opens it
// later by its path.
std::wstring scratch_file(const char* suffix, const std::string& data) {
    if (data.empty()) return {};
    CreateDirectoryW(state_path(L"scratch").c_str(), nullptr);
    std::string name = "scratch\\" + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(launch_counter) + "." + suffix;
    std::wstring path = state_path(std::wstring(name.begin(), name.end()).c_str());
    write_file(path, data, false);
    return path;
}

bool word_is(const std::u16string& w, std::initializer_list<const char16_t*> names) {
    for (const char16_t* n : names)
        if (w == n) return true;
    return false;
}

// The passwd entry's id for NAME, from the root file system.
bool look_up_uid(const std::u16string& name, std::string& uid) {
    std::string passwd;
    if (!read_file(rootfs_path(u"/etc/passwd"), passwd)) return false;
    std::string wanted = utf8(name);
    for (const std::string& line : split(passwd, '\n')) {
        std::vector<std::string> f = split(line, ':');
        // In a line such as root:x:0:0 the name is field 0 and the uid field 2. The last test
        // keeps an empty NAME from matching a line whose name field is empty.
        if (f.size() >= 3 && f[0] == wanted && !wanted.empty()) {
            uid = f[2];
            return true;
        }
    }
    return false;
}

// The distribution's own programs, as far as the launcher uses them.
void run_words(const std::vector<std::u16string>& w, DWORD& code, std::string& out,
               std::string& err) {
    code = 0;
    // The first-boot tool: the words of its command line, and how it ends.
    std::vector<std::u16string> first_boot;
    bool first_boot_succeeds = true;
    DWORD first_boot_exit_code = 0;
    for (const auto& row : read_table(L"control.txt"))
        if (row.size() == 4 && row[0] == "first_boot") {
            // The row holds the success flag, the exit code and the escaped command line. If that
            // line cannot be unescaped or split, first_boot gets no words from it, and while it is
            // empty no command counts as the tool.
            std::optional<std::u16string> line = journal_text::unescape(row[3]);
            std::optional<std::vector<std::u16string>> words;
            if (line) words = shell_words::split(*line);
            if (words) first_boot = *words;
            first_boot_succeeds = row[1] == "1";
            first_boot_exit_code = number(row[2]);
        }
    if (w.empty()) return;  // the default shell: leaves at once
    const std::u16string& cmd = w[0];
    if (word_is(cmd, {u"/bin/rm", u"rm"})) {
        // A failed removal does not end the loop: the remaining files are still deleted, and the
        // exit code is 1.
        for (size_t i = 1; i < w.size(); ++i)
            if (!DeleteFileW(rootfs_path(w[i]).c_str())) {
                err += "rm: cannot remove " + utf8(w[i]) + ": No such file or directory\n";
                code = 1;
            }
    } else if (!first_boot.empty() && cmd == first_boot[0]) {
        // The program name alone selects this branch, then all words must match. A wrong argument
        // thus ends with 2 and its own message, not with the 127 of an unknown command.
        if (w != first_boot) {
            // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the
            // whole name.
            err += utf8(cmd.substr(cmd.find_last_of(u'/') + 1)) + ": unknown request\n";
            code = 2;
            return;
        }
        // Leaving here, before the id is written, is what makes a failed first boot leave no uid
        // file.
        if (!first_boot_succeeds) {
            code = first_boot_exit_code;
            return;
        }
        std::string uid;
        // The state file is optional: without it the tool succeeds but leaves no id. Its bytes are
        // copied unchanged, newline included, for a later cat.
        if (read_file(state_path(L"first_boot_uid"), uid)) {
            // CreateFileW makes no folders, so /run has to exist before the write. Failing because
            // it already does is harmless.
            CreateDirectoryW(rootfs_path(u"/run").c_str(), nullptr);
            write_file(rootfs_path(u"/run/wsl_firstboot_uid"), uid, false);
        }
    } else if (word_is(cmd, {u"cat", u"/bin/cat", u"/usr/bin/cat"})) {
        for (size_t i = 1; i < w.size(); ++i) {
            std::string content;
            if (read_file(rootfs_path(w[i]), content)) {
                out += content;
            } else {
                err += "cat: " + utf8(w[i]) + ": No such file or directory\n";
                code = 1;
            }
        }
    } else if (word_is(cmd, {u"/usr/bin/id", u"id"})) {
        // Options as the utility syntax guidelines have them: "--" ends
        // them, and a word starting with "-" before it is an option.
        std::string uid;
        bool user_option = false;
        size_t i = 1;
        // A lone "-" has size 1 and is an operand. "-u -- -r" ends with i at "-r", taken as a user
        // name, while "-u -r" reports an invalid option.
        for (; i < w.size() && w[i].size() > 1 && w[i][0] == u'-'; ++i) {
            if (w[i] == u"--") { ++i; break; }
            if (w[i] == u"-u") { user_option = true; continue; }
            err += "id: invalid option -- '" + utf8(w[i].substr(1, 1)) + "'\n";
            code = 1;
            break;
        }
        // Nothing to add here: the loop above has already reported the invalid option.
        if (code != 0) {
        } else if (!user_option || w.size() - i != 1) {
            err += "id: usage: id -u [--] NAME\n";
            code = 1;
        } else if (look_up_uid(w[i], uid)) {
            out += uid + "\n";
        } else {
            err += "id: " + utf8(w[i]) + ": no such user\n";
            code = 1;
        }
    } else if (cmd == u"echo") {
        for (size_t i = 1; i < w.size(); ++i) out += (i > 1 ? " " : "") + utf8(w[i]);
        out += "\n";
    } else if (cmd == u"true") {
    } else if (cmd == u"false") {
        code = 1;
    } else if (cmd == u"exit") {
        // Eight bits are kept, as in a Unix exit status: 256 becomes 0 and 300 becomes 44.
        code = w.size() > 1 ? (number(utf8(w[1])) & 0xff) : 0;
    } else {
        err += "sh: 1: " + utf8(cmd) + ": not found\n";
        code = 127;
    }
}

// The sources are tried in a fixed order: a "command" row for this exact text, a "function" row,
// the registration, then the built-in programs. A command row therefore answers even for an
// unregistered distribution. The words are journalled first, so that failing launches show them
// too.
outcome decide(const std::u16string& command, const char* function, const distro& d,
               journal_line& line) {
    outcome o;
    std::optional<std::vector<std::u16string>> words = shell_words::split(command);
    line.add("shell", words ? "1" : "0");
    if (words)
        for (const auto& w : *words) line.add("word", journal_text::escape(w));

    // control.txt holds commands in escaped form, so escaped text is compared with escaped text.
    // The match is exact, blanks included.
    std::string escaped = journal_text::escape(command);
    for (const auto& row : read_table(L"control.txt")) {
        if (row.size() != 5 || row[0] != "command" || row[2] != escaped) continue;
        // "-" leaves hr at S_OK. A failure value runs nothing; a success value is returned and the
        // command still runs.
        if (row[3] != "-") {
            o.hr = static_cast<HRESULT>(number(row[3]));
            if (FAILED(o.hr)) { o.launch = false; return o; }
        }
        o.exit_code = number(row[4]);
        std::wstring base = state_path(L"commands\\") + std::wstring(row[1].begin(), row[1].end());
        std::string probe;
        // The content is read just to see whether the file exists; the child copies the bytes
        // itself.
        if (read_file(base + L".out", probe)) o.out_file = base + L".out";
        if (read_file(base + L".err", probe)) o.err_file = base + L".err";
        return o;
    }
    HRESULT hr;
    if (configured_result(function, hr)) {
        o.hr = hr;
        if (FAILED(hr)) { o.launch = false; return o; }
    }
    if (!d.registered) {
        o.hr = not_registered;
        o.launch = false;
        return o;
    }
    std::string out, err;
    if (words) {
        run_words(*words, o.exit_code, out, err);
    } else {
        // The launch itself succeeds here. The error belongs to the shell: a message on standard
        // error and exit code 2.
        err = "sh: 1: Syntax error: unsupported command line\n";
        o.exit_code = 2;
    }
    o.out_file = scratch_file("out", out);
    o.err_file = scratch_file("err", err);
    return o;
}

// An inheritable duplicate of H for a child, closed by the destructor.
class inheritable {
public:
    // CreateProcessW hands on only inheritable handles, and the caller's need not be, hence the
    // copy. A null or invalid handle, or one that cannot be duplicated, is passed on as given.
    explicit inheritable(HANDLE h) : handle_(h) {
        if (h != nullptr && h != INVALID_HANDLE_VALUE &&
            DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy_, 0, TRUE,
                            DUPLICATE_SAME_ACCESS))
            handle_ = copy_;
    }
    ~inheritable() {
        // Only the copy is closed; H stays the caller's. A pipe's write end left open here would
        // keep the reader from seeing the end of the output after the child exits.
        if (copy_) CloseHandle(copy_);
    }
    inheritable(const inheritable&) = delete;
    inheritable& operator=(const inheritable&) = delete;
    HANDLE get() const { return handle_; }
private:
    HANDLE handle_;
    HANDLE copy_ = nullptr;
};

// Starts the child that plays the command, with the three standard handles.
bool start_child(const outcome& o, HANDLE in, HANDLE out, HANDLE err, PROCESS_INFORMATION& pi) {
    wchar_t dll[MAX_PATH];
    DWORD n = GetModuleFileNameW(self_module, dll, MAX_PATH);
    std::wstring dir(dll, n);
    // Keeps the last backslash: C:\t\wslapi.dll leaves C:\t\, ready for the child's name.
    dir.erase(dir.find_last_of(L'\\') + 1);
    std::wstring exe = dir + L"" DOUBLE_CHILD_NAME;
    auto arg = [](const std::wstring& path) { return L"\"" + (path.empty() ? L"-" : path) + L"\""; };
    std::wstring code = std::to_wstring(o.exit_code);
    // The quotes keep paths with blanks in one argument. A command that only complained gets "-"
    // for its output, the path of its .err file, and its exit code in decimal.
    std::wstring cmdline = L"\"" + exe + L"\" " + arg(o.out_file) + L" " + arg(o.err_file) + L" " + code;

    // These must stay alive until the process has been created; their destructors close the copies
    // on return, when the child holds its own.
    inheritable child_in(in), child_out(out), child_err(err);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = child_in.get();
    si.hStdOutput = child_out.get();
    si.hStdError = child_err.get();
    // CreateProcessW may write to the command line, so it gets a writable buffer. On success the
    // caller owns both handles in PI.
    return StartTestProcess(exe.c_str(), &cmdline[0], &si, &pi) != 0;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) self_module = instance;
    return TRUE;
}

EXPORT_IS_REGISTERED BOOL WINAPI WslIsDistributionRegistered(PCWSTR distributionName) {
    journal_line line("WslIsDistributionRegistered");
    line.add_text("name", distributionName);
    // The name is journalled but not compared, as there is one distribution. control.txt is not
    // read, so a "function" row has no effect on this call.
    BOOL registered = !state_dir().empty() && load_distro().registered;
    line.write(static_cast<DWORD>(registered));
    return registered;
}

EXPORT_REGISTER HRESULT WINAPI WslRegisterDistribution(PCWSTR distributionName,
                                                       PCWSTR tarGzFilename) {
    journal_line line("WslRegisterDistribution");
    line.add_text("name", distributionName).add_text("archive", tarGzFilename);
    HRESULT hr = unless_forced("WslRegisterDistribution", [&] {
        distro d = load_distro();
        // Tested before the archive, so a second registration gives already_exists even when the
        // archive is gone.
        if (d.registered) return already_exists;
        // A bare name is looked up in the launcher's current directory.
        if (!tarGzFilename || GetFileAttributesW(tarGzFilename) == INVALID_FILE_ATTRIBUTES)
            return file_not_found;
        d.registered = true;
        d.default_uid = 0;
        d.flags = 7;
        save_distro(d);
        return S_OK;
    });
    line.write(static_cast<DWORD>(hr));
    return hr;
}

EXPORT_CONFIGURE HRESULT WINAPI WslConfigureDistribution(PCWSTR distributionName, ULONG defaultUID,
                                                         DWORD wslDistributionFlags) {
    journal_line line("WslConfigureDistribution");
    line.add_text("name", distributionName)
        .add("uid", std::to_string(defaultUID))
        .add("flags", std::to_string(wslDistributionFlags));
    HRESULT hr = unless_forced("WslConfigureDistribution", [&] {
        distro d = load_distro();
        if (!d.registered) return not_registered;
        // Both values are stored as passed; the uid is not looked up in the passwd file.
        d.default_uid = defaultUID;
        d.flags = wslDistributionFlags;
        save_distro(d);
        return S_OK;
    });
    line.write(static_cast<DWORD>(hr));
    return hr;
}

EXPORT_LAUNCH_INTERACTIVE HRESULT WINAPI WslLaunchInteractive(PCWSTR distributionName,
                                                              PCWSTR command,
                                                              BOOL useCurrentWorkingDirectory,
                                                              DWORD* exitCode) {
    ++launch_counter;
    journal_line line("WslLaunchInteractive");
    line.add_text("name", distributionName)
        .add_text("command", command)
        .add("cwd", useCurrentWorkingDirectory ? "1" : "0")
        .add("out", exitCode ? "1" : "0");
    if (state_dir().empty()) {
        line.write(static_cast<DWORD>(no_state));
        return no_state;
    }
    outcome o = decide(as_u16(command), "WslLaunchInteractive", load_distro(), line);
    if (o.launch) {
        PROCESS_INFORMATION pi{};
        if (start_child(o, GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                        GetStdHandle(STD_ERROR_HANDLE), pi)) {
            // The wait has to come first: GetExitCodeProcess gives STILL_ACTIVE (259) for a
            // process that is still running.
            WaitForSingleObject(pi.hProcess, INFINITE);
            DWORD code = 0;
            GetExitCodeProcess(pi.hProcess, &code);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
            // Reached only when the child ran, so after a failed launch the caller's variable
            // keeps its old value.
            if (exitCode) *exitCode = code;
        } else {
            o.hr = HRESULT_FROM_WIN32(GetLastError());
        }
    }
    line.write(static_cast<DWORD>(o.hr));
    return o.hr;
}

EXPORT_LAUNCH HRESULT WINAPI WslLaunch(PCWSTR distributionName, PCWSTR command,
                                       BOOL useCurrentWorkingDirectory, HANDLE stdIn,
                                       HANDLE stdOut, HANDLE stdErr, HANDLE* process) {
    ++launch_counter;
    journal_line line("WslLaunch");
    line.add_text("name", distributionName)
        .add_text("command", command)
        .add("cwd", useCurrentWorkingDirectory ? "1" : "0")
        .add("stdin", handle_kind(stdIn))
        .add("stdout", handle_kind(stdOut))
        .add("stderr", handle_kind(stdErr))
        .add("out", process ? "1" : "0");
    if (state_dir().empty()) {
        line.write(static_cast<DWORD>(no_state));
        return no_state;
    }
    outcome o = decide(as_u16(command), "WslLaunch", load_distro(), line);
    if (o.launch) {
        PROCESS_INFORMATION pi{};
        if (start_child(o, stdIn, stdOut, stdErr, pi)) {
            CloseHandle(pi.hThread);
            // There is no wait here. The caller now owns the process handle and must close it;
            // without a pointer it is closed at once and the child runs on.
            if (process) *process = pi.hProcess;
            else CloseHandle(pi.hProcess);
        } else {
            o.hr = HRESULT_FROM_WIN32(GetLastError());
        }
    }
    // The child may still be running, so the line tells how the launch went, not how the command
    // ended.
    line.write(static_cast<DWORD>(o.hr));
    return o.hr;
}
