// SPDX-License-Identifier: MIT
// Runs Orvane.exe under Wine against the wslapi.dll double; see launcher_harness.h.
#include "tests/launcher/launcher_harness.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/launcher/default_identity.h"
#include "tests/launcher/second_identity.h"
#include "tests/launcher/windows/double_state.h"
#include "tests/launcher/windows/journal_text.h"
#include "tests/testkit/run_program.h"

// Plays one launcher scenario from start to finish and turns the files it leaves behind into a
// run_result. run_orvane and run_orvane_raw form a command-line tail and hand it to
// run_command_line, which writes the wanted distribution as state files, has spawn start the
// Windows-side runner under Wine, and then reads back output, exit code, journal and changed
// state. The state directory, named in an environment variable, is the channel to the double; the
// run directory is the channel to the runner. The identity functions work out the values that the
// launcher is expected to carry.
extern char** environ;

namespace harness {

namespace fs = std::filesystem;

namespace {

// A variable that is set but empty counts as unset, so NAME= in the environment still selects the
// built-in value.
std::string setting(const char* env, const char* built_in) {
    const char* v = std::getenv(env);
    return v && *v ? v : built_in;
}

// Z: is the root of the Linux file system in every Wine prefix.
std::string wine_path(const std::string& unix_path) {
    // Made absolute first, since a relative path after "Z:" would depend on Wine's current
    // directory. /tmp/run/out.bin becomes Z:\tmp\run\out.bin.
    std::string p = "Z:" + fs::absolute(unix_path).string();
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

bool write_file(const fs::path& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary);
    f << data;
    return static_cast<bool>(f);
}

// nullopt means that the file could not be opened, while an empty file gives "". Callers rely on
// the difference: a missing exit.txt is a runner failure, and a missing first-boot file is a
// result of its own.
std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Writes the low byte first whatever the host's byte order: u'A' (0x0041) becomes the bytes 41 00.
// Units are not checked for pairing, so lone surrogates pass through.
std::string utf16le(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        out += static_cast<char>(c & 0xff);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// Lays out what the double reads: distro.txt for the state that calls may change, rootfs for the
// modelled files, and control.txt with its commands directory for configured behaviour. read_after
// later reads distro.txt and rootfs again, so the key names and paths here must agree with it.
void write_state(const distribution& d, const fs::path& state) {
    fs::create_directories(state / "rootfs" / "etc");
    fs::create_directories(state / "rootfs" / "run");
    fs::create_directories(state / "commands");
    fs::create_directories(state / "scratch");
    write_file(state / "distro.txt", std::string("registered\t") + (d.registered ? "1" : "0") +
                                         "\ndefault_uid\t" + std::to_string(d.default_uid) +
                                         "\nflags\t" + std::to_string(d.flags) + "\n");
    std::string passwd;
    for (const auto& line : d.passwd) passwd += line + "\n";
    write_file(state / "rootfs" / "etc" / "passwd", passwd);
    if (d.resolv_conf) write_file(state / "rootfs" / "etc" / "resolv.conf", "nameserver 192.0.2.53\n");
    // This is only the text that the first-boot tool is to leave. It is kept outside rootfs so
    // that /run/wsl_firstboot_uid does not exist before the tool has run.
    if (d.first_boot_uid_text) write_file(state / "first_boot_uid", *d.first_boot_uid_text);

    std::string control;
    for (const auto& r : d.results) control += "function\t" + r.function + "\t0x" + hex(r.hresult) + "\n";
    // The index ties a control line to its output files: the command at index 2 has its bytes in
    // commands/2.out and commands/2.err. Raw output therefore needs no escaping, and empty output
    // makes no file. The list order is kept because the first match wins.
    for (size_t i = 0; i < d.commands.size(); ++i) {
        const command_outcome& c = d.commands[i];
        // The command line is escaped because a raw tab or line feed in it would split the
        // tab-separated record. "-" stands for no configured HRESULT, which differs from a
        // configured 0.
        control += "command\t" + std::to_string(i) + "\t" + journal_text::escape(c.command_line) +
                   "\t" + (c.hresult ? "0x" + hex(*c.hresult) : "-") + "\t" + std::to_string(c.exit_code) +
                   "\n";
        if (!c.out.empty()) write_file(state / "commands" / (std::to_string(i) + ".out"), c.out);
        if (!c.err.empty()) write_file(state / "commands" / (std::to_string(i) + ".err"), c.err);
    }
    control += std::string("first_boot\t") + (d.first_boot_succeeds ? "1" : "0") + "\t" +
               std::to_string(d.first_boot_exit_code) + "\t" +
               journal_text::escape(built_identity().first_boot_command) + "\n";
    write_file(state / "control.txt", control);
}

distribution_after read_after(const fs::path& state) {
    distribution_after a;
    std::istringstream distro(read_file(state / "distro.txt").value_or(""));
    std::string key, value;
    // Reads pairs separated by white space and stops at the first incomplete one. Unknown keys are
    // passed over, and a missing distro.txt leaves the defaults of distribution_after.
    while (distro >> key >> value) {
        auto number = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        if (key == "registered") a.registered = value == "1";
        else if (key == "default_uid") a.default_uid = number;
        else if (key == "flags") a.flags = number;
    }
    a.resolv_conf = fs::exists(state / "rootfs" / "etc" / "resolv.conf");
    a.first_boot_uid_file = read_file(state / "rootfs" / "run" / "wsl_firstboot_uid");
    return a;
}

// Uses the monotonic clock, so setting the system time cannot stretch or cut a timeout. The
// nanosecond difference may be negative and still adds up: from 5.9 s to 7.1 s is 2 - 0.8 = 1.2.
double seconds_since(const timespec& start) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) +
           static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

struct spawn_result {
    // Stays -1 when the fork fails or the child is ended by a signal; otherwise it is the child's
    // exit status.
    int status = -1;
    bool timed_out = false;
    std::string terminal;
};

// Runs ARGV with ENV in CWD, in a process group of its own so that a timeout
// ends every Wine process that it started.  Under a terminal the pty's master
// is drained and KEYS are typed after KEY_DELAY_MS.
spawn_result spawn(const std::vector<std::string>& argv_strings,
                   const std::vector<std::string>& env_strings, const std::string& cwd,
                   const std::string& log_path, const run_options& options) {
    std::vector<char*> argv, envp;
    // execve wants mutable char pointers, so the strings are copied and the pointers aim into the
    // copies. Neither a nor e may change after the pointers are taken. Building both arrays before
    // the fork also keeps allocation out of the child.
    std::vector<std::string> a = argv_strings, e = env_strings;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);

