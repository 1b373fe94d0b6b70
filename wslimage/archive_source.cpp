// SPDX-License-Identifier: MIT
#include "archive_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace wslimage {

namespace {
// Turns an opened file into blocks of plain tar for libarchive's read callback. open() picks the
// compression, attach() registers read(), and each read goes through next(), which has
// inflate_next(), unxz_next() or raw_next() fill one of two output blocks in turn. All three draw
// their input from in_, with z_.next_in and z_.avail_in as the cursor even where zlib inflates
// nothing. The order is open(), attach(), the reading, then drain(); recent() looks back into the
// two blocks along the way.
constexpr unsigned char gzip_magic[2] = {0x1f, 0x8b};
constexpr unsigned char xz_magic[6] = {0xfd, '7', 'z', 'X', 'Z', 0};
}  // namespace

ArchiveSource::~ArchiveSource()
{
    if (initialized_) {
        inflateEnd(&z_);
    }
    if (unxz_) {
        archive_read_free(unxz_);
    }
    if (fd_ >= 0) {
        close(fd_);
    }
}

// More input, when all of it has been used; false at its end or on failure.
bool ArchiveSource::fill()
{
    // Unused input has to stay where it is: a read starts at the front of in_ and would overwrite
    // it.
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
    if (n <= 0) {
        // A failed read also sets at_eof_, so it is not tried again; callers tell it from a plain
        // end by read_errno_, which is 0 at the end.
        read_errno_ = n < 0 ? errno : 0;
        at_eof_ = true;
        return false;
    }
    z_.next_in = in_.data();
    z_.avail_in = static_cast<uInt>(n);
    return true;
}

