// SPDX-License-Identifier: MIT
#include "tree_reader.h"

#include <algorithm>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <vector>

namespace wslimage {

Opened open_tree(GzipSource& source, archive* in, const std::string& path, bool allow_xz, std::string* why)
{
    *why = source.open(path);
    if (!why->empty()) {
        return Opened::unreadable;
    }
    if (allow_xz && !source.gzip()) {
        archive_read_support_filter_xz(in);
    }
    archive_read_support_format_tar(in);
    if (source.attach(in) != ARCHIVE_OK) {
        *why = archive_failure(in);
        return Opened::not_tar;
    }
    return Opened::yes;
}

int next_member(archive* in, archive_entry** e, std::string* why)
{
    const int status = archive_read_next_header(in, e);
    if (status == ARCHIVE_EOF || status == ARCHIVE_OK || status == ARCHIVE_WARN) {
        return status == ARCHIVE_EOF ? ARCHIVE_EOF : ARCHIVE_OK;
    }
    *why = archive_failure(in);
    return ARCHIVE_FATAL;
}

TreeNode node_of(archive_entry* e, int64_t member)
{
    TreeNode node;
    node.type = archive_entry_filetype(e);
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
        if (std::find(node.xattrs.begin(), node.xattrs.end(), name) == node.xattrs.end()) {
            node.xattrs.emplace_back(name);
        }
    }
    return node;
}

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
            node.start.feed(zeros, std::min<size_t>(FileStart::kept, static_cast<size_t>(offset)) - node.start.size());
        }
        if (static_cast<la_int64_t>(node.start.size()) == offset) {
            node.start.feed(block, size);
        }
        sink(block, size, offset);
    }
    if (got != ARCHIVE_EOF) {
        return archive_failure(in);
    }
    // A file that ends in a hole.
    const size_t known = static_cast<size_t>(std::min<int64_t>(node.size, FileStart::kept));
    if (node.start.size() < known) {
        node.start.feed(zeros, known - node.start.size());
    }
    return "";
}

}  // namespace wslimage