    spawn_result r;
    bool terminal = options.input == console_input::terminal;
    int master = -1;
    pid_t pid;
    if (terminal) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 80;
        // forkpty makes the child leader of a new session, and so of a process group whose id is
        // its pid. That is why the terminal case needs no setpgid for the group kill below to
        // work.
        pid = forkpty(&master, nullptr, nullptr, &size);
    } else {
        pid = fork();
    }
    if (pid < 0) return r;
    if (pid == 0) {
        if (!terminal) {
            setpgid(0, 0);
            int in = open("/dev/null", O_RDONLY);
            int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // 126 marks a failed setup and 127 a failed execve. _exit skips the exit handlers and
            // stream buffers inherited from the test process. Either status, with no out.bin
            // present, makes run_command_line try again.
            if (in < 0 || log < 0) _exit(126);
            dup2(in, 0);
            dup2(log, 1);
            dup2(log, 2);
        }
        if (chdir(cwd.c_str()) != 0) _exit(126);
        // execve does not search PATH, so the first argument, the WINE setting, has to be a path.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // Non-blocking, so that the final drain ends when the buffer is empty. A Wine process that
    // outlives the child may hold the terminal open, and a blocking read would then wait for it.
    if (master >= 0) fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    // With no keys to type this starts out true, so the write below is skipped.
    bool typed = options.keys.empty();
    int wstatus = 0;
    for (;;) {
        // Polls instead of blocking because the same loop has to watch the timeout, drain the
        // terminal and type the keys.
        pid_t done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) break;
        // After the kill the loop goes on until waitpid has collected the child; timed_out keeps
        // the signal from being sent again. The negative pid addresses the whole process group.
        if (!r.timed_out && seconds_since(start) >= options.timeout_seconds) {
            r.timed_out = true;
            kill(-pid, SIGKILL);
        }
        if (master >= 0) {
            pollfd p{master, POLLIN, 0};
            // Reading while the child runs matters: a full pty buffer would block its writes and
            // the run would hang until the timeout. The 20 ms wait also paces the loop, as usleep
            // does without a terminal.
            if (poll(&p, 1, 20) > 0) {
                char buf[4096];
                ssize_t got = read(master, buf, sizeof buf);
                if (got > 0) r.terminal.append(buf, static_cast<size_t>(got));
            }
            if (!typed && seconds_since(start) * 1000 >= options.key_delay_ms) {
                // A failed write, such as one to a full terminal buffer, leaves typed false, and
                // the next pass tries again.
                if (write(master, options.keys.data(), options.keys.size()) >= 0) typed = true;
            }
        } else {
            usleep(10000);
        }
    }
    // The child may exit between a read and the next waitpid, so its last output can still be in
    // the pty.
    if (master >= 0) {
        char buf[4096];
        ssize_t got;
        while ((got = read(master, buf, sizeof buf)) > 0) r.terminal.append(buf, static_cast<size_t>(got));
        close(master);
    }
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    return r;
}

