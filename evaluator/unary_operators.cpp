// SPDX-License-Identifier: MIT
// The unary operators: an operator word of '-' and one letter, then one operand.
// A file that cannot be examined makes the test false and is never reported.
#include "evaluator/evaluator.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/quote_slots.h"

static bool exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

static bool has_type(const char* path, mode_t type) {
    struct stat st;
    return stat(path, &st) == 0 && (st.st_mode & S_IFMT) == type;
}

static bool is_non_empty_file(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && st.st_size > 0;
}

static bool is_symbolic_link(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

static bool has_mode_bit(const char* path, mode_t bit) {
    struct stat st;
    return stat(path, &st) == 0 && (st.st_mode & bit) != 0;
}

// An all-ones id counts as a failure only when the call also set errno.
static bool owned_by_effective_user(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0)
        return false;
    errno = 0;
    uid_t uid = geteuid();
    if (uid == (uid_t)-1 && errno != 0)
        return false;
    return st.st_uid == uid;
}

static bool in_effective_group(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0)
        return false;
    errno = 0;
    gid_t gid = getegid();
    if (gid == (gid_t)-1 && errno != 0)
        return false;
    return st.st_gid == gid;
}

static bool modified_since_read(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0)
        return false;
    if (st.st_mtim.tv_sec != st.st_atim.tv_sec)
        return st.st_mtim.tv_sec > st.st_atim.tv_sec;
    return st.st_mtim.tv_nsec > st.st_atim.tv_nsec;
}

static bool is_terminal_descriptor(const char* operand) {
    const char* text = validate_integer_word(operand);
    errno = 0;
    long fd = strtol(text, nullptr, 10);
    if (errno == ERANGE || fd < 0 || fd > INT_MAX)
        return false;
    return isatty((int)fd) != 0;
}

// Steps the cursor past the operator and its operand, and returns the operand.
static const char* take_operand(void) {
    take_unary_operand();
    return eval_words[eval_cursor - 1];
}

bool eval_unary_test(void) {
    const char* op = eval_words[eval_cursor];
    switch (op[1]) {
    case 'b': return has_type(take_operand(), S_IFBLK);
    case 'c': return has_type(take_operand(), S_IFCHR);
    case 'd': return has_type(take_operand(), S_IFDIR);
    case 'e': return exists(take_operand());
    case 'f': return has_type(take_operand(), S_IFREG);
    case 'g': return has_mode_bit(take_operand(), S_ISGID);
    case 'G': return in_effective_group(take_operand());
    case 'h':
    case 'L': return is_symbolic_link(take_operand());
    case 'k': return has_mode_bit(take_operand(), S_ISVTX);
    case 'n': return take_operand()[0] != '\0';
    case 'N': return modified_since_read(take_operand());
    case 'O': return owned_by_effective_user(take_operand());
    case 'p': return has_type(take_operand(), S_IFIFO);
    case 'r': return euidaccess(take_operand(), R_OK) == 0;
    case 's': return is_non_empty_file(take_operand());
    case 'S': return has_type(take_operand(), S_IFSOCK);
    case 't': return is_terminal_descriptor(take_operand());
    case 'u': return has_mode_bit(take_operand(), S_ISUID);
    case 'w': return euidaccess(take_operand(), W_OK) == 0;
    case 'x': return euidaccess(take_operand(), X_OK) == 0;
    case 'z': return take_operand()[0] == '\0';
    }
    // An unknown letter, reported before any look for the operand, so that a
    // trailing "-q" gets this too.
    raise_syntax_error(EVAL_MESSAGE("%s: unary operator expected"), quote_operand(op));
}
