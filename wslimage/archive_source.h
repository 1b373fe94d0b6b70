// SPDX-License-Identifier: MIT
// A root file system or an image read once from its file (a pipe will do)
// and handed to libarchive's tar reader as a plain tar.  A gzip stream is
// inflated here, every member's CRC and length checked, which libarchive's
// own gzip reader skips; an xz stream by libarchive's xz filter in a reader
// of its own.  Either holding a second layer of itself is refused.  The
// last two blocks handed over stay readable, for a look at the raw headers
// of the entry just read.
#pragma once

#include <archive.h>
#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

namespace wslimage {

class ArchiveSource {
public:
    enum class Compression { none, gzip, xz };

    ArchiveSource() = default;
    ~ArchiveSource();
    ArchiveSource(const ArchiveSource&) = delete;
    ArchiveSource& operator=(const ArchiveSource&) = delete;

    // Opens PATH and reads its first bytes; "" or why it cannot be read.
    std::string open(const std::string& path);

    // How the file is compressed, from its first bytes.
    Compression compression() const { return compression_; }

    // Hands the plain tar to A (archive_read_open).
    int attach(archive* a);

    // The bytes FROM to TO of the plain tar, where they are still held.
    bool recent(int64_t from, int64_t to, std::string* bytes) const;

    // Reads what libarchive left after the end of the archive, so that the
    // last gzip member's CRC and length, or the xz stream's checks, are
    // checked too; "" or what is wrong.
    std::string drain(archive* a);

private:
    static la_ssize_t read(archive* a, void* self, const void** buffer);
    static la_ssize_t read_raw(archive* a, void* self, const void** buffer);
    la_ssize_t next(archive* a, const void** buffer);
    la_ssize_t inflate_next(archive* a, unsigned char* out);
    la_ssize_t unxz_next(archive* a, unsigned char* out);
    la_ssize_t raw_next(unsigned char* out, size_t size);
    bool fill();
    bool peek_two();

    static constexpr size_t block = 1 << 20;
    int fd_ = -1;
    Compression compression_ = Compression::none;
    bool inflating_ = false;    // a gzip member has started and not ended
    bool ended_ = false;        // no more input, or bytes after the last member
    bool first_ = true;         // nothing handed over yet
    bool initialized_ = false;  // z_ set up by inflateInit2
    z_stream z_{};
    archive* unxz_ = nullptr;   // the xz reader
    std::vector<unsigned char> in_ = std::vector<unsigned char>(block);
    std::vector<unsigned char> out_[2] = {std::vector<unsigned char>(block), std::vector<unsigned char>(block)};
    int64_t start_[2] = {0, 0};   // where each block of out_ starts in the plain tar
    size_t size_[2] = {0, 0};
    int current_ = 1;             // the block handed over last
    bool at_eof_ = false;
    int read_errno_ = 0;
    int pending_errno_ = 0;       // a failure held back until the data before it is used
    std::string pending_;
};

}  // namespace wslimage
