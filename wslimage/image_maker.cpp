// SPDX-License-Identifier: MIT
#include "image_maker.h"

#include "archive_handles.h"
#include "gzip_sink.h"
#include "member_name.h"
#include "tree_index.h"
#include "tree_reader.h"

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace wslimage {

namespace {

// That is 1048576 bytes; an icon of exactly this size still passes, since file_bytes refuses only
// what is larger.
constexpr int64_t icon_limit = 1 << 20;

// Reads errno as it stands, so it must be called before anything else that may set it.
std::string system_reason() { return std::strerror(errno); }

// The partial image's path for the signal handler, which removes it; empty
// while there is none.  Written only with the signals blocked.
char partial_path[4096 + 32];

// Runs inside a signal, so it keeps to calls POSIX allows there. With the default action restored,
// the raised signal stays pending until the handler returns, then ends the process, and the parent
// sees death by that signal rather than a normal exit.
extern "C" void remove_partial(int signal_number)
{
    if (partial_path[0] != '\0') {
        unlink(partial_path);
    }
    ::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// The signals that end the maker, blocked while the partial file is made
// or renamed; each that is not ignored removes it first.
class StopSignals {
public:
    // Blocks the four signals for the object's lifetime and saves the former mask. A signal
    // arriving meanwhile is held back and delivered when the destructor restores that mask, by
    // which time partial_path and the file on disk agree again.
    StopSignals()
    {
        sigemptyset(&set_);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
            sigaddset(&set_, s);
        }
        sigprocmask(SIG_BLOCK, &set_, &old_);
    }
    ~StopSignals() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    static void install()
    {
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
            struct sigaction old {};
            sigaction(s, nullptr, &old);
            // A signal the caller chose to ignore stays ignored, as SIGHUP does under nohup;
            // giving it a handler would let it end the maker after all.
            if (old.sa_handler != SIG_IGN) {
                struct sigaction action {};
                action.sa_handler = remove_partial;
                sigemptyset(&action.sa_mask);
                sigaction(s, &action, nullptr);
            }
        }
    }

private:
    sigset_t set_;
    sigset_t old_;
};

// The image while it is written: a hidden file in the output folder,
// removed unless it is given its name, also when a signal ends the maker.
class PartialFile {
public:
    explicit PartialFile(const std::string& dir)
    {
        // The file lies in the output folder itself so that the later rename stays on one file
        // system, which rename requires.
        path_ = dir + "/.wsl-image.XXXXXX";
        // The path and its terminating NUL must fit the handler's 4128-byte buffer. The suffix
        // takes 18 bytes, so a folder name of up to 4109 bytes is accepted.
        if (path_.size() >= sizeof partial_path) {
            throw ImageError("cannot write in " + dir + ": " + std::strerror(ENAMETOOLONG));
        }
        // The handlers go in before the file exists, and the signals are then blocked until its
        // name is in partial_path; otherwise a signal just after mkstemp would leave a file nobody
        // removes.
        StopSignals::install();
        StopSignals blocked;
        // mkstemp replaces the X's in path_ itself, so path_ then holds the real name. On failure
        // the constructor throws, the destructor does not run, and there is no file to remove.
        fd_ = mkstemp(path_.data());
        if (fd_ < 0) {
            throw ImageError("cannot write in " + dir + ": " + system_reason());
        }
        std::memcpy(partial_path, path_.c_str(), path_.size() + 1);
        // mkstemp creates the file with mode 0600; the finished image should be readable by others
        // too.
        fchmod(fd_, 0644);
    }
    ~PartialFile()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
        // path_ is empty only after a successful commit. In every other case, a commit that threw
        // included, the file is still under its temporary name and is removed here.
        if (!path_.empty()) {
            StopSignals blocked;
            unlink(path_.c_str());
            partial_path[0] = '\0';
        }
    }
    int fd() const { return fd_; }
    // Writes the file out to the disk and renames it to NAME.
    void commit(const std::string& name)
    {
        const bool synced = fsync(fd_) == 0;
        // Saved at once because the close below may overwrite errno; the message then gives the
        // reason of whichever call failed first.
        int error = errno;
        const bool closed = close(fd_) == 0;
        // Cleared before any throw, so that the destructor does not close the same descriptor
        // number a second time.
        fd_ = -1;
        if (!synced || !closed) {
            throw ImageError("cannot write " + name + ": " + std::strerror(synced ? errno : error));
        }
        // The rename and the clearing of both paths are one step as far as the signal handler can
        // tell. An existing file called NAME is replaced by the rename.
        StopSignals blocked;
        if (rename(path_.c_str(), name.c_str()) != 0) {
            throw ImageError("cannot write " + name + ": " + system_reason());
        }
        path_.clear();
        partial_path[0] = '\0';
    }

private:
    std::string path_;
    int fd_ = -1;
};

