// SPDX-License-Identifier: MIT
// Whole-program fuzzer: runs the (sanitized) test program on argument vectors
// generated from a seed corpus by mutations drawn from the operator words,
// the grouping words, integers, blanks and the names of fixture files, and
// checks on every run:
//   - the program exits normally, in time, and keeps the promises that
//     run_violation (tests/evaluator/fixture_files.h) checks;
//   - with --also, a second build of the program answers the same.
// A sanitizer report breaks these (the runtimes are told to exit with 99 and
// 98).  Each failing vector is printed and saved under --findings.
//
// Usage: argv_fuzzer --program PATH [--also PATH] --corpus DIR [--seconds N]
//                    [--jobs N] [--seed N] [--findings DIR] [--replay FILE]
// Corpus files are inputs of the in-process fuzzer too (fuzz/corpus/
// evaluator_argv/): one word per line, "@name" for a fixture file, and a
// first line "@@utf8" for the C.UTF-8 locale; the others run in C or, one
// time in three, in C.UTF-8.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "tests/evaluator/fixture_files.h"
#include "tests/testkit/run_program.h"

namespace {

using words = std::vector<std::string>;

// An empty string means the option was not given. A zero in jobs or seed means "choose one", and
// parse replaces both before anything else reads them.
struct options {
    std::string program;
    std::string also;
    std::string corpus;
    std::string findings;
    std::string replay;
    double seconds = 15;
    int jobs = 0;
    unsigned long seed = 0;
};

// pool_word draws from this table and VALUE_WORDS as one range, so adding or removing an entry in
// either changes what a given seed generates.
const char* const OPERATOR_WORDS[] = {
    "=", "!=", "==", "-nt", "-ot", "-ef", "-eq", "-ne", "-lt", "-le", "-gt", "-ge",
    "!", "(", ")", "-a", "-o", "-l", "<", ">", "[", "]",
    "-b", "-c", "-d", "-e", "-f", "-g", "-G", "-h", "-k", "-L", "-n", "-N", "-O",
    "-p", "-r", "-s", "-S", "-t", "-u", "-w", "-x", "-z", "-q", "-E", "--", "-",
};

// An "@name" stays symbolic until run expands it, so mutants and saved findings do not depend on
// the folder of one session. The integers sit on both sides of the 32-bit and 64-bit limits, such
// as 2147483647 and 2147483648.
const char* const VALUE_WORDS[] = {
    "", " ", "\t", "x", "abc", "it's", "\xe9", "\xe2\x80\x99", "a\tb", "%s%n%d", "\\",
    "0", "1", "-1", "-0", "+0", "+5", "05", " 5 ", "\t7\t", "007", "1.5", "+", "- 5",
    "1 2", "0x10", "1e3", "+-1", "2147483647", "2147483648", "-2147483649",
    "9223372036854775807", "9223372036854775808", "-9223372036854775809",
    "18446744073709551616", "99999999999999999999999", "-00000000000000000000000001",
    "@file", "@empty", "@dir", "@link", "@dangling", "@fifo", "@socket", "@missing",
    "@hard", "/dev/null", "/", ".",
};

// Set once by make_fixtures before the workers are forked, so they all run programs in the same
// folder; main removes it.
std::string fixture_dir;

// Reads errno, so call it before anything else can change that. Status 3 means the fuzzer itself
// could not go on; findings give 1.
void die(const std::string& what) {
    fprintf(stderr, "argv_fuzzer: %s: %s\n", what.c_str(), strerror(errno));
    exit(3);
}

void make_fixtures() {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/argv_fuzzer.XXXXXX";
    if (!mkdtemp(tmpl)) die("mkdtemp");
    fixture_dir = tmpl;
    if (!evaltest::make_fixture_files(fixture_dir)) die("fixture");
}

evaltest::fuzz_input read_input(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    evaltest::fuzz_input input;
    // The stream test catches a file that did not open. An empty file sets the fail bit on data,
    // not on in, and so still reaches the parser.
    if (!in || !evaltest::parse_fuzz_input(data.str(), input)) die("input " + path);
    return input;
}

std::vector<evaltest::fuzz_input> read_corpus(const std::string& dir) {
    std::vector<evaltest::fuzz_input> corpus;
    DIR* d = opendir(dir.c_str());
    if (!d) die("corpus " + dir);
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    // readdir promises no order; without the sort the same seed could pick different corpus
    // entries on another machine.
    std::sort(names.begin(), names.end());
    for (const auto& n : names) corpus.push_back(read_input(dir + "/" + n));
    // mutate indexes the corpus without a size check, so an empty folder still has to yield one
    // entry, here a vector of no words.
    if (corpus.empty()) corpus.push_back({});
    return corpus;
}

using outcome = testkit::run_result;

outcome run(const std::string& program, const words& args, const char* locale) {
    testkit::run_options o;
    o.argv0 = "test";
    // UBSan by default reports and carries on; halt_on_error is what turns a report into exit
    // status 98.
    o.env = {std::string("LC_ALL=") + locale, "ASAN_OPTIONS=exitcode=99:detect_leaks=1",
             "UBSAN_OPTIONS=exitcode=98:halt_on_error=1:print_stacktrace=1"};
    // gettext prefers LANGUAGE to LC_ALL when choosing a catalogue, so an inherited value could
    // change the messages being checked.
    o.unset = {"LANGUAGE"};
    o.cwd = fixture_dir;
    o.timeout_seconds = 10;
    words expanded;
    for (const auto& w : args) expanded.push_back(evaltest::expand_fixture_word(fixture_dir, w));
    return testkit::run_program(program, expanded, o);
}

// Empty when the outcome keeps every invariant, else what broke.
std::string violation(const outcome& o) {
    // Tested before the signal, so a run with both marks is reported as a timeout.
    if (o.timed_out) return "timed out";
    if (o.signal) return "killed by signal " + std::to_string(o.signal);
    return evaltest::run_violation(o.status, o.out, o.err);
}

std::string show(const words& args) {
    std::string s;
    for (const auto& w : args) {
        s += s.empty() ? "" : " ";
        s += "'";
        // The unsigned type matters: as a negative char, byte 0xe9 would widen to ffffffe9 and be
        // cut off in e. As it is, a tab shows as \x09 and it's as 'it\'s'.
        for (unsigned char c : w) {
            if (c == '\'' || c == '\\') { s += '\\'; s += (char)c; }
            else if (c < 32 || c >= 127) { char e[8]; snprintf(e, sizeof e, "\\x%02x", c); s += e; }
            else s += (char)c;
        }
        s += "'";
    }
    return s;
}

// Every choice comes from one generator, so a seed and a corpus fix the sequence of inputs for a
// given build; the clock only decides how far a worker gets along it.
class mutator {
public:
    explicit mutator(unsigned long seed) : rng_(seed) {}

