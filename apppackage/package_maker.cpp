// SPDX-License-Identifier: MIT
// The package's files, each read once in blocks of 64 KiB: every block is
// hashed for the block map and, for a file that is not compressed already,
// deflated with a full flush at its end, so that its bytes stand apart.  The
// block map's File elements go to an unlinked spool file as they are made,
// and become the block map entry at the end.  The package is written to a
// temporary name beside the output and renamed once complete.
#include "package_maker.h"

#include "package_xml.h"
#include "zip_container.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace apppackage {
namespace {

// Makes the package in two layers. make_package refuses a bad identity or logo before it creates a
// file, then lets write_package fill a temporary one that takes the final name only after a good
// close. write_package opens the sources one after another and passes them to PackageWriter::add,
// which streams each to the ZIP and, for a listed one, its File element to the spool. The order
// matters: listed entries first, then the block map read back from the spool, then the content
// types, built from the names before them. Failures travel up as false with one line in *error.
constexpr size_t block_size = 65536;

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// One entry's source: a stream of SIZE bytes, with a name for messages.
struct Source {
    // Borrowed: a File held by the caller closes it.
    FILE* stream;
    // Fixed when the source is opened. add treats it as a promise and fails if the stream turns
    // out shorter or longer.
    uint64_t size;
    std::string what;
};

// Files that come packed already are stored; the rest are deflated.
bool is_compressed_already(const std::string& name)
{
    static const char* const extensions[] = {".gz", ".png", ".xz", ".zst", ".bz2", ".zip", ".jpg"};
    for (const char* extension : extensions) {
        const size_t length = std::strlen(extension);
        // Compares the ending with its case: "install.tar.gz" and the logos are stored,
        // "Orvane.exe" and the XML texts are deflated, and a name in ".PNG" would be deflated too.
        if (name.size() >= length && name.compare(name.size() - length, length, extension) == 0) {
            return true;
        }
    }
    return false;
}

// Holds what the entries share: the ZIP, the spool and the buffers. Call add for one entry after
// another, then finish once; after a false from either, the output is incomplete and has to be
// dropped.
class PackageWriter {
public:
    PackageWriter(const std::string& path, FILE* output, FILE* spool, long long source_date)
        : path_(path), zip_(output, dos_time_of(source_date)), spool_(spool), digest_(EVP_MD_CTX_new())
    {
    }

    // Writes entry NAME from SOURCE; LISTED: it has a File in the block map.
    bool add(const std::string& name, const Source& source, bool listed, std::string* error);

    bool finish(std::string* error)
    {
        if (!zip_.close()) {
            *error = "writing " + path_ + ": " + zip_.error();
            return false;
        }
        return true;
    }

private:
    bool spool_text(const std::string& text, std::string* error);

