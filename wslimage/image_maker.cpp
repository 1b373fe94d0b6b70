// SPDX-License-Identifier: MIT
#include "image_maker.h"

#include "archive_handles.h"
#include "gzip_sink.h"
#include "member_name.h"
#include "tree_index.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace wslimage {

namespace {

// Turns a gzip-compressed root file system tar into a .wsl image in one streaming pass, without
// unpacking the tree to disk. Members are read, checked, adjusted and written straight on through
// an ImageWriter, whose tar bytes go into a GzipSink on the descriptor of a PartialFile. A
// TreeIndex gathers what the checks after the pass need, since links can only be followed once the
// whole tree has been seen. The image's own files are added last; then the tar is closed, the gzip
// stream finished and the file renamed, in that order. Failures throw ImageError, and unwinding
// removes the unfinished file.
constexpr int64_t icon_limit = 1 << 20;
// Serves both as the block size libarchive reads with and as the upper bound of the buffer of
// zeros that fills holes.
constexpr size_t read_block = 1 << 20;

// Reads errno, so call it before anything else that can set errno.
std::string system_reason() { return std::strerror(errno); }

// The image while it is written: a hidden file in the output folder,
// removed unless it is given its name.
class PartialFile {
public:
    explicit PartialFile(const std::string& dir)
    {
        path_ = dir + "/.wsl-image.XXXXXX";
        // mkstemp replaces the six X's inside path_ itself, so path_ then holds the real name that
        // the destructor and commit use.
        fd_ = mkstemp(path_.data());
        if (fd_ < 0) {
            throw ImageError("cannot write in " + dir + ": " + system_reason());
        }
        // mkstemp creates the file with mode 0600; without this the finished image would be
        // readable by its owner only.
        fchmod(fd_, 0644);
    }
    // The two members tell what is left to do: fd_ is -1 once closed, and path_ is empty once the
    // file has its final name, so after a successful commit nothing is closed or removed here.
    ~PartialFile()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
        if (!path_.empty()) {
            unlink(path_.c_str());
        }
    }
    int fd() const { return fd_; }
    // Writes the file out to the disk and renames it to NAME.
    void commit(const std::string& name)
    {
        // The data goes to disk before the rename, so that the final name does not come to stand
        // for a half-written file after a crash. The rename stays within one folder and replaces
        // an image already there under that name.
        if (fsync(fd_) != 0 || close(fd_) != 0) {
            fd_ = -1;
            throw ImageError("cannot write " + name + ": " + system_reason());
        }
        // The descriptor is closed by now; the destructor must not close the number again, even
        // when the rename below fails.
        fd_ = -1;
        if (rename(path_.c_str(), name.c_str()) != 0) {
            throw ImageError("cannot write " + name + ": " + system_reason());
        }
        path_.clear();
    }

private:
    std::string path_;
    int fd_ = -1;
};

// The whole of a small file.
std::string file_bytes(const std::string& path, int64_t limit, const std::string& what)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        throw ImageError("cannot read the " + what + " " + path + ": " + system_reason());
    }
    // The size is tested before anything is read, so an oversized file is not loaded into memory.
    // The limit itself is allowed: an icon of 1048576 bytes passes, one of 1048577 does not.
    if (st.st_size > limit) {
        throw ImageError("the " + what + " " + path + " holds " + std::to_string(st.st_size)
            + " bytes, more than " + std::to_string(limit));
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A stream that could not be opened has failbit set but not eofbit, which is the case this
    // catches.
    if (!in && !in.eof()) {
        throw ImageError("cannot read the " + what + " " + path);
    }
    return bytes;
}

// Tells a file that is no gzip stream from a damaged one, which libarchive
// reports alike.
void expect_gzip(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        throw ImageError("cannot read " + path + ": " + system_reason());
    }
    unsigned char magic[2] = {};
    const ssize_t n = read(fd, magic, sizeof magic);
    close(fd);
    // A gzip stream starts with the bytes 1f 8b. A file of fewer than two bytes fails on n, so an
    // empty rootfs is refused here too.
    if (n != 2 || magic[0] != 0x1f || magic[1] != 0x8b) {
        throw ImageError(path + " is not gzip-compressed");
    }
}

// Times are only ever lowered: with a date of 1000, an mtime of 1500 becomes 1000 and one of 900
// stays. The is_set tests keep the optional times an entry lacks from being added to it.
void clamp_times(archive_entry* e, int64_t date)
{
    if (archive_entry_mtime(e) > date) {
        archive_entry_set_mtime(e, date, 0);
    }
    if (archive_entry_atime_is_set(e) && archive_entry_atime(e) > date) {
        archive_entry_set_atime(e, date, 0);
    }
    if (archive_entry_ctime_is_set(e) && archive_entry_ctime(e) > date) {
        archive_entry_set_ctime(e, date, 0);
    }
    if (archive_entry_birthtime_is_set(e) && archive_entry_birthtime(e) > date) {
        archive_entry_set_birthtime(e, date, 0);
    }
}

