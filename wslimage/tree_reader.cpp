// SPDX-License-Identifier: MIT
#include "tree_reader.h"

#include <algorithm>
#include <archive_entry.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace wslimage {

// Turns a tar stream into tree nodes and one pass over each file's data. A caller runs open_tree
// once, then for each member next_member, node_of and, for a regular file, read_data before the
// next header, since they share one libarchive handle that only moves forward. Besides
// libarchive's parsed entry, next_member takes the raw header bytes back from the source and
// parses them itself, to find entries that tar readers could understand in two ways. Failures
// travel as text, with an empty string for success.
Opened open_tree(ArchiveSource& source, archive* in, const std::string& path, std::string* why)
{
    *why = source.open(path);
    if (!why->empty()) {
        return Opened::unreadable;
    }
    // Tar is the only format enabled here, and it has to be registered before libarchive starts
    // reading the stream.
    archive_read_support_format_tar(in);
    if (source.attach(in) != ARCHIVE_OK) {
        *why = archive_failure(in);
        return Opened::not_tar;
    }
    return Opened::yes;
}

namespace {

// A tar header's size field: octal digits, or base-256 when its first bit is set.
int64_t header_size(const unsigned char* field)
{
    int64_t size = 0;
    // In base-256 the eleven bytes after the first hold the number, highest byte first: 0x80, nine
    // zero bytes, 0x02, 0x00 gives 512.
    if (field[0] & 0x80) {
        for (int i = 1; i < 12; ++i) {
            // Tested before the shift, so that the shift cannot overflow; -1 stands for a size
            // that does not fit.
            if (size > (INT64_MAX >> 8)) {
                return -1;
            }
            size = (size << 8) | field[i];
        }
        // Any other bit set in the first byte means a negative or far too large number.
        return (field[0] & 0x7f) == 0 ? size : -1;
    }
    int i = 0;
    while (i < 12 && field[i] == ' ') {
        ++i;
    }
    // Stops at the first byte that is no octal digit, so "00000001750" and a space give 1000 and a
    // blank field gives 0. Twelve digits take at most 36 bits and cannot overflow.
    for (; i < 12 && field[i] >= '0' && field[i] <= '7'; ++i) {
        size = size * 8 + (field[i] - '0');
    }
    return size;
}

// Whether the pax records TEXT give KEY.
bool pax_gives(std::string_view text, std::string_view key)
{
    // Each record is "length key=value" and a newline, its length counting the whole record,
    // digits included: "16 path=etc/foo" with its newline is 16 bytes.
    while (!text.empty()) {
        size_t digits = 0;
        size_t length = 0;
        // The bound on length ends the loop before a long run of digits could overflow it.
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && length < text.size()) {
            length = length * 10 + static_cast<size_t>(text[digits] - '0');
            ++digits;
        }
        // Without room for the space after the digits, the subtraction below would wrap around. A
        // malformed record ends the search.
        if (digits == 0 || length <= digits || length > text.size()) {
            return false;
        }
        const std::string_view record = text.substr(digits + 1, length - digits - 1);
        // The "=" must follow at once, so that a longer key that merely begins with KEY does not
        // match.
        if (record.substr(0, key.size()) == key && record.size() > key.size() && record[key.size()] == '=') {
            return true;
        }
        text.remove_prefix(length);
    }
    return false;
}

// How the headers CHAIN of one entry read two ways, or "".
std::string two_readings(const std::string& chain)
{
    int names = 0;
    int links = 0;
    for (size_t at = 0; at + 512 <= chain.size();) {
        const auto* header = reinterpret_cast<const unsigned char*>(chain.data() + at);
        const char type = static_cast<char>(header[156]);
        // The first header of another type is the entry's own, which ends the chain.
        if (type != 'x' && type != 'X' && type != 'g' && type != 'L' && type != 'K') {
            break;
        }
        const int64_t size = header_size(header + 124);
        // The loop condition keeps at + 512 within the chain, so the subtraction cannot wrap.
        if (size < 0 || static_cast<uint64_t>(size) > chain.size() - at - 512) {
            break;
        }
        const std::string_view data(chain.data() + at + 512, static_cast<size_t>(size));
        if (type == 'g') {
            return "a global pax header, which WSL's bsdtar ignores and other tar readers apply to the members after it";
        }
        // GNU's L and K count by their type alone, a pax header by its records. An L followed by
        // an x with a path makes names 2.
        names += type == 'L' || (type != 'K' && pax_gives(data, "path"));
        links += type == 'K' || (type != 'L' && pax_gives(data, "linkpath"));
        // Data is padded to whole blocks of 512: a size of 700 takes 1024 bytes, so the next
        // header is 1536 further on.
        at += 512 + static_cast<size_t>((size + 511) / 512 * 512);
    }
    if (names > 1) {
        return "its name given twice (a GNU long name, a pax path), which tar readers choose between differently";
    }
    if (links > 1) {
        return "its link target given twice (a GNU long link, a pax linkpath), which tar readers choose between differently";
    }
    return "";
}

