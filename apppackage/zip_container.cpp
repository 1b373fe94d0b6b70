// SPDX-License-Identifier: MIT
// minizip over a stream of the caller's: its I/O functions are given the
// stream, so that the position after a local header is known and a write
// error (a full disk) reaches the caller.
#include "zip_container.h"

#include <minizip/zip.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace apppackage {
namespace {

// Feeds ZIP entries through minizip into a FILE that somebody else opened. The constructor starts
// the archive; each entry then runs begin_entry, write as often as needed and end_entry, and close
// finishes the archive. The choice between stored and deflated, made in begin_entry, is kept until
// end_entry, which must end the entry the same way. The results of these steps go through check,
// which also reads the stream's error flag and keeps the first message.
voidpf open_stream(voidpf opaque, const void*, int) { return opaque; }

uLong read_stream(voidpf, voidpf stream, void* buffer, uLong size)
{
    return static_cast<uLong>(std::fread(buffer, 1, size, static_cast<FILE*>(stream)));
}

uLong write_stream(voidpf, voidpf stream, const void* buffer, uLong size)
{
    return static_cast<uLong>(std::fwrite(buffer, 1, size, static_cast<FILE*>(stream)));
}

ZPOS64_T tell_stream(voidpf, voidpf stream)
{
    const off_t position = ftello(static_cast<FILE*>(stream));
    return position < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(position);
}

long seek_stream(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    const int whence = origin == ZLIB_FILEFUNC_SEEK_SET ? SEEK_SET
                       : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                          : SEEK_CUR;
    return fseeko(static_cast<FILE*>(stream), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

// The caller closes the stream, and checks that close.
int close_stream(voidpf, voidpf stream) { return std::fflush(static_cast<FILE*>(stream)) == 0 ? 0 : -1; }

int stream_error(voidpf, voidpf stream) { return std::ferror(static_cast<FILE*>(stream)); }

// Entries this large or larger get ZIP64 sizes: a deflate stream of a
// smaller file stays under 4 GiB even when it grows.
constexpr uint64_t zip64_threshold = 0xF0000000ULL;

}  // namespace

// Times outside the DOS range are clamped, not rejected: before 1980 the year field, which counts
// from 1980, would go negative.
uint32_t dos_time_of(long long seconds)
{
    const long long earliest = 315532800;  // 1980-01-01 00:00:00 UTC
    const time_t when = static_cast<time_t>(seconds < earliest ? earliest : seconds);
    struct tm utc;
    gmtime_r(&when, &utc);
    if (utc.tm_year > 207) {  // DOS years end in 2107
        utc = {59, 59, 23, 31, 11, 207, 0, 0, 0, 0, nullptr};
    }
    const uint32_t date = static_cast<uint32_t>(((utc.tm_year - 80) << 9) | ((utc.tm_mon + 1) << 5) | utc.tm_mday);
    // Seconds are stored halved, so an odd second is lost: 13:45:31 packs as 13, 45 and 15, which
    // reads back as 13:45:30.
    const uint32_t time = static_cast<uint32_t>((utc.tm_hour << 11) | (utc.tm_min << 5) | (utc.tm_sec / 2));
    return date << 16 | time;
}

ZipContainer::ZipContainer(FILE* stream, uint32_t dos_time) : stream_(stream), dos_time_(dos_time)
{
    // The last member is the opaque pointer that open_stream hands back as the open file, so the
    // empty path below is never opened.
    zlib_filefunc64_def functions = {open_stream, read_stream, write_stream, tell_stream, seek_stream,
        close_stream, stream_error, stream};
    zip_ = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &functions);
    if (zip_ == nullptr) {
        error_ = "minizip cannot start the archive";
    }
}

// Without an earlier close(), this still writes to the stream and drops the result, so the stream
// must outlive the container.
ZipContainer::~ZipContainer()
{
    if (zip_ != nullptr) {
        zipClose(zip_, nullptr);
    }
}

bool ZipContainer::check(int status, const char* what)
{
    // The stream's error flag is sticky: after one failed write, later checks fail too. Callers
    // zero errno first, so that a stale value is not reported as the cause.
    if (status == ZIP_OK && !std::ferror(stream_)) {
        return true;
    }
    if (error_.empty()) {
        error_ = errno != 0 ? std::strerror(errno) : std::string("minizip failed ") + what;
    }
    return false;
}

bool ZipContainer::begin_entry(const std::string& name, uint64_t size, bool deflated, uint64_t* lfh_size)
{
    if (zip_ == nullptr) {
        return false;
    }
    zip_fileinfo info = {};
    info.dosDate = dos_time_;
    const off_t start = ftello(stream_);
    errno = 0;
    // Raw mode is on only for deflated entries; for stored ones minizip computes the CRC and sizes
    // itself.
    const int status = zipOpenNewFileInZip4_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
        deflated ? Z_DEFLATED : 0, deflated ? Z_DEFAULT_COMPRESSION : 0, deflated ? 1 : 0, -MAX_WBITS,
        MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0, size >= zip64_threshold ? 1 : 0);
    if (!check(status, "writing a local header")) {
        return false;
    }
    deflated_ = deflated;
    *lfh_size = static_cast<uint64_t>(ftello(stream_) - start);
    return true;
}

bool ZipContainer::write(const void* data, size_t size)
{
    errno = 0;
    while (size > 0) {
        // minizip takes an unsigned length, so large buffers go in pieces: 2.5 GiB is passed as 1,
        // 1 and 0.5 GiB.
        const unsigned part = size > (1U << 30) ? (1U << 30) : static_cast<unsigned>(size);
        if (!check(zipWriteInFileInZip(zip_, data, part), "writing an entry")) {
            return false;
        }
        data = static_cast<const char*>(data) + part;
        size -= part;
    }
    return true;
}

bool ZipContainer::end_entry(uint64_t size, uint32_t crc)
{
    errno = 0;
    // For a stored entry, size and crc are ignored.
    const int status = deflated_ ? zipCloseFileInZipRaw64(zip_, size, crc) : zipCloseFileInZip(zip_);
    return check(status, "ending an entry");
}

bool ZipContainer::close()
{
    errno = 0;
    void* zip = zip_;
    // zipClose frees the handle even when it fails, so it is cleared first to keep the destructor
    // from closing it again.
    zip_ = nullptr;
    return check(zipClose(zip, nullptr), "writing the central directory") &&
           check(std::fflush(stream_) == 0 ? ZIP_OK : ZIP_ERRNO, "writing the archive");
}

}  // namespace apppackage