// A pax archive may give each extended attribute twice, under its
// LIBARCHIVE and SCHILY names; the image has it once (the writer gives both).
void unique_xattrs(archive_entry* e)
{
    // Holds copies, because name and value point into the entry and archive_entry_xattr_clear
    // below frees what they point to.
    std::vector<std::pair<std::string, std::string>> kept;
    const char* name = nullptr;
    const void* value = nullptr;
    size_t size = 0;
    bool twice = false;
    archive_entry_xattr_reset(e);
    while (archive_entry_xattr_next(e, &name, &value, &size) == ARCHIVE_OK) {
        std::string bytes(static_cast<const char*>(value), size);
        bool seen = false;
        for (auto& [kept_name, kept_value] : kept) {
            if (kept_name == name) {
                // The later value wins but keeps the place of the first. The entry's list is
                // rebuilt only when some name came twice.
                kept_value = std::move(bytes);
                seen = twice = true;
                break;
            }
        }
        if (!seen) {
            kept.emplace_back(name, std::move(bytes));
        }
    }
    if (twice) {
        archive_entry_xattr_clear(e);
        for (const auto& [kept_name, kept_value] : kept) {
            archive_entry_xattr_add_entry(e, kept_name.c_str(), kept_value.data(), kept_value.size());
        }
    }
}

// The tar stream of the image, written through a GzipSink.
class ImageWriter {
public:
    ImageWriter(GzipSink& sink, const std::string& image) : sink_(sink), image_(image)
    {
        archive* a = out_.get();
        // Restricted pax writes extended headers just for entries that plain ustar cannot
        // describe. The callback gets this as its context, so the writer must stay at one address
        // while the archive is open.
        if (archive_write_set_format_pax_restricted(a) != ARCHIVE_OK
            || archive_write_open(a, this, nullptr, &ImageWriter::pass, nullptr) != ARCHIVE_OK) {
            throw ImageError("cannot write " + image_ + ": " + archive_failure(a));
        }
    }
    void header(archive_entry* e)
    {
        // Warnings are let through; only ARCHIVE_FAILED and ARCHIVE_FATAL, which lie below
        // ARCHIVE_WARN, end the run.
        if (archive_write_header(out_.get(), e) < ARCHIVE_WARN) {
            fail(archive_entry_pathname(e));
        }
    }
    void data(const void* bytes, size_t size, const char* member)
    {
        if (archive_write_data(out_.get(), bytes, size) < 0) {
            fail(member);
        }
    }
    // A file of the image's own: root's, at the source date.
    void add(const std::string& path, mode_t type, mode_t mode, const std::string& bytes, int64_t date)
    {
        Entry e(archive_entry_new());
        // Paths come in with a leading slash, which no member name keeps: "/usr/lib" becomes
        // "./usr/lib" when dotted_ is set and "usr/lib" otherwise.
        const std::string member = (dotted_ ? "." : "") + path.substr(dotted_ ? 0 : 1);
        archive_entry_set_pathname(e.get(), member.c_str());
        archive_entry_set_filetype(e.get(), type);
        archive_entry_set_perm(e.get(), mode);
        archive_entry_set_uid(e.get(), 0);
        archive_entry_set_gid(e.get(), 0);
        archive_entry_set_uname(e.get(), "root");
        archive_entry_set_gname(e.get(), "root");
        archive_entry_set_mtime(e.get(), date, 0);
        // The tar header carries the size, so it has to be set before header() is called; data()
        // then supplies exactly that many bytes.
        archive_entry_set_size(e.get(), static_cast<la_int64_t>(bytes.size()));
        header(e.get());
        if (!bytes.empty()) {
            data(bytes.data(), bytes.size(), member.c_str());
        }
    }
    // Whether the added members are named as "./etc/..." or "etc/...".
    void name_like(const char* vendor_member) { dotted_ = vendor_member[0] == '.' && vendor_member[1] == '/'; }
    void close()
    {
        closed_ = true;
        if (archive_write_close(out_.get()) != ARCHIVE_OK) {
            fail(nullptr);
        }
    }
    // A stream given up on writes no end of archive.
    ~ImageWriter()
    {
        // Marks the archive as failed so that freeing it does not close it normally, which would
        // push an end-of-archive marker into the sink.
        if (!closed_) {
            archive_write_fail(out_.get());
        }
    }
    // A copy would leave libarchive calling back into the first object, whose address it was
    // given.
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

private:
    static la_ssize_t pass(archive*, void* self, const void* bytes, size_t size)
    {
        auto* writer = static_cast<ImageWriter*>(self);
        // Returning -1 makes the libarchive call in progress fail, which leads to fail(), where
        // the sink's own reason is fetched.
        return writer->sink_.write(bytes, size) ? static_cast<la_ssize_t>(size) : -1;
    }
    [[noreturn]] void fail(const char* member)
    {
        std::string error;
        // The empty write only asks whether the sink has failed already. If so, its error is the
        // real cause and is reported in place of libarchive's, which knows just that the callback
        // refused.
        if (!sink_.write("", 0) && !sink_.finish(&error)) {
            throw ImageError("cannot write " + image_ + ": " + error);
        }
        std::string where = member ? std::string(" at ") + member : std::string();
        throw ImageError("cannot write " + image_ + where + ": " + archive_failure(out_.get()));
    }