// Headers before an entry that the tools look at, at most.
constexpr int64_t chain_limit = 1 << 20;

}  // namespace

int next_member(const ArchiveSource& source, archive* in, archive_entry** e, std::string* why)
{
    const int status = archive_read_next_header(in, e);
    if (status == ARCHIVE_EOF) {
        return ARCHIVE_EOF;
    }
    // A warning still yields a usable entry; every other status becomes ARCHIVE_FATAL.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
        *why = archive_failure(in);
        return ARCHIVE_FATAL;
    }
    // The entry's headers run from where libarchive began to read them to
    // where its data starts.
    const int64_t from = archive_read_header_position(in);
    const int64_t to = archive_filter_bytes(in, 0);
    std::string chain;
    // The limit is tested first, so no larger range is asked of the source. Either reason leaves
    // the result at ARCHIVE_OK, so callers must look at *why as well as the status.
    if (to - from > chain_limit || !source.recent(from, to, &chain)) {
        *why = "its headers take more than the 1 MiB that the tools read";
    } else {
        *why = two_readings(chain);
    }
    return ARCHIVE_OK;
}

TreeNode node_of(archive_entry* e, int64_t member)
{
    TreeNode node;
    node.type = archive_entry_filetype(e);
    // The pointer is tested because a std::string cannot be assigned from null.
    if (node.type == AE_IFLNK && archive_entry_symlink(e)) {
        node.target = archive_entry_symlink(e);
    }
    node.mode = archive_entry_perm(e);
    node.uid = archive_entry_uid(e);
    node.gid = archive_entry_gid(e);
    node.size = archive_entry_size(e);
    node.member = member;
    const char* name = nullptr;
    const void* value = nullptr;
    size_t size = 0;
    archive_entry_xattr_reset(e);
    while (archive_entry_xattr_next(e, &name, &value, &size) == ARCHIVE_OK) {
        // A name that the entry repeats is kept once; values are not kept.
        if (std::find(node.xattrs.begin(), node.xattrs.end(), name) == node.xattrs.end()) {
            node.xattrs.emplace_back(name);
        }
    }
    return node;
}

// Needs node.size set beforehand, as node_of does, since blocks are checked against it. SINK may
// already have had earlier blocks when an error is returned.
std::string read_data(archive* in, archive_entry* e, TreeNode& node,
                      const std::function<void(const void* data, size_t size, int64_t offset)>& sink)
{
    // The regions of data that a sparse map gives, to check each block against.
    std::vector<std::pair<la_int64_t, la_int64_t>> regions;
    archive_entry_sparse_reset(e);
    la_int64_t offset = 0;
    la_int64_t length = 0;
    while (archive_entry_sparse_next(e, &offset, &length) == ARCHIVE_OK) {
        regions.emplace_back(offset, length);
    }
    size_t region = 0;
    const void* block = nullptr;
    size_t size = 0;
    int got;
    static const char zeros[FileStart::kept] = {};
    while ((got = archive_read_data_block(in, &block, &size, &offset)) == ARCHIVE_OK) {
        if (size == 0) {
            continue;
        }
        const la_int64_t end = offset + static_cast<la_int64_t>(size);
        if (offset < 0 || end > node.size) {
            return "its data reaches past its size";
        }
        if (!regions.empty()) {
            // The region index only moves forward, which relies on blocks coming in rising order.
            // With regions (0, 512) and (4096, 512), a block at 4096 passes over the first, which
            // ends at 512.
            while (region < regions.size() && regions[region].first + regions[region].second <= offset) {
                ++region;
            }
            if (region == regions.size() || offset < regions[region].first
                || end > regions[region].first + regions[region].second) {
                return "its data lies outside its sparse map";
            }
        }
        // Holes before the first bytes read as zeros.
        while (node.start.size() < FileStart::kept && static_cast<la_int64_t>(node.start.size()) < offset) {
            // The count never exceeds FileStart::kept, the size of the zeros array.
            node.start.feed(zeros, std::min<size_t>(FileStart::kept, static_cast<size_t>(offset)) - node.start.size());
        }
        // The first bytes must grow without a gap, so a block is fed only if it begins exactly
        // where they end.
        if (static_cast<la_int64_t>(node.start.size()) == offset) {
            node.start.feed(block, size);
        }
        sink(block, size, offset);
    }
    // The loop also ends on a warning, which counts as a failure here.
    if (got != ARCHIVE_EOF) {
        return archive_failure(in);
    }
    // A file that ends in a hole.
    const size_t known = static_cast<size_t>(std::min<int64_t>(node.size, FileStart::kept));
    // A file that is all hole gave no block above, and gets all its first bytes as zeros here, up
    // to its size.
    if (node.start.size() < known) {
        node.start.feed(zeros, known - node.start.size());
    }
    return "";
}

}  // namespace wslimage