// The runner's name for where the program's standard output goes.
std::string output_mode(standard_output output) {
    switch (output) {
    case standard_output::pipe: return "pipe";
    case standard_output::terminal: return "console";
    case standard_output::file: break;
    }
    return "file";
}

// Accepts "", "library" and the names in wsl_exports. The variant becomes part of the Wine
// prefix's name, so a misspelt one would otherwise select a prefix that nobody set up.
bool known_variant(const std::string& v) {
    if (v.empty() || v == "library") return true;
    for (const char* e : wsl_exports)
        if (v == e) return true;
    return false;
}

// The common path of both public run functions. COMMAND_LINE is what follows the quoted program
// name and must bring its own leading blank. Bad options are reported and returned before anything
// is written or started.
run_result run_command_line(const distribution& d, const std::u16string& command_line,
                            const run_options& options) {
    run_result result;
    if (!known_variant(options.missing_export)) {
        result.harness_error = "unknown double variant: " + options.missing_export;
        ADD_FAILURE() << result.harness_error;
        return result;
    }
    if (options.output == standard_output::terminal && options.input != console_input::terminal) {
        result.harness_error = "output to the terminal needs terminal input";
        ADD_FAILURE() << result.harness_error;
        return result;
    }
    testkit::temp_dir dir;
    fs::path root = dir.path();
    fs::path state = root / "state", cwd = root / "cwd", run = root / "run";
    fs::create_directories(cwd);
    fs::create_directories(run);
    write_state(d, state);
    if (d.archive_in_cwd) write_file(cwd / "install.tar.gz", "not really a tar archive\n");
    if (options.missing_export == "library")
        fs::copy_file(setting("ORVANE_DOUBLE_DIR", ORVANE_DOUBLE_DIR) + "/wslapi.dll",
                      cwd / "wslapi.dll");

    std::string orvane =
        options.program.empty() ? setting("ORVANE_EXE", built_identity().exe.c_str()) : options.program;
    // The command line travels as UTF-16 in a file, not as an argument to Wine, so no conversion
    // to the host's encoding can alter it and unpaired surrogates arrive intact.
    write_file(run / "cmdline.bin", utf16le(from_utf8("\"" + wine_path(orvane) + "\"") + command_line));

    std::string prefix = setting("WINEPREFIX", WINE_TEST_PREFIX);
    // Each incomplete double has a Wine prefix of its own: a missing WslLaunch selects the
    // configured prefix with "-without-WslLaunch" appended.
    if (!options.missing_export.empty()) prefix += "-without-" + options.missing_export;
    std::vector<std::string> env = options.environment;
    env.push_back("WINEPREFIX=" + prefix);
    env.push_back("WINEDEBUG=-all");
    env.push_back(std::string(DOUBLE_STATE_ENV) + "=" + wine_path(state.string()));
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::set<std::string> given;
    // Names set for this run are collected first, and an inherited variable of the same name is
    // then left out. Simply appending both would leave two entries, and which one a program sees
    // would be uncertain.
    for (const auto& entry : env) given.insert(name_of(entry));
    for (char** e = environ; *e; ++e)
        if (!given.count(name_of(*e))) env.push_back(*e);

    // Positional arguments of the runner: program, command line, standard output, standard error,
    // exit code and output mode. Their order must match what the runner expects.
    std::vector<std::string> argv = {
        setting("WINE", WINE_PATH), setting("ORVANE_RUNNER", RUN_ORVANE_PATH),
        wine_path(orvane), wine_path((run / "cmdline.bin").string()),
        wine_path((run / "out.bin").string()), wine_path((run / "err.bin").string()),
        wine_path((run / "exit.txt").string()), output_mode(options.output)};
    spawn_result s = spawn(argv, env, cwd.string(), (run / "wine.log").string(), options);
    // Under heavy load Wine now and then fails to start the runner at all. The
    // runner makes its output files before it starts the program, so without
    // them nothing of the launcher ran, and the run can simply be made again.
    for (int attempt = 1; attempt < 3 && !s.timed_out && s.status != 0 && !fs::exists(run / "out.bin");
         ++attempt)
        s = spawn(argv, env, cwd.string(), (run / "wine.log").string(), options);

    result.timed_out = s.timed_out;
    result.terminal = s.terminal;
    result.out = read_file(run / "out.bin").value_or("");
    result.err = read_file(run / "err.bin").value_or("");
    std::optional<std::string> exit_text = read_file(run / "exit.txt");
    // The runner's text is read as hexadecimal, so "800700b7" gives 0x800700b7 with all 32 bits
    // kept. A Linux exit status would hold only the low eight.
    if (exit_text)
        result.exit_code = static_cast<std::uint32_t>(std::strtoul(exit_text->c_str(), nullptr, 16));
    // No journal file parses as an empty journal: a launcher that made no WSL call is a valid
    // outcome, not an error.
    std::optional<std::vector<wsl_call>> journal =
        parse_journal(read_file(state / "journal.txt").value_or(""));
    if (journal) result.journal = *journal;
    result.after = read_after(state);

    // A timeout alone is no harness error, since the launcher itself may have hung; tests see it
    // in timed_out. A runner failure is reported ahead of a malformed journal, which may be just
    // its consequence.
    if (!s.timed_out && (s.status != 0 || !exit_text)) {
        result.harness_error = "the Windows-side runner failed (status " + std::to_string(s.status) +
                               "): " + read_file(run / "wine.log").value_or("") + s.terminal;
        ADD_FAILURE() << result.harness_error;
    } else if (!journal) {
        result.harness_error = "malformed journal: " + read_file(state / "journal.txt").value_or("");
        ADD_FAILURE() << result.harness_error;
    }
    return result;
}