    // Uniform over 0 to n - 1. For n = 0 it returns 0, where n - 1 would wrap, so a caller using
    // the result as an index must rule out an empty container first.
    size_t below(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng_) : 0; }

    std::string pool_word() {
        const size_t ops = sizeof OPERATOR_WORDS / sizeof *OPERATOR_WORDS;
        const size_t vals = sizeof VALUE_WORDS / sizeof *VALUE_WORDS;
        size_t i = below(ops + vals);
        return i < ops ? OPERATOR_WORDS[i] : VALUE_WORDS[i - ops];
    }

    std::string random_integer() {
        std::string s;
        switch (below(4)) {
        case 0: s = "-"; break;
        case 1: s = "+"; break;
        default: break;
        }
        // Three times in four the number has 1 to 4 digits, otherwise 1 to 60, which often goes
        // beyond 64 bits.
        size_t len = 1 + below(below(4) == 0 ? 60 : 4);
        for (size_t i = 0; i < len; i++) s += (char)('0' + below(10));
        if (below(6) == 0) s = " " + s;
        if (below(6) == 0) s += "\t";
        return s;
    }

    void mutate_bytes(std::string& w) {
        switch (below(3)) {
        case 0: if (!w.empty()) w.erase(below(w.size()), 1); break;
        // 1 + below(255) gives 1 to 255: a NUL would end the argument early when it is passed to
        // the program.
        case 1: w.insert(below(w.size() + 1), 1, (char)(1 + below(255))); break;
        default: if (!w.empty()) w[below(w.size())] = (char)(1 + below(255)); break;
        }
    }

