// SPDX-License-Identifier: MIT
// Owners of libarchive's objects, so that every early return frees them.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace wslimage {

struct ReadArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteArchiveFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using ReadArchive = std::unique_ptr<archive, ReadArchiveFree>;
using WriteArchive = std::unique_ptr<archive, WriteArchiveFree>;
using Entry = std::unique_ptr<archive_entry, EntryFree>;

// libarchive's account of the last failure of A, with the system's reason.
inline std::string archive_failure(archive* a)
{
    std::string text = archive_error_string(a) ? archive_error_string(a) : "failed";
    const int error = archive_errno(a);
    // EILSEQ and EINVAL are libarchive's codes for a bad format and a
    // damaged header, which its text says.
    if (error > 0 && error != EILSEQ && error != EINVAL && text.find(std::strerror(error)) == std::string::npos) {
        text += std::string(": ") + std::strerror(error);
    }
    return text;
}

}  // namespace wslimage