bool needs_quotes(const std::u16string& a) {
    // An empty argument needs quotes or it would vanish from the command line. Backslashes alone
    // need none, because they are literal unless a quote follows.
    if (a.empty()) return true;
    for (char16_t c : a)
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'"') return true;
    return false;
}

}  // namespace

std::u16string license_copyright_years() {
    std::istringstream lines(read_file(LICENSE_PATH).value_or(""));
    const std::string lead = "Copyright (c) ";
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, lead.size(), lead) != 0) continue;
        const size_t holder = line.find_first_not_of("0123456789, -", lead.size());
        return from_utf8(line.substr(0, holder));
    }
    ADD_FAILURE() << "no copyright line in " << LICENSE_PATH;
    return u"";
}

identity identity_from_configuration(const configured_values& values) {
    identity id;
    id.exe = values.exe;
    id.registration_name = from_utf8(values.registration_name);
    id.console_title = from_utf8(values.console_title);
    id.first_boot_command = from_utf8(values.first_boot_command);
    id.file_description =
        u"Orvane: installs and launches the " + id.console_title + u" distribution under WSL";
    id.version = from_utf8(values.version);
    id.version_numbers = {0, 0, 0, 0};
    std::istringstream numbers(values.version);
    std::string number;
    // "1.2" gives {1, 2, 0, 0}, and parts after the fourth are ignored. Each part read must start
    // with a number, because std::stoul throws otherwise.
    for (size_t i = 0; i < 4 && std::getline(numbers, number, '.'); ++i)
        id.version_numbers[i] = static_cast<std::uint32_t>(std::stoul(number));
    id.company = from_utf8(values.company);
    id.copyright = license_copyright_years() + id.company;
    id.icon = values.icon;
    return id;
}

