// SPDX-License-Identifier: MIT
#include "gzip_sink.h"

#include "archive_handles.h"

#include <cstring>

namespace wslimage {

// Compresses a byte stream into a file descriptor on a second thread. write() fills a chunk of 1
// MiB and push_current() queues it; run() takes chunks from the front, compresses them and hands
// the buffers back for reuse. The mutex guards the queue, the spare buffers and the flags, while
// current_ belongs to the writing thread alone. finish() must come after the last write(), as it
// joins the thread.
GzipSink::GzipSink(int fd)
{
    current_.reserve(chunk_size);
    thread_ = std::thread([this, fd] { run(fd); });
}

GzipSink::~GzipSink()
{
    // A thread still joinable when destroyed would terminate the process, so an unfinished stream
    // is finished here and its error dropped.
    if (thread_.joinable()) {
        std::string ignored;
        finish(&ignored);
    }
}

void GzipSink::push_current()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Failure also ends the wait. Otherwise at most 8 chunks queue up, which bounds memory when
    // compression lags.
    changed_.wait(lock, [this] { return queue_.size() < queue_limit || failed_; });
    queue_.push_back(std::move(current_));
    if (!spare_.empty()) {
        current_ = std::move(spare_.back());
        spare_.pop_back();
    } else {
        current_ = std::vector<char>();
    }
    // Clearing a reused buffer keeps its capacity.
    current_.clear();
    current_.reserve(chunk_size);
    changed_.notify_all();
}

bool GzipSink::write(const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const size_t n = std::min(size, chunk_size - current_.size());
        current_.insert(current_.end(), bytes, bytes + n);
        bytes += n;
        size -= n;
        if (current_.size() == chunk_size) {
            push_current();
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return !failed_;
}

bool GzipSink::finish(std::string* error)
{
    if (!current_.empty()) {
        push_current();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }
    thread_.join();
    // After the join no other thread touches failed_, so no lock is needed.
    if (failed_) {
        *error = error_;
    }
    return !failed_;
}

void GzipSink::run(int fd)
{
    WriteArchive out(archive_write_new());
    Entry entry(archive_entry_new());
    archive* a = out.get();
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    // "timestamp" off: the header's time field stays zero.
    bool ok = archive_write_add_filter_gzip(a) == ARCHIVE_OK
        && archive_write_set_filter_option(a, "gzip", "timestamp", nullptr) == ARCHIVE_OK
        && archive_write_set_format_raw(a) == ARCHIVE_OK
        && archive_write_set_bytes_in_last_block(a, 1) == ARCHIVE_OK
        && archive_write_open_fd(a, fd) == ARCHIVE_OK
        && archive_write_header(a, entry.get()) == ARCHIVE_OK;
    for (;;) {
        std::vector<char> chunk;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return !queue_.empty() || ended_; });
            // An empty queue here means ended_ is set, so chunks queued before the end are still
            // taken.
            if (queue_.empty()) {
                break;
            }
            chunk = std::move(queue_.front());
            queue_.pop_front();
            changed_.notify_all();
        }
        // After a failure, chunks are still drained but no longer written, so a waiting writer
        // gets going.
        if (ok && archive_write_data(a, chunk.data(), chunk.size()) != static_cast<la_ssize_t>(chunk.size())) {
            ok = false;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ok && !failed_) {
            failed_ = true;
            error_ = archive_failure(a);
            changed_.notify_all();
        }
        spare_.push_back(std::move(chunk));
    }
    // Closing flushes the compressor's remaining output, so it can fail even when every write
    // succeeded.
    if (ok && archive_write_close(a) != ARCHIVE_OK) {
        std::lock_guard<std::mutex> lock(mutex_);
        failed_ = true;
        error_ = archive_failure(a);
    }
}

}  // namespace wslimage