    GzipSink& sink_;
    std::string image_;
    WriteArchive out_{archive_write_new()};
    bool closed_ = false;
    bool dotted_ = false;
};

// The folders of the added files, parents first.
const std::vector<std::string>& added_folders()
{
    // Every parent folder of an added file belongs here, and a parent stands before its children,
    // as "/usr" before "/usr/lib", since missing folders are written in this order.
    static const std::vector<std::string> folders = {"/etc", "/usr", "/usr/lib", wsl_folder};
    return folders;
}

bool is_added_file(const std::string& path)
{
    // Keep this in step with the files make_image adds at its end; a path missing here could end
    // up in the image twice.
    return path == conf_path || path == first_boot_path || path == icon_path || path == profile_path;
}

}  // namespace

std::string make_image(const MakeRequest& request)
{
    const Identity& id = request.identity;
    const std::string icon = file_bytes(request.icon, icon_limit, "icon");
    // The length 4 is given explicitly because the literal contains zero bytes, at which a plain C
    // string would end.
    if (icon.size() < 4 || icon.compare(0, 4, std::string("\0\0\1\0", 4)) != 0) {
        throw ImageError("the icon " + request.icon + " is not an .ico file");
    }
    const std::string program = command_program(id.first_boot_command);
    expect_gzip(request.rootfs);

    ReadArchive in(archive_read_new());
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
    if (archive_read_open_filename(in.get(), request.rootfs.c_str(), read_block) != ARCHIVE_OK) {
        throw ImageError(request.rootfs + " is not a tar archive: " + archive_failure(in.get()));
    }

    // Created only after the icon, the command and the start of the rootfs have passed their
    // checks. The partial file, sink and writer are destroyed in reverse order, so the writer goes
    // first while the sink and descriptor it relies on still exist.
    PartialFile partial(request.output_dir);
    const std::string base = request.output_dir + "/" + id.name + "-" + id.version;
    GzipSink sink(partial.fd());
    ImageWriter writer(sink, "the image in " + request.output_dir);
    TreeIndex index;
    std::vector<char> zeros;   // only ever zeros, grown as holes need
    archive_entry* e = nullptr;
    bool any = false;
    for (;;) {
        const int status = archive_read_next_header(in.get(), &e);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status < ARCHIVE_WARN) {
            const std::string why = archive_failure(in.get());
            // A failure at the very first header means the input is no tar at all; after at least
            // one good member it means damage further on.
            throw ImageError(request.rootfs + (any ? ": truncated or damaged: " : " is not a tar archive: ") + why);
        }
        const char* name = archive_entry_pathname(e);
        if (!any && name) {
            writer.name_like(name);
        }
        any = true;
        // The normalized path serves the checks and the index; the entry itself keeps the name it
        // came with.
        const std::optional<std::string> path = tree_path(name ? name : "");
        if (!path) {
            throw ImageError(request.rootfs + ": member \"" + (name ? name : "") + "\" is absolute or reaches outside the tree");
        }
        TreeNode node;
        if (const char* link = archive_entry_hardlink(e)) {
            const std::optional<std::string> target = tree_path(link);
            if (!target) {
                throw ImageError(request.rootfs + ": hard link \"" + *path + "\" to \"" + link + "\" reaches outside the tree");
            }
            // With its target left out, such a link would point to nothing in the image.
            if (*target == resolver_path) {
                throw ImageError(request.rootfs + ": " + *path + " is a hard link to " + resolver_path + ", which the image leaves out");
            }
            node.target = *target;
        } else {
            node.type = archive_entry_filetype(e);
            if (node.type == AE_IFLNK && archive_entry_symlink(e)) {
                node.target = archive_entry_symlink(e);
            }
        }
        if (*path == resolver_path) {
            archive_read_data_skip(in.get());
            continue;
        }
        if (is_added_file(*path)) {
            throw ImageError(request.rootfs + " already holds " + *path + ", which the image adds");
        }
        node.mode = archive_entry_perm(e);
        node.uid = archive_entry_uid(e);
        node.gid = archive_entry_gid(e);
        node.size = archive_entry_size(e);
        clamp_times(e, request.source_date);
        unique_xattrs(e);
        // Holes are written out as zeros, so the writer gets plain data.
        archive_entry_sparse_clear(e);
        writer.header(e);
        // The second case is a hard link that carries the file's contents along, as pax archives
        // may; those bytes have to be copied as well.
        if (node.type == AE_IFREG || (node.type == 0 && node.size > 0)) {
            // A hole, or the end of a file that a sparse map leaves out.
            auto write_zeros = [&](la_int64_t count) {
                // The buffer never exceeds read_block, so a hole of 3 MiB and 5 bytes goes out as
                // three writes of 1 MiB and one of 5 bytes.
                zeros.resize(static_cast<size_t>(std::min<la_int64_t>(count, read_block)));
                for (la_int64_t left = count; left > 0;) {
                    const size_t n = static_cast<size_t>(std::min<la_int64_t>(left, zeros.size()));
                    writer.data(zeros.data(), n, name);
                    left -= static_cast<la_int64_t>(n);
                }
            };
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            la_int64_t written = 0;
            int got;
            while ((got = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
                // For a 10-byte file whose only block is 4 bytes at offset 4, this writes 4 zeros,
                // the block brings written to 8, and the step after the loop adds the last 2.
                if (offset > written) {
                    write_zeros(offset - written);
                    written = offset;
                }
                node.start.feed(block, size);
                writer.data(block, size, name);
                written += static_cast<la_int64_t>(size);
            }
            if (got != ARCHIVE_EOF) {
                throw ImageError(request.rootfs + ": truncated or damaged at " + *path + ": " + archive_failure(in.get()));
            }
            if (written < node.size) {
                write_zeros(node.size - written);
            }
        }
        // Kept: what following links and the checks below need.
        const bool wanted = node.type != AE_IFREG || (node.mode & 0111) != 0
            || elf_cpu(node.start) != Cpu::not_elf;
        if (wanted) {
            index.add(*path, std::move(node));
        }
    }
    if (!any) {
        throw ImageError(request.rootfs + " is an empty archive");
    }

    std::string sh_path;
    // Looked up only now because /bin/sh may be a link to a member that comes later in the
    // archive. sh_path receives where the lookup ended, for the message below.
    const TreeNode* sh = index.resolve("/bin/sh", &sh_path);
    if (!sh) {
        throw ImageError(request.rootfs + " has no /bin/sh");
    }
    const Cpu cpu = sh->type == AE_IFREG ? elf_cpu(sh->start) : Cpu::not_elf;
    if (cpu != Cpu::x64 && cpu != Cpu::arm64) {
        throw ImageError(request.rootfs + ": /bin/sh (" + sh_path + ") is "
            + (cpu == Cpu::not_elf ? "no ELF program" : "built for " + cpu_name(cpu))
            + "; the image is for x64 or arm64");
    }
    const TreeNode* tool = index.resolve(program);
    // Any one of the three execute bits is enough. A command that leads to a folder is refused
    // even though folders usually carry those bits.
    if (!tool || tool->type != AE_IFREG || (tool->mode & 0111) == 0) {
        throw ImageError(request.rootfs + " has no executable file " + program
            + ", the first-boot command");
    }
    for (const std::string& folder : added_folders()) {
        const TreeNode* node = index.find(folder);
        if (node && node->type != AE_IFDIR) {
            throw ImageError(request.rootfs + ": " + folder + " is not a folder, and the image adds files in it");
        }
        // Folders the tree already has keep their own mode, owner and times; only missing ones are
        // written.
        if (!node) {
            writer.add(folder, AE_IFDIR, 0755, "", request.source_date);
        }
    }
    writer.add(conf_path, AE_IFREG, 0644, distribution_conf(id), request.source_date);
    writer.add(first_boot_path, AE_IFREG, 0755, first_boot_script(id), request.source_date);
    writer.add(icon_path, AE_IFREG, 0644, icon, request.source_date);
    writer.add(profile_path, AE_IFREG, 0640, terminal_profile(id), request.source_date);
    // Ends the tar, which still sends bytes to the sink, so it must come before sink.finish;
    // commit in turn needs the complete gzip stream in the file.
    writer.close();

    // The CPU is known only once the whole tree has been read, which is why the image is written
    // under a temporary name first.
    const std::string image = base + "-" + cpu_name(cpu) + ".wsl";
    std::string error;
    if (!sink.finish(&error)) {
        throw ImageError("cannot write the image in " + request.output_dir + ": " + error);
    }
    partial.commit(image);
    return image;
}

}  // namespace wslimage