// The header's registration_name and first_boot_tool are initialized from this before main, so it
// must work during static initialization. Changing ORVANE_IDENTITY later would alter this
// function's answer but not those constants.
const identity& built_identity() {
    const char* chosen = std::getenv("ORVANE_IDENTITY");
    return chosen && std::strcmp(chosen, "second") == 0 ? second_identity() : default_identity();
}

std::u16string quote_windows_args(const std::vector<std::u16string>& args) {
    std::u16string out;
    for (const auto& a : args) {
        // An empty OUT means the first argument, because even an empty argument writes two quotes.
        if (!out.empty()) out += u' ';
        if (!needs_quotes(a)) { out += a; continue; }
        out += u'"';
        size_t backslashes = 0;
        for (char16_t c : a) {
            if (c == u'\\') { ++backslashes; continue; }
            // Backslashes count only before a quote: double them there.
            out.append(c == u'"' ? 2 * backslashes + 1 : backslashes, u'\\');
            backslashes = 0;
            out += c;
        }
        out.append(2 * backslashes, u'\\');
        out += u'"';
    }
    return out;
}

run_result run_orvane(const distribution& d, const std::vector<std::u16string>& args,
                      const run_options& options) {
    std::u16string tail = quote_windows_args(args);
    // Without arguments nothing follows the program name, not even a blank. run_orvane_raw, by
    // contrast, adds its blank even for an empty tail.
    return run_command_line(d, args.empty() ? tail : u" " + tail, options);
}

run_result run_orvane_raw(const distribution& d, const std::u16string& tail,
                          const run_options& options) {
    return run_command_line(d, u" " + tail, options);
}

std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", v);
    return buf;
}