    // A mutant of a seed, in the seed's locale.
    evaltest::fuzz_input mutate(const std::vector<evaltest::fuzz_input>& corpus) {
        // A copy, so the corpus keeps its seeds unchanged for later mutants.
        evaltest::fuzz_input mutant = corpus[below(corpus.size())];
        words& v = mutant.words;
        int rounds = 1 + (int)below(4);
        for (int r = 0; r < rounds; r++) {
            switch (below(9)) {
            case 0: case 1: v.insert(v.begin() + below(v.size() + 1), pool_word()); break;
            case 2: if (!v.empty()) v[below(v.size())] = pool_word(); break;
            case 3: if (!v.empty()) v.erase(v.begin() + below(v.size())); break;
            case 4: v.insert(v.begin() + below(v.size() + 1), random_integer()); break;
            case 5: if (!v.empty()) mutate_bytes(v[below(v.size())]); break;
            case 6: if (v.size() > 1) std::swap(v[below(v.size())], v[below(v.size())]); break;
            case 7: {  // splice in a piece of another seed
                // This refers to the corpus and not to v, so the insert below stays valid even
                // when the same seed is drawn twice; a vector may not insert a range of its own.
                const words& o = corpus[below(corpus.size())].words;
                if (o.empty()) break;
                // The piece has at least one word and ends within o: with 5 words and from = 3,
                // len is 1 or 2.
                size_t from = below(o.size()), len = 1 + below(o.size() - from);
                v.insert(v.begin() + below(v.size() + 1), o.begin() + from, o.begin() + from + len);
                break;
            }
            default: {  // wrap a stretch in parentheses or negate it
                size_t at = below(v.size() + 1);
                if (below(2)) {
                    v.insert(v.begin() + at, "!");
                } else {
                    // end lies between at and the vector's size; when equal to at it gives an
                    // empty pair. The ")" goes in first so that at still holds: a b c with at = 1
                    // and end = 2 becomes a b ) c, then a ( b ) c.
                    size_t end = at + below(v.size() - at + 1);
                    v.insert(v.begin() + end, ")");
                    v.insert(v.begin() + at, "(");
                }
                break;
            }
            }
        }
        // Splices can make a vector long, so it is cut after the last round; the long word below
        // may still bring it to 17.
        if (v.size() > 16) v.resize(16);
        if (below(8) == 0) v.push_back(std::string(1 + below(400), 'y'));
        return mutant;
    }

private:
    std::mt19937_64 rng_;
};

// Checks one vector; reports and saves it when it breaks an invariant.
bool check(const options& opt, const words& args, const char* locale, long id) {
    outcome o = run(opt.program, args, locale);
    std::string broken = violation(o);
    if (broken.empty() && !opt.also.empty()) {
        outcome other = run(opt.also, args, locale);
        if (other.status != o.status || other.err != o.err || other.signal != o.signal)
            broken = "the two builds disagree (" + std::to_string(o.status) + " vs " +
                     std::to_string(other.status) + ")";
    }
    if (broken.empty()) return true;
    fprintf(stderr, "FINDING (%s, LC_ALL=%s): %s\n  words: %s\n  stderr: %s\n", broken.c_str(),
            locale, opt.program.c_str(), show(args).c_str(), o.err.c_str());
    if (!opt.findings.empty()) {
        mkdir(opt.findings.c_str(), 0755);
        // Each worker counts its ids from 0, so the process id is what keeps two workers from
        // writing the same file.
        std::string path = opt.findings + "/finding-" + std::to_string(getpid()) + "-" +
                           std::to_string(id);
        std::ofstream f(path, std::ios::binary);
        // The layout is the one read_input takes, with the locale marker first and fixture names
        // unexpanded.
        if (strcmp(locale, "C.UTF-8") == 0) f << "@@utf8\n";
        for (const auto& w : args) f << w << "\n";
    }
    return false;
}

// One worker's loop; returns the number of findings, counts executions.
long fuzz_worker(const options& opt, const std::vector<evaltest::fuzz_input>& corpus, unsigned long seed,
                 long& executions) {
    mutator m(seed);
    // Checked only between inputs, so a worker can overrun by the runs in progress, each with its
    // own 10-second limit. Fractions count: 0.5 gives 500 ms.
    auto end = std::chrono::steady_clock::now() +
               std::chrono::milliseconds((long)(opt.seconds * 1000));
    long findings = 0;
    // Each worker goes through the whole corpus itself, time permitting, so with four jobs a seed
    // runs up to four times.
    size_t next_seed = 0;
    while (std::chrono::steady_clock::now() < end) {
        // Every seed as it is first, then mutants.
        evaltest::fuzz_input input = next_seed < corpus.size() ? corpus[next_seed++] : m.mutate(corpus);
        // The draw comes before the utf8 test, so it is made for every input, whatever its locale.
        const char* locale = m.below(3) == 0 || input.utf8 ? "C.UTF-8" : "C";
        // check returns true for a pass, hence the negation. The count before the increment serves
        // as the input's id.
        findings += !check(opt, input.words, locale, executions);
        executions++;
    }
    return findings;
}

