// SPDX-License-Identifier: MIT
// The ZIP container of an app package, written through minizip: stored
// entries that minizip takes as they are, and deflated ones whose bytes the
// caller compressed (raw mode).  Every entry has the given DOS time and no
// host data; an entry of 3.75 GiB or more gets ZIP64 sizes, and minizip adds
// the ZIP64 end records once the archive needs them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace apppackage {

class ZipContainer {
public:
    // Writes to STREAM, which stays the caller's to close after close().
    ZipContainer(FILE* stream, uint32_t dos_time);
    ~ZipContainer();
    ZipContainer(const ZipContainer&) = delete;
    ZipContainer& operator=(const ZipContainer&) = delete;

    // Starts entry NAME of SIZE bytes, DEFLATED or stored, and sets
    // *LFH_SIZE to the bytes of its local header; false on failure.
    bool begin_entry(const std::string& name, uint64_t size, bool deflated, uint64_t* lfh_size);
    // Adds bytes to the entry: uncompressed for a stored entry, the
    // caller's deflate stream for a deflated one.  False on failure.
    bool write(const void* data, size_t size);
    // Ends the entry; a deflated entry needs its uncompressed SIZE and CRC.
    bool end_entry(uint64_t size, uint32_t crc);
    // Writes the central directory; false on failure.
    bool close();

    // Why a call failed: the system's text for a write error.
    const std::string& error() const { return error_; }

private:
    bool check(int status, const char* what);

    void* zip_ = nullptr;  // minizip's zipFile
    FILE* stream_;
    uint32_t dos_time_;
    bool deflated_ = false;  // the open entry is deflated
    std::string error_;
};

// SECONDS since 1970 as a DOS date and time in UTC (1980 at the earliest).
uint32_t dos_time_of(long long seconds);

}  // namespace apppackage