std::string to_utf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        std::uint32_t c = s[i];
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < s.size() && s[i + 1] >= 0xdc00 && s[i + 1] < 0xe000) {
            // Joins a surrogate pair: d83d de00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600,
            // written below as f0 9f 98 80. A half without its partner becomes U+FFFD, so compare
            // the UTF-16 strings where lone surrogates matter.
            c = 0x10000 + ((c - 0xd800) << 10) + (s[i + 1] - 0xdc00);
            ++i;
        } else if (c >= 0xd800 && c < 0xe000) {
            c = 0xfffd;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xe0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

std::u16string from_utf8(const std::string& s) {
    std::u16string out;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the number of continuation bytes; -1 marks a byte that
        // cannot start a sequence. For e2 82 ac this is 2, and the loop below builds 0x20ac.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        std::uint32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1f) : extra == 2 ? (b & 0x0f) : (b & 0x07);
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            unsigned char t = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((t & 0xc0) != 0x80) ok = false;
            c = (c << 6) | (t & 0x3f);
        }
        static const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, values past U+10FFFF and encoded surrogates. ok has to be tested
        // first, since extra may be -1 and must not index the table.
        if (ok && (c < least[extra] || c > 0x10ffff || (c >= 0xd800 && c < 0xe000))) ok = false;
        if (!ok) {
            out += u'\xfffd';
            // Moves on by one byte only, so a valid character right after a bad byte is still
            // found. The overlong pair c0 80 thus yields two U+FFFD.
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xd800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xdc00 + ((c - 0x10000) & 0x3ff));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// Each line is one call: the function name, then tab-separated KEY=VALUE fields. Parsing is
// strict, and one bad line, even a blank one, rejects the whole journal rather than giving tests a
// partial list.
std::optional<std::vector<wsl_call>> parse_journal(const std::string& text) {
    std::vector<wsl_call> calls;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        wsl_call c;
        std::istringstream fields(line);
        std::string field;
        if (!std::getline(fields, c.function, '\t') || c.function.empty()) return std::nullopt;
        bool has_result = false;
        while (std::getline(fields, field, '\t')) {
            // Splits at the first '=', so a value may itself contain that character.
            size_t eq = field.find('=');
            if (eq == std::string::npos) return std::nullopt;
            std::string key = field.substr(0, eq), value = field.substr(eq + 1);
            auto text_value = [&](std::u16string& to, bool* is_null) {
                // The bare marker \null sets the null flag and leaves the string empty, which
                // keeps a null pointer apart from an empty string. Fields passed without a flag do
                // not recognize the marker.
                if (value == "\\null" && is_null) { *is_null = true; return true; }
                std::optional<std::u16string> u = journal_text::unescape(value);
                if (!u) return false;
                to = *u;
                return true;
            };
            auto number = [&](std::uint32_t& to) {
                char* end = nullptr;
                errno = 0;
                unsigned long v = std::strtoul(value.c_str(), &end, 0);
                // strtoul reports an empty value as 0 without an error, hence the separate test.
                // Base 0 accepts both 0x-prefixed and decimal numbers.
                if (value.empty() || *end || errno) return false;
                to = static_cast<std::uint32_t>(v);
                return true;
            };
            auto flag = [&](bool& to) {
                if (value != "0" && value != "1") return false;
                to = value == "1";
                return true;
            };
            bool ok;
            if (key == "name") ok = text_value(c.distribution, &c.distribution_null);
            else if (key == "archive") ok = text_value(c.archive, nullptr);
            else if (key == "command") ok = text_value(c.command, &c.command_null);
            else if (key == "word") {
                std::u16string w;
                ok = text_value(w, nullptr);
                // The field repeats, once for each word, and the order within the line is the
                // order of the words.
                c.words.push_back(w);
            } else if (key == "uid") ok = number(c.uid);
            else if (key == "flags") ok = number(c.flags);
            else if (key == "result") ok = has_result = number(c.result);
            else if (key == "cwd") ok = flag(c.use_cwd);
            else if (key == "out") ok = flag(c.out_pointer);
            else if (key == "shell") ok = flag(c.shell_ok);
            else if (key == "stdin") { c.stdin_handle = value; ok = true; }
            else if (key == "stdout") { c.stdout_handle = value; ok = true; }
            else if (key == "stderr") { c.stderr_handle = value; ok = true; }
            else ok = false;
            if (!ok) return std::nullopt;
        }
        // A call without a result is rejected, and so is an unknown key above. A field newly
        // written by the double therefore needs a branch here first.
        if (!has_result) return std::nullopt;
        calls.push_back(c);
    }
    return calls;
}

}  // namespace harness