options parse(int argc, char** argv) {
    options o;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Moves i past the value, so the loop does not read it as an option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) { fprintf(stderr, "argv_fuzzer: %s needs a value\n", a.c_str()); exit(3); }
            return argv[++i];
        };
        if (a == "--program") o.program = value();
        else if (a == "--also") o.also = value();
        else if (a == "--corpus") o.corpus = value();
        else if (a == "--findings") o.findings = value();
        else if (a == "--replay") o.replay = value();
        else if (a == "--seconds") o.seconds = atof(value().c_str());
        else if (a == "--jobs") o.jobs = atoi(value().c_str());
        else if (a == "--seed") o.seed = strtoul(value().c_str(), nullptr, 10);
        else { fprintf(stderr, "argv_fuzzer: unknown option %s\n", a.c_str()); exit(3); }
    }
    if (o.program.empty() || (o.corpus.empty() && o.replay.empty())) {
        fprintf(stderr, "usage: argv_fuzzer --program PATH [--also PATH] --corpus DIR "
                        "[--seconds N] [--jobs N] [--seed N] [--findings DIR] [--replay FILE]\n");
        exit(3);
    }
    // The program runs inside the fixture folder.
    for (std::string* path : {&o.program, &o.also}) {
        if (path->empty()) continue;
        char* full = realpath(path->c_str(), nullptr);
        if (!full) die(*path);
        *path = full;
        free(full);
    }
    // Between 1 and 4: 16 processors give 4, and sysconf's -1 on failure gives 1.
    if (o.jobs <= 0) o.jobs = std::max(1L, std::min(4L, sysconf(_SC_NPROCESSORS_ONLN)));
    // An explicit --seed 0 also ends up here; main prints the seed in use, so the run can be
    // repeated.
    if (o.seed == 0) o.seed = (unsigned long)time(nullptr);
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    options opt = parse(argc, argv);
    // A write to a closed pipe then fails with EPIPE instead of killing the process; forked
    // workers inherit this.
    signal(SIGPIPE, SIG_IGN);
    make_fixtures();
    if (!opt.replay.empty()) {
        evaltest::fuzz_input input = read_input(opt.replay);
        // A UTF-8 input is replayed in C.UTF-8 only. Any other runs in C first, and in C.UTF-8
        // only if that passed.
        bool ok = (input.utf8 || check(opt, input.words, "C", 0)) &&
                  check(opt, input.words, "C.UTF-8", 1);
        evaltest::remove_fixture_files(fixture_dir);
        return ok ? 0 : 1;
    }
    std::vector<evaltest::fuzz_input> corpus = read_corpus(opt.corpus);
    std::vector<std::pair<pid_t, int>> workers;
    for (int j = 0; j < opt.jobs; j++) {
        int p[2];
        if (pipe(p) != 0) die("pipe");
        pid_t pid = fork();
        if (pid < 0) die("fork");
        if (pid == 0) {
            close(p[0]);
            long executions = 0;
            // Gives each worker its own sequence: seed 5 leads to 5, 7924, 15843 and so on.
            long findings = fuzz_worker(opt, corpus, opt.seed + 7919UL * (unsigned long)j, executions);
            dprintf(p[1], "%ld %ld\n", executions, findings);
            // _exit skips the exit handlers and stdio buffers copied from the parent; dprintf has
            // already written straight to the pipe.
            _exit(0);
        }
        // While the parent held a write end, read would never see the end of file from a worker
        // that died silently. Closing it before the next fork keeps it out of later workers too.
        close(p[1]);
        workers.push_back({pid, p[0]});
    }
    long executions = 0, findings = 0;
    for (auto& w : workers) {
        char buf[64] = {};
        // Blocks until this worker reports; later ones can finish meanwhile, their short line
        // waiting in the pipe. The last byte of buf stays zero for sscanf.
        ssize_t got = read(w.second, buf, sizeof buf - 1);
        long e = 0, f = 0;
        if (got <= 0 || sscanf(buf, "%ld %ld", &e, &f) != 2) f = 1;  // a worker that died
        executions += e;
        findings += f;
        close(w.second);
        waitpid(w.first, nullptr, 0);
    }
    // Only after every worker has been waited for, since their programs run inside this folder.
    evaltest::remove_fixture_files(fixture_dir);
    printf("argv_fuzzer: seed %lu, %d jobs, %.0f s: %ld executions, %ld findings\n", opt.seed,
           opt.jobs, opt.seconds, executions, findings);
    return findings == 0 ? 0 : 1;
}
