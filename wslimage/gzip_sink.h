// SPDX-License-Identifier: MIT
// A gzip stream written to a file in a thread of its own, so that
// compressing an image overlaps with reading the tree it is made from.  The
// stream is libarchive's gzip filter with no name and no time in its header.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wslimage {

class GzipSink {
public:
    // Starts compressing into FD, which stays the caller's to close.
    explicit GzipSink(int fd);
    ~GzipSink();
    GzipSink(const GzipSink&) = delete;
    GzipSink& operator=(const GzipSink&) = delete;

    // Queues SIZE bytes; false once compressing or writing has failed.
    bool write(const void* data, size_t size);

    // Ends the stream and waits for it to be written; false on failure,
    // with the reason in *error.
    bool finish(std::string* error);

private:
    void run(int fd);
    void push_current();

    static constexpr size_t chunk_size = 1 << 20;
    static constexpr size_t queue_limit = 8;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<char>> queue_;   // chunks waiting for the compressor
    std::vector<std::vector<char>> spare_;  // compressed chunks, for reuse
    std::vector<char> current_;             // the chunk being filled
    bool ended_ = false;                    // no more chunks will come
    bool failed_ = false;
    std::string error_;
    std::thread thread_;
};

}  // namespace wslimage
