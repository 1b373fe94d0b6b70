// SPDX-License-Identifier: MIT
// The reading of a root file system's archive that the maker and the linter
// share: the stream opened (gzip inflated and checked by ArchiveSource), each
// header taken as libarchive's tools take it, each member placed in the
// tree as extraction places it, and each file's data streamed past once.
#pragma once

#include "archive_handles.h"
#include "archive_source.h"
#include "tree_index.h"

#include <functional>
#include <string>

namespace wslimage {

// The largest file that ext4, WSL's file system, holds (16 TiB); a larger
// size, which only a sparse member can claim, is refused.
inline constexpr int64_t file_size_limit = int64_t{1} << 44;
inline constexpr const char* file_size_refusal = "is larger than the 16 TiB that ext4, WSL's file system, holds";

enum class Opened { yes, unreadable, not_tar };

// Opens PATH for reading as a tar through SOURCE into IN.  Where it cannot
// be read, or is no tar, the reason is in *why.
Opened open_tree(ArchiveSource& source, archive* in, const std::string& path, std::string* why);

// The next header of IN: ARCHIVE_OK, ARCHIVE_EOF, or ARCHIVE_FATAL for a
// damaged or truncated archive (ARCHIVE_RETRY, a damaged header, included),
// with libarchive's reason in *why.  With ARCHIVE_OK, *why says how tar
// readers read the entry's raw headers differently, where they do: a
// global pax header, or a name or link target given twice (GNU's long
// name or link and pax's path or linkpath, or one of them twice).
int next_member(const ArchiveSource& source, archive* in, archive_entry** e, std::string* why);

// The node that entry E makes, before its data.
TreeNode node_of(archive_entry* e, int64_t member);

// Reads the data of regular file E, handing each block of data to SINK at
// its offset (holes are left out) and the file's first bytes, holes as
// zeros, to NODE.  "" or what is wrong: a damaged stream, or data outside
// the entry's size or sparse map.
std::string read_data(archive* in, archive_entry* e, TreeNode& node,
                      const std::function<void(const void* data, size_t size, int64_t offset)>& sink);

}  // namespace wslimage
