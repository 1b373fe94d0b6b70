// SPDX-License-Identifier: MIT
// A root file system or an image read once from its file (a pipe will do),
// for libarchive.  A gzip stream is inflated here, every member's CRC and
// length checked, which libarchive's own gzip reader skips; any other
// stream is handed over as it is, for libarchive's filters.
#pragma once

#include <archive.h>
#include <string>
#include <vector>
#include <zlib.h>

namespace wslimage {

class GzipSource {
public:
    GzipSource() = default;
    ~GzipSource();
    GzipSource(const GzipSource&) = delete;
    GzipSource& operator=(const GzipSource&) = delete;

    // Opens PATH and reads its first bytes; "" or why it cannot be read.
    std::string open(const std::string& path);

    // Whether the file starts as a gzip stream does.
    bool gzip() const { return gzip_; }

    // Hands the stream to A (archive_read_open), inflated when it is gzip.
    int attach(archive* a);

    // Reads what libarchive left after the end of the archive, so that the
    // last member's CRC and length are checked too; "" or what is wrong.
    std::string drain(archive* a);

private:
    static la_ssize_t read(archive* a, void* self, const void** buffer);
    la_ssize_t next(archive* a, const void** buffer);
    bool fill();
    bool peek_two();

    int fd_ = -1;
    bool gzip_ = false;
    bool inflating_ = false;  // a member has started and not ended
    bool ended_ = false;      // no more input, or bytes after the last member
    bool first_ = true;       // nothing inflated yet
    bool initialized_ = false;  // z_ set up by inflateInit2
    z_stream z_{};
    std::vector<unsigned char> in_ = std::vector<unsigned char>(1 << 20);
    std::vector<unsigned char> out_ = std::vector<unsigned char>(1 << 20);
    bool at_eof_ = false;
    int read_errno_ = 0;
    int pending_errno_ = 0;   // a failure held back until the data before it is used
    std::string pending_;
};

}  // namespace wslimage
