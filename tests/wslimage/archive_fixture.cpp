// SPDX-License-Identifier: MIT
#include "archive_fixture.h"

#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
#include <cstdlib>
#include <zlib.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>

namespace fixture {

// Leaves out mtime_nsec, sparse and sparse_size, so members that differ only in those compare
// equal. A test that cares about sub-second times or the hole map must check these fields itself.
bool operator==(const Member& a, const Member& b)
{
    return a.name == b.name && a.type == b.type && a.perm == b.perm && a.uid == b.uid && a.gid == b.gid
        && a.uname == b.uname && a.gname == b.gname && a.mtime == b.mtime && a.data == b.data
        && a.symlink == b.symlink && a.hardlink == b.hardlink && a.dev_major == b.dev_major
        && a.dev_minor == b.dev_minor && a.xattrs == b.xattrs && a.acl == b.acl;
}

// Gives data and attribute values by size only, so two unequal members of the same lengths can
// print the same text.
std::string describe(const Member& m)
{
    std::ostringstream out;
    // std::oct stays in force on the stream, so std::dec must come before the ids or they would
    // print in octal too.
    out << m.name << " type " << std::oct << m.type << " perm " << m.perm << std::dec << " " << m.uid << ":"
        << m.gid << " " << m.uname << ":" << m.gname << " mtime " << m.mtime << " size " << m.data.size()
        << " symlink [" << m.symlink << "] hardlink [" << m.hardlink << "] dev " << m.dev_major << ","
        << m.dev_minor << " xattrs";
    for (const auto& [name, value] : m.xattrs) {
        out << " " << name << "(" << value.size() << ")";
    }
    out << " acl [" << m.acl << "]";
    return out.str();
}

// The ASSERT macros need a void function and return from this one only; a caller carries on after
// a failure unless it checks HasFatalFailure().
void write_archive(const std::string& path, const std::vector<Member>& members, bool gzip)
{
    archive* a = archive_write_new();
    archive_write_set_format_pax(a);
    if (gzip) {
        archive_write_add_filter_gzip(a);
    }
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK) << archive_error_string(a);
    for (const Member& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_perm(e, m.perm);
        archive_entry_set_uid(e, m.uid);
        archive_entry_set_gid(e, m.gid);
        if (!m.uname.empty()) {
            archive_entry_set_uname(e, m.uname.c_str());
        }
        if (!m.gname.empty()) {
            archive_entry_set_gname(e, m.gname.c_str());
        }
        archive_entry_set_mtime(e, m.mtime, m.mtime_nsec);
        // A hard link takes precedence over m.type: it is stored as a regular entry of size 0, and
        // its symlink, device numbers and sparse map are ignored.
        if (!m.hardlink.empty()) {
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_hardlink(e, m.hardlink.c_str());
            archive_entry_set_size(e, 0);
        } else {
            archive_entry_set_filetype(e, m.type);
            // For a sparse member the declared size is the logical one, holes included, while
            // m.data holds just the bytes of the mapped regions, packed together.
            archive_entry_set_size(e, static_cast<la_int64_t>(m.sparse_size ? m.sparse_size : static_cast<int64_t>(m.data.size())));
            for (const auto& [offset, length] : m.sparse) {
                archive_entry_sparse_add_entry(e, offset, length);
            }
            if (m.type == AE_IFLNK) {
                archive_entry_set_symlink(e, m.symlink.c_str());
            }
            if (m.type == AE_IFCHR || m.type == AE_IFBLK) {
                archive_entry_set_rdevmajor(e, m.dev_major);
                archive_entry_set_rdevminor(e, m.dev_minor);
            }
        }
        for (const auto& [name, value] : m.xattrs) {
            archive_entry_xattr_add_entry(e, name.c_str(), value.data(), value.size());
        }
        if (!m.acl.empty()) {
            ASSERT_EQ(archive_entry_acl_from_text(e, m.acl.c_str(), ARCHIVE_ENTRY_ACL_TYPE_ACCESS), ARCHIVE_OK) << m.acl;
        }
        // ARCHIVE_WARN is negative but above the failure codes, so a header written with a warning
        // still passes. The entry must be complete by now, as its header goes out before its data.
        ASSERT_GE(archive_write_header(a, e), ARCHIVE_WARN) << archive_error_string(a);
        if (m.sparse_size) {
            // The writer skips what its map calls a hole, never reading the bytes.
            int64_t at = 0;
            // Position in the packed m.data, while at is the position in the logical file. With
            // sparse_size 100 and regions {10,5} and {50,5}, the writes are a hole of 10, data
            // bytes 0-4, a hole of 35, data bytes 5-9 and a tail of 45. Regions must be in
            // ascending order without overlap, and m.data must hold the sum of their lengths.
            size_t used = 0;
            const char zero = 0;
            for (const auto& [offset, length] : m.sparse) {
                // One call may take fewer bytes than asked, so the loop goes on until the hole is
                // used up.
                for (int64_t left = offset - at; left > 0;) {
                    const la_ssize_t n = archive_write_data(a, &zero, static_cast<size_t>(left));
                    ASSERT_GT(n, 0);
                    left -= n;
                }
                ASSERT_EQ(archive_write_data(a, m.data.data() + used, static_cast<size_t>(length)), length);
                used += static_cast<size_t>(length);
                at = offset + length;
            }
            for (int64_t left = m.sparse_size - at; left > 0;) {
                const la_ssize_t n = archive_write_data(a, &zero, static_cast<size_t>(left));
                ASSERT_GT(n, 0);
                left -= n;
            }
        } else if (!m.data.empty() && m.hardlink.empty()) {
            ASSERT_EQ(archive_write_data(a, m.data.data(), m.data.size()), static_cast<la_ssize_t>(m.data.size()));
        }
        archive_entry_free(e);
    }
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
}