// The whole of a small file.
std::string file_bytes(const std::string& path, int64_t limit, const std::string& what)
{
    struct stat st;
    // stat follows symbolic links, so a link to a regular file is accepted, while a folder or a
    // device is refused before it is opened.
    if (stat(path.c_str(), &st) != 0) {
        throw ImageError("cannot read the " + what + " " + path + ": " + system_reason());
    }
    if (!S_ISREG(st.st_mode)) {
        throw ImageError("the " + what + " " + path + " is not a file");
    }
    if (st.st_size > limit) {
        throw ImageError("the " + what + " " + path + " holds " + std::to_string(st.st_size)
            + " bytes, more than " + std::to_string(limit));
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        throw ImageError("cannot read the " + what + " " + path);
    }
    return bytes;
}

// A time later than DATE, a fraction of a second included, comes down to it.
void clamp_times(archive_entry* e, int64_t date)
{
    // With a date of 100, a time of 100 s and 5 ns is later and becomes 100 s exactly, while 99 s
    // and 999 ns is kept.
    const auto later = [date](time_t seconds, long nanoseconds) {
        return seconds > date || (seconds == date && nanoseconds > 0);
    };
    if (later(archive_entry_mtime(e), archive_entry_mtime_nsec(e))) {
        archive_entry_set_mtime(e, date, 0);
    }
    // The access, change and birth times are optional in an entry; testing that they are set first
    // avoids giving the image times its source did not have.
    if (archive_entry_atime_is_set(e) && later(archive_entry_atime(e), archive_entry_atime_nsec(e))) {
        archive_entry_set_atime(e, date, 0);
    }
    if (archive_entry_ctime_is_set(e) && later(archive_entry_ctime(e), archive_entry_ctime_nsec(e))) {
        archive_entry_set_ctime(e, date, 0);
    }
    if (archive_entry_birthtime_is_set(e) && later(archive_entry_birthtime(e), archive_entry_birthtime_nsec(e))) {
        archive_entry_set_birthtime(e, date, 0);
    }
}

// A pax archive may give each extended attribute twice, under its
// LIBARCHIVE and SCHILY names; the image has it once (the writer gives both).
void unique_xattrs(archive_entry* e)
{
    // Holds copies of names and values, because clearing the entry's list below frees the memory
    // that the iteration pointed into.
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
                // The later value wins but keeps the first one's place: a=1, b=2, a=3 becomes a=3,
                // b=2.
                kept_value = std::move(bytes);
                seen = twice = true;
                break;
            }
        }
        if (!seen) {
            kept.emplace_back(name, std::move(bytes));
        }
    }
    // The entry's list is rebuilt only when a name did repeat; otherwise it is left as it was
    // read.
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
        // The archive keeps a pointer to this writer and hands it back to pass, so the object must
        // stay at one address; that is why copying is deleted.
        if (archive_write_set_format_pax_restricted(a) != ARCHIVE_OK
            || archive_write_open(a, this, nullptr, &ImageWriter::pass, nullptr) != ARCHIVE_OK) {
            throw ImageError("cannot write " + image_ + ": " + archive_failure(a));
        }
    }
    void header(archive_entry* e)
    {
        // libarchive's status codes fall as they get worse, so a warning passes here and
        // ARCHIVE_FAILED or ARCHIVE_FATAL throws.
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
        // PATH must begin with a slash. "/etc/x" becomes "./etc/x" when the names are dotted, and
        // "etc/x" otherwise.
        const std::string member = (dotted_ ? "." : "") + path.substr(dotted_ ? 0 : 1);
        archive_entry_set_pathname(e.get(), member.c_str());
        archive_entry_set_filetype(e.get(), type);
        archive_entry_set_perm(e.get(), mode);
        archive_entry_set_uid(e.get(), 0);
        archive_entry_set_gid(e.get(), 0);
        archive_entry_set_uname(e.get(), "root");
        archive_entry_set_gname(e.get(), "root");
        archive_entry_set_mtime(e.get(), date, 0);
        // A tar header carries the size ahead of the data, so it has to be set before header is
        // called. For a folder the bytes are empty and the size is 0.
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
        // Set before the call, so that if closing fails and throws, the destructor does not try to
        // close the stream again.
        closed_ = true;
        if (archive_write_close(out_.get()) != ARCHIVE_OK) {
            fail(nullptr);
        }
    }
    // A stream given up on writes no end of archive: what closing it would
    // write is dropped (archive_write_fail would leak its buffer).
    ~ImageWriter()
    {
        if (!closed_) {
            discard_ = true;
            archive_write_close(out_.get());
        }
    }
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