    std::string path_;  // the package, for messages
    ZipContainer zip_;
    // Borrowed from write_package, which also writes the head and tail to it and reads it back.
    FILE* spool_;
    std::unique_ptr<EVP_MD_CTX, DigestFree> digest_;
    // Both buffers are reused for every block of every entry, so memory stays the same whatever
    // the file sizes.
    std::vector<unsigned char> input_ = std::vector<unsigned char>(block_size);
    std::vector<unsigned char> output_ = std::vector<unsigned char>(2 * block_size);
};

bool PackageWriter::spool_text(const std::string& text, std::string* error)
{
    if (std::fwrite(text.data(), 1, text.size(), spool_) != text.size()) {
        *error = std::string("writing the block map to a temporary file: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool PackageWriter::add(const std::string& name, const Source& source, bool listed, std::string* error)
{
    // An empty source is stored, because the loop below would not run for it and a deflate stream
    // would never get its Z_FINISH.
    const bool deflated = source.size > 0 && !is_compressed_already(name);
    uint64_t lfh_size = 0;
    // Comes before the File element, which needs the header size that this call fills in.
    if (!zip_.begin_entry(name, source.size, deflated, &lfh_size)) {
        *error = "writing " + path_ + ": " + zip_.error();
        return false;
    }
    if (listed && !spool_text(block_map_file_start(name, source.size, lfh_size), error)) {
        return false;
    }
    z_stream stream = {};
    // Negative window bits ask zlib for raw deflate data without its own header and trailer, the
    // form that a ZIP entry holds.
    if (deflated && deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        *error = "zlib cannot start a deflate stream";
        return false;
    }
    // Ends the stream on every return from here on. For a stored entry the pointer is null, and
    // unique_ptr then skips deflateEnd.
    std::unique_ptr<z_stream, int (*)(z_stream*)> stream_owner(deflated ? &stream : nullptr, deflateEnd);
    uint64_t done = 0;
    uLong crc = crc32(0, nullptr, 0);
    while (done < source.size) {
        // 150000 bytes are read as 65536, 65536 and 18928.
        const size_t want = source.size - done < block_size ? static_cast<size_t>(source.size - done) : block_size;
        errno = 0;
        const size_t got = std::fread(input_.data(), 1, want, source.stream);
        // want never passes the promised size, so a short read is either an error or a file that
        // was cut meanwhile; ferror tells them apart.
        if (got != want) {
            *error = std::ferror(source.stream) ? "cannot read " + source.what + ": " + std::strerror(errno)
                                                : source.what + " became shorter while it was read";
            return false;
        }
        done += got;
        unsigned char hash[32];
        unsigned int hash_size = 0;
        // The hash covers the bytes as read, before deflating. Starting the digest anew for each
        // block lets one context serve them all.
        if (EVP_DigestInit_ex(digest_.get(), EVP_sha256(), nullptr) != 1 ||
            EVP_DigestUpdate(digest_.get(), input_.data(), got) != 1 ||
            EVP_DigestFinal_ex(digest_.get(), hash, &hash_size) != 1) {
            *error = "OpenSSL cannot compute a SHA-256";
            return false;
        }
        uint32_t compressed = 0;
        if (deflated) {
            crc = crc32(crc, input_.data(), static_cast<uInt>(got));
            stream.next_in = input_.data();
            stream.avail_in = static_cast<uInt>(got);
            // done already includes this block, so the last one gets Z_FINISH and closes the
            // stream. The others get a full flush, which resets the compressor's history so that
            // no block refers back to an earlier one.
            const int flush = done == source.size ? Z_FINISH : Z_FULL_FLUSH;
            do {
                stream.next_out = output_.data();
                stream.avail_out = static_cast<uInt>(output_.size());
                const int status = deflate(&stream, flush);
                // Other statuses need no handling: Z_BUF_ERROR only says that no progress was
                // possible, as when the round before had exactly filled the buffer.
                if (status == Z_STREAM_ERROR) {
                    *error = "zlib failed to deflate " + name;
                    return false;
                }
                const size_t made = output_.size() - stream.avail_out;
                compressed += static_cast<uint32_t>(made);
                if (!zip_.write(output_.data(), made)) {
                    *error = "writing " + path_ + ": " + zip_.error();
                    return false;
                }
            } while (stream.avail_out == 0);
        } else if (!zip_.write(input_.data(), got)) {
            *error = "writing " + path_ + ": " + zip_.error();
            return false;
        }
        // For a stored entry compressed is still 0, which makes block_map_block leave out the Size
        // attribute.
        if (listed && !spool_text(block_map_block(hash, compressed), error)) {
            return false;
        }
    }
    // Exactly size bytes have been read. One more means that the file grew, and its header and
    // block map would describe only a part of it.
    if (std::fgetc(source.stream) != EOF) {
        *error = source.what + " became longer while it was read";
        return false;
    }
    if (!zip_.end_entry(source.size, static_cast<uint32_t>(crc))) {
        *error = "writing " + path_ + ": " + zip_.error();
        return false;
    }
    return !listed || spool_text(block_map_file_end(), error);
}

// Opens PATH as the source of an entry.
bool open_file(const std::string& path, File* file, Source* source, std::string* error)
{
    // Closes the file of the entry before, so one File serves all the entries in turn.
    file->reset(std::fopen(path.c_str(), "rb"));
    struct stat status;
    // Asks the open descriptor, not the path, so the size belongs to the very file that is read.
    if (!*file || fstat(fileno(file->get()), &status) != 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // A directory or a pipe has no st_size that says how many bytes can be read.
    if (!S_ISREG(status.st_mode)) {
        *error = "cannot read " + path + ": not a regular file";
        return false;
    }
    // add reads whole blocks into its own buffer. setvbuf has to come before the first read.
    std::setvbuf(file->get(), nullptr, _IONBF, 0);
    *source = {file->get(), static_cast<uint64_t>(status.st_size), path};
    return true;
}

// A text as the source of an entry.
bool open_text(const std::string& text, const std::string& what, File* file, Source* source, std::string* error)
{
    // The stream reads TEXT in place, so the string must stay alive and unchanged until the entry
    // is written. Mode "rb" never writes to it, which makes the const_cast harmless.
    file->reset(fmemopen(const_cast<char*>(text.data()), text.size(), "rb"));
    if (!*file) {
        *error = std::string("cannot hold the ") + what + ": " + std::strerror(errno);
        return false;
    }
    *source = {file->get(), text.size(), what};
    return true;
}

// Checks that PATH is a PNG image of SIZE by SIZE pixels.
bool check_logo(const std::string& path, int size, std::string* error)
{
    File file(std::fopen(path.c_str(), "rb"));
    unsigned char header[24];
    // 24 bytes reach just past the two sizes: 8 of signature, 4 of chunk length, 4 of chunk type,
    // then width at 16 and height at 20.
    if (!file || std::fread(header, 1, sizeof header, file.get()) != sizeof header) {
        *error = "cannot read the logo " + path + ": " + (file ? "too short for a PNG" : std::strerror(errno));
        return false;
    }
    static const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto number = [&](int at) {
        // Big-endian: 00 00 00 96 gives 150. The cast before the shift keeps a high first byte out
        // of the sign bit of an int.
        return uint32_t(header[at]) << 24 | uint32_t(header[at + 1]) << 16 | uint32_t(header[at + 2]) << 8 |
               header[at + 3];
    };
    if (std::memcmp(header, signature, sizeof signature) != 0 || std::memcmp(header + 12, "IHDR", 4) != 0) {
        *error = "the logo " + path + " is not a PNG image";
        return false;
    }
    if (number(16) != uint32_t(size) || number(20) != uint32_t(size)) {
        *error = "the logo " + path + " is " + std::to_string(number(16)) + "x" + std::to_string(number(20)) +
                 " pixels, not " + std::to_string(size) + "x" + std::to_string(size);
        return false;
    }
    return true;
}

bool write_package(const PackageRequest& request, FILE* output, std::string* error)
{
    File spool(std::tmpfile());
    if (!spool) {
        *error = std::string("cannot make a temporary file for the block map: ") + std::strerror(errno);
        return false;
    }
    PackageWriter writer(request.output, output, spool.get(), request.source_date);
    const std::string head = block_map_head();
    if (std::fwrite(head.data(), 1, head.size(), spool.get()) != head.size()) {
        *error = std::string("writing the block map to a temporary file: ") + std::strerror(errno);
        return false;
    }
    // The entry's name is fixed, whatever the file at request.executable is called, and the
    // manifest names the same path.
    const std::string executable = "Orvane.exe";
    const std::string manifest = manifest_xml(request.identity, executable);
    std::vector<std::string> names;
    const auto add = [&](const std::string& name, const Source& source, bool listed) {
        // Gathers the names for content_types_xml.
        names.push_back(name);
        return writer.add(name, source, listed, error);
    };
    File file;
    Source source;
    if (!open_text(manifest, "manifest", &file, &source, error) || !add("AppxManifest.xml", source, true)) {
        return false;
    }
    for (const Logo& logo : manifest_logos()) {
        const std::string path = request.logos + "/" + (std::strrchr(logo.path, '/') + 1);
        if (!open_file(path, &file, &source, error) || !add(logo.path, source, true)) {
            return false;
        }
    }
    if (!open_file(request.executable, &file, &source, error) || !add(executable, source, true) ||
        !open_file(request.rootfs, &file, &source, error) || !add("install.tar.gz", source, true)) {
        return false;
    }

    const std::string tail = block_map_tail();
    // Taken before the tail is written, so that the block map's size is this position plus the
    // tail's length. ftello gives -1 on failure, tested below.
    const off_t spooled = ftello(spool.get());
    if (std::fwrite(tail.data(), 1, tail.size(), spool.get()) != tail.size() || std::fflush(spool.get()) != 0 ||
        spooled < 0) {
        *error = std::string("writing the block map to a temporary file: ") + std::strerror(errno);
        return false;
    }
    // A stream that was written has to be repositioned before it is read.
    std::rewind(spool.get());
    // Unlisted, as the block map cannot hold its own hash; it also keeps add from writing to the
    // spool while reading from it.
    if (!add("AppxBlockMap.xml", {spool.get(), uint64_t(spooled) + tail.size(), "the block map"}, false)) {
        return false;
    }
    const std::string types = content_types_xml(names);
    return open_text(types, "content types", &file, &source, error) &&
           add("[Content_Types].xml", source, false) && writer.finish(error);
}

}  // namespace

bool make_package(const PackageRequest& request, std::string* error)
{
    // Runs before the checks, so that a refused request leaves no earlier package behind either.
    // The result is ignored, since there is often nothing to remove.
    std::remove(request.output.c_str());
    const std::string refusal = identity_refusal(request.identity);
    if (!refusal.empty()) {
        *error = refusal;
        return false;
    }
    for (const Logo& logo : manifest_logos()) {
        if (!check_logo(request.logos + "/" + (std::strrchr(logo.path, '/') + 1), logo.size, error)) {
            return false;
        }
    }
    // Beside the output, hence on the same file system, where rename can swap the name in one
    // step. mkstemp replaces the X's in the string itself.
    std::string partial = request.output + ".partial-XXXXXX";
    const int fd = mkstemp(partial.data());
    if (fd < 0) {
        *error = "cannot make " + partial + ": " + std::strerror(errno);
        return false;
    }
    File output(fdopen(fd, "w+b"));
    if (!output) {
        *error = "cannot write " + partial + ": " + std::strerror(errno);
        // No FILE has taken over the descriptor here, so it is closed by hand.
        close(fd);
        std::remove(partial.c_str());
        return false;
    }
    std::setvbuf(output.get(), nullptr, _IOFBF, 1 << 20);
    bool made = write_package(request, output.get(), error);
    // mkstemp's 0600, widened as the umask allows, as for any file made.
    const mode_t mask = umask(0);
    // umask can be read only by setting it, so the old value goes straight back. With 022 the
    // package gets 0644.
    umask(mask);
    errno = 0;
    // fclose writes out what is still buffered, so a full disk may show up only here. release()
    // gives up ownership first, or the File would close the stream a second time.
    if (made && (fchmod(fileno(output.get()), 0666 & ~mask) != 0 || std::fclose(output.release()) != 0)) {
        *error = "writing " + request.output + ": " + std::strerror(errno);
        made = false;
    }
    if (made && std::rename(partial.c_str(), request.output.c_str()) != 0) {
        *error = "cannot rename " + partial + " to " + request.output + ": " + std::strerror(errno);
        made = false;
    }
    if (!made) {
        // Closes the stream if fclose above was not reached; otherwise output is null and this
        // does nothing.
        output.reset();
        std::remove(partial.c_str());
    }
    return made;
}

}  // namespace apppackage
