// SPDX-License-Identifier: MIT
#include "gzip_source.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace wslimage {

namespace {
// Feeds a file to libarchive through a read callback, inflating it on the way when it starts as
// gzip. open() reads enough to decide that, attach() registers read(), and each read ends in
// next(), which hands out either in_ itself or the freshly inflated out_. The cursor into in_ is
// z_.next_in and z_.avail_in in both cases, so the bytes that open() looked at are not lost.
// drain() comes last, with the same archive, once libarchive has finished reading.
constexpr unsigned char gzip_magic[2] = {0x1f, 0x8b};
}  // namespace

GzipSource::~GzipSource()
{
    if (initialized_) {
        inflateEnd(&z_);
    }
    if (fd_ >= 0) {
        close(fd_);
    }
}

// More input, when all of it has been used; false at its end or on failure.
bool GzipSource::fill()
{
    if (z_.avail_in > 0) {
        return true;
    }
    if (at_eof_) {
        return false;
    }
    ssize_t n;
    do {
        n = ::read(fd_, in_.data(), in_.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // A failure is marked as the end too, so that no further read is tried; read_errno_ tells
        // the two apart.
        read_errno_ = errno;
        at_eof_ = true;
        return false;
    }
    if (n == 0) {
        at_eof_ = true;
        return false;
    }
    z_.next_in = in_.data();
    z_.avail_in = static_cast<uInt>(n);
    return true;
}

// At least two bytes of input, unless it ends first.
bool GzipSource::peek_two()
{
    if (!fill()) {
        return false;
    }
    if (z_.avail_in == 1 && !at_eof_) {
        // Saved before the read below, which fills in_ from index 1 and may overwrite the byte's
        // old place.
        in_[0] = *z_.next_in;
        ssize_t n;
        do {
            n = ::read(fd_, in_.data() + 1, in_.size() - 1);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            read_errno_ = n < 0 ? errno : 0;
            at_eof_ = true;
        } else {
            z_.avail_in += static_cast<uInt>(n);
        }
        z_.next_in = in_.data();
    }
    return z_.avail_in >= 2;
}

std::string GzipSource::open(const std::string& path)
{
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        return std::strerror(errno);
    }
    // The first two bytes, kept for whoever reads the stream.
    while (z_.avail_in < 2 && !at_eof_) {
        // A pipe may give a single byte; the next read then goes in behind it, avail_in being the
        // fill level until next_in is set.
        const ssize_t n = ::read(fd_, in_.data() + z_.avail_in, in_.size() - z_.avail_in);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            read_errno_ = n < 0 ? errno : 0;
            at_eof_ = true;
            break;
        }
        z_.avail_in += static_cast<uInt>(n);
    }
    if (read_errno_) {
        return std::strerror(read_errno_);
    }
    z_.next_in = in_.data();
    gzip_ = z_.avail_in >= 2 && std::memcmp(in_.data(), gzip_magic, 2) == 0;
    return "";
}

int GzipSource::attach(archive* a)
{
    // The archive holds a pointer to this object, which has to outlive the reading; the file is
    // closed by the destructor, not by libarchive.
    return archive_read_open(a, this, nullptr, &GzipSource::read, nullptr);
}

la_ssize_t GzipSource::read(archive* a, void* self, const void** buffer)
{
    return static_cast<GzipSource*>(self)->next(a, buffer);
}

la_ssize_t GzipSource::next(archive* a, const void** buffer)
{
    if (pending_errno_) {
        archive_set_error(a, pending_errno_, "%s", pending_.c_str());
        return -1;
    }
    if (!gzip_) {
        if (!fill()) {
            if (read_errno_) {
                archive_set_error(a, read_errno_, "read error");
                return -1;
            }
            return 0;
        }
        *buffer = z_.next_in;
        const la_ssize_t n = z_.avail_in;
        // Marks all of in_ as used without copying it, so the block handed over is good only until
        // the next call refills in_.
        z_.avail_in = 0;
        return n;
    }
    z_.next_out = out_.data();
    z_.avail_out = static_cast<uInt>(out_.size());
    // A result of 0 would tell libarchive that the stream is over. A member that inflates to
    // nothing therefore leads on to the next one, until a byte is made or the input ends.
    while (z_.avail_out == out_.size() && !ended_) {
        if (!inflating_) {
            // Another member, or the end: what follows the last one is
            // ignored, as libarchive ignores it.
            if (!peek_two() || std::memcmp(z_.next_in, gzip_magic, 2) != 0) {
                if (read_errno_) {
                    archive_set_error(a, read_errno_, "read error");
                    return -1;
                }
                ended_ = true;
                break;
            }
            // Adding 16 to the window bits makes zlib expect a gzip header and trailer; later
            // members reuse the state it has allocated.
            if ((initialized_ ? inflateReset(&z_) : inflateInit2(&z_, 16 + MAX_WBITS)) != Z_OK) {
                archive_set_error(a, ENOMEM, "cannot inflate: out of memory");
                return -1;
            }
            initialized_ = inflating_ = true;
        }
        if (!fill()) {
            archive_set_error(a, read_errno_ ? read_errno_ : EILSEQ,
                              read_errno_ ? "read error" : "truncated gzip input");
            return -1;
        }
        const int status = inflate(&z_, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            inflating_ = false;
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            pending_ = std::string("damaged gzip data: ") + (z_.msg ? z_.msg : "inflate failed");
            pending_errno_ = EILSEQ;
            if (z_.avail_out == out_.size()) {
                // Nothing was made before the damage, so it need not wait: pending_errno_ is set
                // by now, and this one nested call just reports it.
                return next(a, buffer);
            }
            break;
        }
    }
    const size_t made = out_.size() - z_.avail_out;
    // Only the very first output is looked at; the same two bytes further on are ordinary data.
    if (first_ && made > 0) {
        first_ = false;
        if (made >= 2 && std::memcmp(out_.data(), gzip_magic, 2) == 0) {
            archive_set_error(a, EILSEQ, "a gzip stream inside the gzip stream");
            return -1;
        }
    }
    *buffer = out_.data();
    return static_cast<la_ssize_t>(made);
}

std::string GzipSource::drain(archive* a)
{
    if (!gzip_) {
        return "";
    }
    const void* buffer = nullptr;
    la_ssize_t n;
    // Each round overwrites out_, and the data is dropped: only reaching the last member's trailer
    // matters.
    while ((n = next(a, &buffer)) > 0) {
    }
    return n < 0 ? archive_error_string(a) : "";
}

}  // namespace wslimage