// Uses EXPECT because ASSERT cannot return from a function with a result; after a failure the
// members read so far are still returned. Any header status but ARCHIVE_OK ends the loop, so even
// a warning is reported by the end-of-archive check.
std::vector<Member> read_archive(const std::string& path)
{
    std::vector<Member> members;
    archive* a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_tar(a);
    EXPECT_EQ(archive_read_open_filename(a, path.c_str(), 1 << 16), ARCHIVE_OK) << archive_error_string(a);
    archive_entry* e = nullptr;
    int status;
    while ((status = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
        Member m;
        m.name = archive_entry_pathname(e);
        m.perm = archive_entry_perm(e);
        m.uid = archive_entry_uid(e);
        m.gid = archive_entry_gid(e);
        m.uname = archive_entry_uname(e) ? archive_entry_uname(e) : "";
        m.gname = archive_entry_gname(e) ? archive_entry_gname(e) : "";
        m.mtime = archive_entry_mtime(e);
        m.mtime_nsec = archive_entry_mtime_nsec(e);
        if (archive_entry_hardlink(e)) {
            m.hardlink = archive_entry_hardlink(e);
        } else {
            // Skipped for hard links, whose m.type stays as Member initialises it.
            m.type = archive_entry_filetype(e);
        }
        if (archive_entry_symlink(e)) {
            m.symlink = archive_entry_symlink(e);
        }
        if (m.type == AE_IFCHR || m.type == AE_IFBLK) {
            m.dev_major = archive_entry_rdevmajor(e);
            m.dev_minor = archive_entry_rdevminor(e);
        }
        const char* name = nullptr;
        const void* value = nullptr;
        size_t size = 0;
        archive_entry_xattr_reset(e);
        while (archive_entry_xattr_next(e, &name, &value, &size) == ARCHIVE_OK) {
            // libarchive gives an attribute of both pax spellings twice.
            std::string bytes(static_cast<const char*>(value), size);
            bool seen = false;
            for (const auto& [kept, kept_value] : m.xattrs) {
                if (kept == name) {
                    EXPECT_EQ(kept_value, bytes) << m.name << ": " << name << " given twice, differently";
                    seen = true;
                }
            }
            if (!seen) {
                m.xattrs.emplace_back(name, bytes);
            }
        }
        char* acl = nullptr;
        // The text is fetched only when the entry has an access ACL. libarchive allocates it with
        // malloc, hence std::free.
        if (archive_entry_acl_types(e) & ARCHIVE_ENTRY_ACL_TYPE_ACCESS
            && (acl = archive_entry_acl_to_text(e, nullptr, ARCHIVE_ENTRY_ACL_TYPE_ACCESS | ARCHIVE_ENTRY_ACL_STYLE_EXTRA_ID))) {
            m.acl = acl;
            std::free(acl);
        }
        const int64_t file_size = archive_entry_size(e);
        // Above 64 MiB the holes are not filled in memory: m.data gets the blocks packed and
        // m.sparse one region per non-empty block, which may divide the file more finely than the
        // map it was written with.
        const bool large = file_size > (int64_t{64} << 20);
        if (large) {
            m.sparse_size = file_size;
        }
        const void* block = nullptr;
        size_t length = 0;
        la_int64_t offset = 0;
        int got;
        while ((got = archive_read_data_block(a, &block, &length, &offset)) == ARCHIVE_OK) {
            if (large) {
                if (length > 0) {
                    m.sparse.emplace_back(offset, static_cast<int64_t>(length));
                }
            } else {
                // Fills a hole before this block with zeros: after 5 bytes at offset 0, a block at
                // offset 20 first gets 15 zeros in front.
                m.data.resize(static_cast<size_t>(offset));
            }
            m.data.append(static_cast<const char*>(block), length);
        }
        // No block need cover a hole at the end of the file, so the data is extended to the
        // declared size.
        if (!large && archive_entry_size_is_set(e) && m.hardlink.empty() && m.type == AE_IFREG) {
            m.data.resize(static_cast<size_t>(file_size));
        }
        EXPECT_EQ(got, ARCHIVE_EOF) << m.name << ": " << archive_error_string(a);
        members.push_back(std::move(m));
    }
    EXPECT_EQ(status, ARCHIVE_EOF) << path << ": " << archive_error_string(a);
    archive_read_free(a);
    return members;
}

// A file that cannot be opened gives an empty string, just like an empty file.
std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string elf_header(int elf_class, int byte_order, unsigned machine)
{
    std::string bytes(64, '\0');
    // The literal is split because E is a hex digit and would otherwise be read as part of the \x
    // escape.
    bytes.replace(0, 4, "\x7f" "ELF");
    bytes[4] = static_cast<char>(elf_class);
    bytes[5] = static_cast<char>(byte_order);
    bytes[6] = 1;
    // Any byte_order other than 1 is laid out big-endian. Machine 0xB7 becomes B7 00 in
    // little-endian order and 00 B7 in big-endian.
    const bool little = byte_order == 1;
    bytes[16] = little ? 2 : 0;   // e_type ET_EXEC
    bytes[17] = little ? 0 : 2;
    bytes[18] = static_cast<char>(little ? machine & 0xff : machine >> 8);
    bytes[19] = static_cast<char>(little ? machine >> 8 : machine & 0xff);
    return bytes;
}

}  // namespace fixture