private:
    static la_ssize_t pass(archive*, void* self, const void* bytes, size_t size)
    {
        auto* writer = static_cast<ImageWriter*>(self);
        // Once discard_ is set, libarchive is told that its bytes were written though the sink
        // gets none; -1 is how it learns that the sink failed.
        return writer->discard_ || writer->sink_.write(bytes, size) ? static_cast<la_ssize_t>(size) : -1;
    }
    [[noreturn]] void fail(const char* member)
    {
        std::string error;
        // An error of the sink reaches libarchive only as -1, so the sink is asked first for its
        // own reason. An empty write adds no data and serves just to learn whether the sink has
        // failed; if it has not, libarchive's message is used.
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
    bool discard_ = false;
    bool dotted_ = false;
};

// The folders of the added files, parents first.
const std::vector<std::string>& added_folders()
{
    static const std::vector<std::string> folders = {"/etc", "/usr", "/usr/lib", wsl_folder};
    return folders;
}

}  // namespace

// Copies the source tree member by member while a TreeIndex records it, then makes the checks that
// need the whole tree, adds the image's own files and renames the result. A refusal throws
// ImageError at any stage, and unwinding removes the partial file, so the final name appears only
// after every check has passed.
std::string make_image(const MakeRequest& request)
{
    const Identity& id = request.identity;
    const std::string icon = file_bytes(request.icon, icon_limit, "icon");
    // The length is given because the signature starts with a zero byte: built without it, the
    // string would be empty and match every file.
    if (icon.size() < 4 || icon.compare(0, 4, std::string("\0\0\1\0", 4)) != 0) {
        throw ImageError("the icon " + request.icon + " is not an .ico file");
    }
    const std::string program = command_program(id.first_boot_command);
    const std::string& rootfs = request.rootfs;

    // Declared before the archive that is opened on it, so that it is destroyed after that
    // archive.
    ArchiveSource source;
    ReadArchive in(archive_read_new());
    std::string unreadable;
    const Opened opened = open_tree(source, in.get(), rootfs, &unreadable);
    if (opened == Opened::unreadable) {
        throw ImageError("cannot read " + rootfs + ": " + unreadable);
    }
    // Tested ahead of not_tar, so a file that is neither gzip nor tar is reported for its
    // compression.
    if (source.compression() != ArchiveSource::Compression::gzip) {
        throw ImageError(rootfs + " is not gzip-compressed");
    }
    if (opened == Opened::not_tar) {
        throw ImageError(rootfs + " is not a tar archive: " + unreadable);
    }

    // Made only now, so the refusals above leave the output folder untouched. It is declared
    // before the sink and the writer, which are therefore destroyed while its descriptor is still
    // open.
    PartialFile partial(request.output_dir);
    const std::string base = request.output_dir + "/" + id.name + "-" + id.version;
    GzipSink sink(partial.fd());
    ImageWriter writer(sink, "the image in " + request.output_dir);
    TreeIndex index;
    // Zeros for the holes of sparse files, which the writer skips: a large
    // block from calloc, whose pages stay untouched, so that a hole of the
    // 16 TiB that a file may have takes few calls.
    constexpr size_t zeros_size = size_t{64} << 20;
    // Stays null until the first hole, so a tree without sparse files allocates nothing. A 16 TiB
    // hole takes 262144 writes of this block.
    std::unique_ptr<char, decltype(&std::free)> zeros(nullptr, &std::free);
    archive_entry* e = nullptr;
    int64_t members = 0;
    for (;; ++members) {
        std::string why;
        const int status = next_member(source, in.get(), &e, &why);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK) {
            // Failing on the very first member means the data never looked like tar; after at
            // least one good member it is taken as damage.
            throw ImageError(rootfs + (members > 0 ? ": truncated or damaged: " : " is not a tar archive: ") + why);
        }
        const char* name = archive_entry_pathname(e);
        // The member was read, yet a reason came back: its headers can be understood in two ways,
        // and the image must not depend on which one a reader picks.
        if (!why.empty()) {
            throw ImageError(rootfs + ": member \"" + (name ? name : "") + "\" reads two ways: " + why);
        }
        // The first member decides the style for the added files, even if that member is itself
        // left out below.
        if (members == 0 && name) {
            writer.name_like(name);
        }
        const std::optional<std::string> path = tree_path(name ? name : "");
        // The length is measured on the name as stored in the archive, not on the normalized path.
        if (!path || (name && std::strlen(name) > path_limit)) {
            throw ImageError(rootfs + ": member \"" + (name ? name : "") + "\""
                + (path ? " is longer than 4096 bytes" : " is absolute or reaches outside the tree"));
        }
        if (index.full()) {
            throw ImageError(rootfs + " holds more members or longer names than the maker keeps ("
                + std::to_string(TreeIndex::entry_limit) + " members, 256 MiB of names)");
        }
        // What extraction leaves out of the image is left out here too.
        const bool resolver = *path == resolver_path || path->rfind(std::string(resolver_path) + "/", 0) == 0;
        const char* link = archive_entry_hardlink(e);
        if (link) {
            const std::optional<std::string> target = tree_path(link);
            if (!target) {
                throw ImageError(rootfs + ": hard link \"" + *path + "\" to \"" + link + "\" reaches outside the tree");
            }
            // The target would be missing from the image and the link could not be unpacked. The
            // opposite case is fine: a left-out path that is a hard link to some other file is
            // simply dropped.
            if (*target == resolver_path) {
                throw ImageError(rootfs + ": " + *path + " is a hard link to " + resolver_path + ", which the image leaves out");
            }
            why = resolver ? "" : index.add_hard_link(*path, *target);
        } else if (!resolver) {
            why = index.add(*path, node_of(e, members));
        }
        if (!why.empty()) {
            throw ImageError(rootfs + ": " + *path + " cannot be unpacked: " + why);
        }
        // The member enters neither the index nor the image, but it still counts in members, since
        // continue runs the loop's increment.
        if (resolver) {
            archive_read_data_skip(in.get());
            continue;
        }
        // Both changes must precede writer.header, which writes the entry's metadata out.
        clamp_times(e, request.source_date);
        unique_xattrs(e);
        writer.header(e);
        if (link || archive_entry_filetype(e) != AE_IFREG) {
            continue;
        }
        // The node that index.add has just recorded for this member; hard links and other types
        // have left the loop body already.
        TreeNode& node = *index.last();
        if (node.size > file_size_limit) {
            throw ImageError(rootfs + ": " + *path + " " + file_size_refusal);
        }
        // The holes of a sparse file stay holes: the writer keeps the map
        // and skips what it calls a hole, and is handed zeros for them.
        int64_t written = 0;
        // Fills with zeros from written up to END, and does nothing if written is already there.
        // For a file of 100 bytes with 20 at offset 10 and 5 at offset 60, the calls supply 10, 30
        // and finally 35 zeros.
        const auto hole = [&](int64_t end) {
            if (written < end && !zeros) {
                zeros.reset(static_cast<char*>(std::calloc(1, zeros_size)));
                if (!zeros) {
                    throw ImageError(rootfs + ": " + *path + ": " + std::strerror(ENOMEM));
                }
            }
            while (written < end) {
                const size_t n = static_cast<size_t>(std::min<int64_t>(end - written, zeros_size));
                writer.data(zeros.get(), n, name);
                written += static_cast<int64_t>(n);
            }
        };
        why = read_data(in.get(), e, node, [&](const void* data, size_t size, int64_t offset) {
            hole(offset);
            writer.data(data, size, name);
            written += static_cast<int64_t>(size);
        });
        if (!why.empty()) {
            throw ImageError(rootfs + ": truncated or damaged at " + *path + ": " + why);
        }
        // Covers a hole at the end of the file, after which no data block follows, and brings the
        // total up to the size given in the header.
        hole(node.size);
    }
    // The loop stops at the end of the archive, which need not be the end of the source; a fault
    // reported for the rest still refuses the image.
    const std::string damaged = source.drain(in.get());
    if (!damaged.empty()) {
        throw ImageError(rootfs + ": truncated or damaged: " + damaged);
    }
    if (members == 0) {
        throw ImageError(rootfs + " is an empty archive");
    }

    std::string sh_path;
    const TreeNode* sh = index.resolve("/bin/sh", &sh_path);
    if (!sh) {
        throw ImageError(rootfs + " has no /bin/sh");
    }
    // Anything but a regular file counts as not ELF, and so does a shell that is a script. The
    // result also goes into the image's file name.
    const Cpu cpu = sh->type == AE_IFREG ? elf_cpu(sh->start) : Cpu::not_elf;
    if (cpu != Cpu::x64 && cpu != Cpu::arm64) {
        throw ImageError(rootfs + ": /bin/sh (" + sh_path + ") is "
            + (cpu == Cpu::not_elf ? "no ELF program" : "built for " + cpu_name(cpu))
            + "; the image is for x64 or arm64");
    }
    const TreeNode* tool = index.resolve(program);
    // One execute bit of the three is enough: 0700 passes, 0644 does not.
    if (!tool || tool->type != AE_IFREG || (tool->mode & 0111) == 0) {
        throw ImageError(rootfs + " has no executable file " + program + ", the first-boot command");
    }
    for (const std::string& folder : added_folders()) {
        const TreeNode* node = index.find(folder);
        const std::string why = index.blocked(folder);
        if (!why.empty() || (node && node->type != AE_IFDIR)) {
            throw ImageError(rootfs + ": " + (why.empty() ? folder + " is not a folder" : why)
                + ", and the image adds files in " + folder);
        }
        // An implied folder is known only through members below it, such as /etc from "etc/passwd"
        // alone, so it gets a header here. A folder with a member of its own keeps the owner and
        // mode it came with.
        if (!node || node->implied) {
            writer.add(folder, AE_IFDIR, 0755, "", request.source_date);
        }
    }
    // Whether as a member, or as a folder that a member under it made.
    for (const char* file : {conf_path, first_boot_path, icon_path, profile_path}) {
        // All four paths are checked before the first is written; a path already present would
        // otherwise be in the image twice.
        if (index.find(file)) {
            throw ImageError(rootfs + " already holds " + file + ", which the image adds");
        }
    }
    writer.add(conf_path, AE_IFREG, 0644, distribution_conf(id), request.source_date);
    writer.add(first_boot_path, AE_IFREG, 0755, first_boot_script(id), request.source_date);
    writer.add(icon_path, AE_IFREG, 0644, icon, request.source_date);
    writer.add(profile_path, AE_IFREG, 0640, terminal_profile(id), request.source_date);
    // The order from here on matters: the end of the tar stream goes into the sink, the sink
    // finishes the gzip stream, and only then may commit sync, close and rename the file.
    writer.close();

    const std::string image = base + "-" + cpu_name(cpu) + ".wsl";
    std::string error;
    if (!sink.finish(&error)) {
        throw ImageError("cannot write the image in " + request.output_dir + ": " + error);
    }
    partial.commit(image);
    return image;
}

}  // namespace wslimage
