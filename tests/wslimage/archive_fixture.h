// SPDX-License-Identifier: MIT
// Archives made and read back by the image tests, through libarchive: a
// tree given entry by entry, and the entries of an image as they are.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace fixture {

struct Member {
    std::string name;
    mode_t type = 0;              // AE_IFREG, AE_IFDIR...; ignored for a hard link
    mode_t perm = 0644;
    int64_t uid = 0;
    int64_t gid = 0;
    std::string uname;
    std::string gname;
    int64_t mtime = 1600000000;
    long mtime_nsec = 0;
    std::string data;             // a regular file's contents
    std::string symlink;
    std::string hardlink;
    unsigned dev_major = 0;       // a device's numbers
    unsigned dev_minor = 0;
    std::vector<std::pair<std::string, std::string>> xattrs;
    std::string acl;              // the access ACL in libarchive's text form, "" for none
    // A sparse file's regions of data (offset, length); the rest of DATA,
    // zeros, is stored as holes.
    std::vector<std::pair<int64_t, int64_t>> sparse;
    // Where not 0, the size of a sparse file whose DATA holds only its
    // regions, one after the other (a file too large to hold whole).  Read
    // back, a file over 64 MiB comes this way, its regions as stored.
    int64_t sparse_size = 0;
};

bool operator==(const Member& a, const Member& b);
std::string describe(const Member& m);

// Writes MEMBERS to PATH as a pax tar, gzip-compressed unless GZIP is false.
void write_archive(const std::string& path, const std::vector<Member>& members, bool gzip = true);

// The members of the archive at PATH, contents included.
std::vector<Member> read_archive(const std::string& path);

// The bytes of the file at PATH, and a file of BYTES at PATH.
std::string file_bytes(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// The first 64 bytes of an ELF file: class (1, 2), byte order (1 little, 2 big), machine.
std::string elf_header(int elf_class, int byte_order, unsigned machine);

}  // namespace fixture

namespace fixture {

// One raw ustar header block: NAME, TYPE ('0', 'x', 'g', 'L'...) and SIZE,
// owned by 0:0 with mode 0644, its checksum set.
std::string tar_header(const std::string& name, char type, size_t size);

// DATA padded to whole 512-byte blocks, and a pax record "LEN KEY=VALUE\n".
std::string tar_blocks(const std::string& data);
std::string pax_record(const std::string& key, const std::string& value);

// BYTES compressed with gzip, as one member.
std::string gzip_bytes(const std::string& bytes);

}  // namespace fixture