namespace fixture {

// Each replace must put in as many bytes as it takes out, or the later fields shift. Names are cut
// at 100 bytes, and size must fit 11 octal digits, that is, stay below 8 GiB; 1000 becomes
// 00000001750.
std::string tar_header(const std::string& name, char type, size_t size)
{
    std::string h(512, '\0');
    h.replace(0, std::min<size_t>(name.size(), 100), name.substr(0, 100));
    h.replace(100, 7, "0000644");
    h.replace(108, 7, "0000000");
    h.replace(116, 7, "0000000");
    char field[16];
    std::snprintf(field, sizeof field, "%011zo", size);
    h.replace(124, 11, field);
    h.replace(136, 11, "14000000000");
    h[156] = type;
    // The explicit length keeps the NUL that belongs to the magic.
    h.replace(257, 6, std::string("ustar\0", 6));
    h.replace(263, 2, "00");
    // The checksum is defined over the header with its own field as spaces, so this comes after
    // the other fields and before the sum.
    h.replace(148, 8, "        ");
    unsigned sum = 0;
    for (unsigned char c : h) {
        sum += c;
    }
    std::snprintf(field, sizeof field, "%06o", sum);
    // Six octal digits are enough, as 512 * 255 is 377000 in octal. The field's eighth byte keeps
    // its space.
    h.replace(148, 7, std::string(field, 6) + '\0');
    return h;
}

std::string tar_blocks(const std::string& data)
{
    // The outer remainder makes the padding 0 for whole blocks: 1000 bytes get 24 more, 512 or 0
    // bytes get none.
    return data + std::string((512 - data.size() % 512) % 512, '\0');
}

std::string pax_record(const std::string& key, const std::string& value)
{
    const std::string body = " " + key + "=" + value + "\n";
    size_t length = body.size() + 1;
    // The length counts its own digits, so it is raised until it agrees with itself. For path=abc
    // the body is 10 bytes: 11 fails, as 2 + 10 is 12, and 12 holds.
    while (std::to_string(length).size() + body.size() != length) {
        ++length;
    }
    return std::to_string(length) + body;
}

std::string gzip_bytes(const std::string& bytes)
{
    z_stream z{};
    // Adding 16 to the window bits selects a gzip wrapper instead of a zlib one.
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The buffer must hold the whole result, since a single deflate call has to reach
    // Z_STREAM_END; total_out then gives the real length.
    std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace fixture