// At least two bytes of input, unless it ends first.
bool ArchiveSource::peek_two()
{
    if (!fill()) {
        return false;
    }
    if (z_.avail_in == 1 && !at_eof_) {
        // A magic may be split over two reads. A single byte left at in_[1048575], say, goes to
        // in_[0] and the next read fills in_[1] onwards; it is copied first because that read may
        // overwrite its old place.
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

std::string ArchiveSource::open(const std::string& path)
{
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        return std::strerror(errno);
    }
    // The first bytes, kept for whoever reads the stream.
    while (z_.avail_in < sizeof xz_magic && !at_eof_) {
        // A pipe may give fewer bytes than asked for, so this goes on until the longer magic fits.
        // Until next_in is set, avail_in is the fill level: after 4 bytes, the next read goes to
        // in_[4].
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
    // A file too short for either magic, even an empty one, stays Compression::none and is no
    // error here.
    if (z_.avail_in >= 2 && std::memcmp(in_.data(), gzip_magic, 2) == 0) {
        compression_ = Compression::gzip;
    } else if (z_.avail_in >= sizeof xz_magic && std::memcmp(in_.data(), xz_magic, sizeof xz_magic) == 0) {
        compression_ = Compression::xz;
    }
    return "";
}

int ArchiveSource::attach(archive* a)
{
    // The archive keeps a pointer to this object, which must therefore outlive the reading. There
    // is no close callback; the destructor closes the file.
    return archive_read_open(a, this, nullptr, &ArchiveSource::read, nullptr);
}

la_ssize_t ArchiveSource::read(archive* a, void* self, const void** buffer)
{
    return static_cast<ArchiveSource*>(self)->next(a, buffer);
}

la_ssize_t ArchiveSource::next(archive* a, const void** buffer)
{
    // Set by inflate_next() after it handed over the data made before the damage; it stays set, so
    // every later call fails too.
    if (pending_errno_) {
        archive_set_error(a, pending_errno_, "%s", pending_.c_str());
        return -1;
    }
    // The block handed over last is left alone and the older one overwritten, which is what lets
    // recent() reach back across a block boundary.
    const int other = 1 - current_;
    unsigned char* out = out_[other].data();
    const la_ssize_t n = compression_ == Compression::gzip ? inflate_next(a, out)
        : compression_ == Compression::xz ? unxz_next(a, out)
        : raw_next(out, block);
    if (n < 0) {
        return n;
    }
    if (first_ && n > 0) {
        first_ = false;
        if (compression_ == Compression::gzip && n >= 2 && std::memcmp(out, gzip_magic, 2) == 0) {
            archive_set_error(a, EILSEQ, "a gzip stream inside the gzip stream");
            return -1;
        }
        if (compression_ == Compression::xz && n >= 6 && std::memcmp(out, xz_magic, sizeof xz_magic) == 0) {
            archive_set_error(a, EILSEQ, "an xz stream inside the xz stream");
            return -1;
        }
    }
    // The new block starts where the last one ended: after a first block of 1048576 bytes at 0,
    // the second starts at 1048576. This needs current_ to be still the old one.
    start_[other] = start_[current_] + static_cast<int64_t>(size_[current_]);
    size_[other] = static_cast<size_t>(n);
    current_ = other;
    *buffer = out;
    return n;
}

la_ssize_t ArchiveSource::raw_next(unsigned char* out, size_t size)
{
    if (!fill()) {
        return read_errno_ ? -1 : 0;
    }
    const size_t n = std::min<size_t>(size, z_.avail_in);
    // Copied instead of handed out from in_, since the next fill() overwrites in_ while recent()
    // may still want these bytes.
    std::memcpy(out, z_.next_in, n);
    z_.next_in += n;
    z_.avail_in -= static_cast<uInt>(n);
    return static_cast<la_ssize_t>(n);
}

la_ssize_t ArchiveSource::read_raw(archive*, void* self, const void** buffer)
{
    auto* source = static_cast<ArchiveSource*>(self);
    unsigned char* out = source->in_.data();
    if (source->z_.avail_in > 0 && source->z_.next_in != out) {
        std::memmove(out, source->z_.next_in, source->z_.avail_in);
        source->z_.next_in = out;
    }
    if (!source->fill()) {
        return source->read_errno_ ? -1 : 0;
    }
    *buffer = source->z_.next_in;
    const la_ssize_t n = source->z_.avail_in;
    source->z_.avail_in = 0;
    return n;
}

la_ssize_t ArchiveSource::unxz_next(archive* a, unsigned char* out)
{
    if (!unxz_) {
        // Made at the first read. The raw format presents whatever the xz filter unpacks as the
        // data of one entry, so its header has to be read before any data.
        unxz_ = archive_read_new();
        archive_entry* e = nullptr;
        if (archive_read_support_filter_xz(unxz_) != ARCHIVE_OK || archive_read_support_format_raw(unxz_) != ARCHIVE_OK
            || archive_read_open(unxz_, this, nullptr, &ArchiveSource::read_raw, nullptr) != ARCHIVE_OK
            || archive_read_next_header(unxz_, &e) != ARCHIVE_OK) {
            archive_set_error(a, EILSEQ, "damaged xz data: %s", archive_error_string(unxz_));
            return -1;
        }
        // The count includes libarchive's own bottom filter for the unfiltered input, so one xz
        // layer gives 2 and a second one 3.
        if (archive_filter_count(unxz_) > 2) {
            archive_set_error(a, EILSEQ, "an xz stream inside the xz stream");
            return -1;
        }
    }
    const la_ssize_t n = archive_read_data(unxz_, out, block);
    if (n < 0) {
        archive_set_error(a, archive_errno(unxz_), "damaged xz data: %s", archive_error_string(unxz_));
    }
    return n;
}

la_ssize_t ArchiveSource::inflate_next(archive* a, unsigned char* out)
{
    z_.next_out = out;
    z_.avail_out = static_cast<uInt>(block);
    // Returning 0 means the end to libarchive, so an empty member must not end the call: the loop
    // goes on until there is at least one byte, or no further member.
    while (z_.avail_out == block && !ended_) {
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
        // zlib reports the end of a member only after its CRC and length have matched.
        if (status == Z_STREAM_END) {
            inflating_ = false;
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            pending_ = std::string("damaged gzip data: ") + (z_.msg ? z_.msg : "inflate failed");
            pending_errno_ = EILSEQ;
            // With nothing made in this call the failure is reported at once; otherwise the data
            // goes out first and next() reports it on the following call.
            if (z_.avail_out == block) {
                archive_set_error(a, pending_errno_, "%s", pending_.c_str());
                return -1;
            }
            break;
        }
    }
    return static_cast<la_ssize_t>(block - z_.avail_out);
}

bool ArchiveSource::recent(int64_t from, int64_t to, std::string* bytes) const
{
    const int older = 1 - current_;
    const int64_t held_from = size_[older] > 0 ? start_[older] : start_[current_];
    const int64_t held_to = start_[current_] + static_cast<int64_t>(size_[current_]);
    if (from < held_from || to > held_to || from > to) {
        return false;
    }
    bytes->clear();
    // Older block first, to keep the bytes in order. With blocks at 0 and 1048576, a request for
    // 1048064 to 1049088 takes 512 bytes from each.
    for (int k : {older, current_}) {
        const int64_t lo = std::max(from, start_[k]);
        const int64_t hi = std::min(to, start_[k] + static_cast<int64_t>(size_[k]));
        if (lo < hi) {
            bytes->append(reinterpret_cast<const char*>(out_[k].data()) + (lo - start_[k]), static_cast<size_t>(hi - lo));
        }
    }
    return true;
}

std::string ArchiveSource::drain(archive* a)
{
    if (compression_ == Compression::none) {
        return "";
    }
    const void* buffer = nullptr;
    la_ssize_t n;
    // The data is dropped; reading to the end is what makes the checks run. It also moves the two
    // blocks on, so recent() has to be asked before.
    while ((n = next(a, &buffer)) > 0) {
    }
    return n < 0 ? archive_error_string(a) : "";
}

}  // namespace wslimage
