// SPDX-License-Identifier: MIT
// Closing an output stream: whether output was lost, and errno's reason, for
// each way a stream can fail, on streams made to fail.  The at-exit routine
// itself is exercised through the built program in tests/evaluator.
#include "support/stdout_close.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A stream without a descriptor whose writes and close fail with the given
// error numbers (0: succeed).  The close frees the cookie.
struct failing_cookie {
    int write_errno;
    int close_errno;
};

ssize_t cookie_write(void* c, const char*, size_t size) {
    auto* cookie = static_cast<failing_cookie*>(c);
    if (cookie->write_errno) {
        errno = cookie->write_errno;
        return -1;
    }
    return (ssize_t)size;
}

int cookie_close(void* c) {
    auto* cookie = static_cast<failing_cookie*>(c);
    int close_errno = cookie->close_errno;
    delete cookie;
    if (close_errno) {
        errno = close_errno;
        return -1;
    }
    return 0;
}

FILE* failing_stream(int write_errno, int close_errno) {
    cookie_io_functions_t io{};
    io.write = cookie_write;
    io.close = cookie_close;
    return fopencookie(new failing_cookie{write_errno, close_errno}, "w", io);
}

template <int CLOSE_ERRNO>
FILE* closing_fails_with() {
    return failing_stream(0, CLOSE_ERRNO);
}

FILE* null_device() {
    int fd = open("/dev/null", O_WRONLY);
    return fd >= 0 ? fdopen(fd, "w") : nullptr;
}

FILE* full_device() {
    return fopen("/dev/full", "w");
}

// Writing to it raises SIGPIPE, which the table ignores.
FILE* pipe_without_reader() {
    int p[2];
    if (pipe(p) != 0)
        return nullptr;
    close(p[0]);
    return fdopen(p[1], "w");
}

// A write-only stream on a file whose close succeeds.
FILE* write_only_file() {
    FILE* f = tmpfile();
    if (f == nullptr)
        return nullptr;
    FILE* w = fdopen(dup(fileno(f)), "w");
    fclose(f);
    return w;
}

// How a row sets the stream's error indicator before the close.
enum error_mark {
    NO_MARK,
    FAILED_READ,   // reading a write-only stream fails
    FAILED_FLUSH,  // a flush fails, and more is written after it
};

constexpr int ERRNO_UNCHECKED = -1;

struct close_row {
    const char* what;
    FILE* (*open)();
    const char* written;     // before the close; null for nothing
    bool descriptor_closed;  // the descriptor is closed under the stream
    error_mark mark;
    int errno_before;
    int result;
    int errno_after;         // ERRNO_UNCHECKED where the rule says nothing
};

const close_row ROWS[] = {
    {"nothing written, descriptor valid", tmpfile, nullptr, false, NO_MARK, 0, 0, ERRNO_UNCHECKED},
    {"written and flushed cleanly", tmpfile, "data", false, NO_MARK, 0, 0, ERRNO_UNCHECKED},
    {"descriptor closed, nothing pending", null_device, nullptr, true, NO_MARK, 0, 0, ERRNO_UNCHECKED},
    {"descriptor closed, output pending", null_device, "lost", true, NO_MARK, 0, EOF, EBADF},
    {"flush fails: no space", full_device, "lost", false, NO_MARK, 0, EOF, ENOSPC},
    {"flush into a pipe without reader", pipe_without_reader, "lost", false, NO_MARK, 0, EOF, EPIPE},
    {"close fails: EIO", closing_fails_with<EIO>, nullptr, false, NO_MARK, 0, EOF, EIO},
    {"close fails: ENOSPC", closing_fails_with<ENOSPC>, nullptr, false, NO_MARK, 0, EOF, ENOSPC},
    {"close fails: EPIPE", closing_fails_with<EPIPE>, nullptr, false, NO_MARK, 0, EOF, EPIPE},
    {"close fails: EBADF, nothing pending", closing_fails_with<EBADF>, nullptr, false, NO_MARK, 0, 0,
     ERRNO_UNCHECKED},
    {"close fails: EBADF, output pending", closing_fails_with<EBADF>, "data", false, NO_MARK, 0, EOF,
     EBADF},
    {"close fails: EIO after the error indicator", closing_fails_with<EIO>, nullptr, false, FAILED_READ,
     0, EOF, EIO},
    {"close fails: EBADF after the error indicator", closing_fails_with<EBADF>, nullptr, false,
     FAILED_READ, 0, EOF, EBADF},
    // No system text then: errno is cleared, whatever it held.
    {"error indicator set, close succeeds", write_only_file, nullptr, false, FAILED_READ, EINVAL, EOF,
     0},
    {"error indicator set, flush fails too", full_device, "lost", false, FAILED_FLUSH, 0, EOF, ENOSPC},
};

}  // namespace

TEST(CloseOutputStream, LostOutputAndItsReason) {
    struct sigaction ignore {}, saved {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved);
    for (const close_row& r : ROWS) {
        SCOPED_TRACE(r.what);
        FILE* f = r.open();
        ASSERT_NE(f, nullptr);
        if (r.written)
            fputs(r.written, f);
        if (r.descriptor_closed)
            close(fileno(f));
        if (r.mark == FAILED_READ) {
            ASSERT_EQ(fgetc(f), EOF);
        } else if (r.mark == FAILED_FLUSH) {
            EXPECT_NE(fflush(f), 0);
            ASSERT_TRUE(ferror(f));
            fputs("more", f);
        }
        ASSERT_EQ(ferror(f) != 0, r.mark != NO_MARK);
        errno = r.errno_before;
        int result = close_output_stream(f);
        int error_number = errno;
        EXPECT_EQ(result, r.result);
        if (r.errno_after != ERRNO_UNCHECKED) {
            EXPECT_EQ(error_number, r.errno_after);
        }
    }
    sigaction(SIGPIPE, &saved, nullptr);
}

TEST(CloseStreamFile, FlushErrorOutlivesTheClose) {
    FILE* f = failing_stream(ENOSPC, 0);
    ASSERT_NE(f, nullptr);
    fputs("lost", f);
    errno = 0;
    // A stream without a descriptor goes straight to fclose, which flushes.
    EXPECT_EQ(close_stream_file(f), EOF);

    FILE* full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    fputs("lost", full);
    errno = 0;
    EXPECT_EQ(close_stream_file(full), EOF);
    EXPECT_EQ(errno, ENOSPC);
}
