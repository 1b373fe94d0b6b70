// SPDX-License-Identifier: MIT
// Fuzzer for the .wsl maker.  Each input is a root file system: written as
// it is when it starts as a gzip stream, else gzip-compressed first, so that
// mutations reach the tar inside.  Checked for every input: a refusal says
// why (the program prints it escaped, so as one line) and leaves the output
// folder empty; an image made is
// the only file there, and the linter reads it as one tree (no member it
// cannot unpack, no damage).
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "wslimage/image_lint.h"
#include "wslimage/image_maker.h"
#include "fuzz/fuzz_check.h"

static std::string work;

static std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    CHECK(d != nullptr);
    while (dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    }
    closedir(d);
    return names;
}

static void remove_work()
{
    for (const std::string& name : entries(work + "/out"))
        unlink((work + "/out/" + name).c_str());
    rmdir((work + "/out").c_str());
    unlink((work + "/rootfs.tar.gz").c_str());
    unlink((work + "/icon.ico").c_str());
    rmdir(work.c_str());
}

static void write_file(const std::string& path, const void* data, size_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    CHECK(fd >= 0);
    CHECK(write(fd, data, size) == static_cast<ssize_t>(size));
    CHECK(close(fd) == 0);
}

// Where each input goes, in a folder of this process's own.
static void set_up()
{
    if (!work.empty())
        return;
    std::string dir = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/image-maker-fuzzer-XXXXXX";
    CHECK(mkdtemp(dir.data()) != nullptr);
    work = dir;
    CHECK(mkdir((work + "/out").c_str(), 0755) == 0);
    write_file(work + "/icon.ico", "\0\0\1\0icon", 8);
    atexit(remove_work);
}

static std::string gzipped(const uint8_t* data, size_t size)
{
    z_stream z{};
    CHECK(deflateInit2(&z, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK);
    std::string out(deflateBound(&z, size) + 32, '\0');
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    CHECK(deflate(&z, Z_FINISH) == Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    set_up();
    const std::string rootfs = work + "/rootfs.tar.gz";
    if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) {
        write_file(rootfs, data, size);
    } else {
        const std::string gz = gzipped(data, size);
        write_file(rootfs, gz.data(), gz.size());
    }
    wslimage::MakeRequest request;
    request.rootfs = rootfs;
    request.output_dir = work + "/out";
    request.icon = work + "/icon.ico";
    request.identity = {"Fuzz", "1.0", "Fuzz", "/usr/lib/fuzz/first-boot --now"};
    request.source_date = 1700000000;
    std::string image;
    try {
        image = wslimage::make_image(request);
    } catch (const wslimage::ImageError& error) {
        CHECK(error.what()[0] != '\0');
        CHECK(entries(request.output_dir).empty());
        return 0;
    }
    const std::vector<std::string> made = entries(request.output_dir);
    CHECK(made.size() == 1 && request.output_dir + "/" + made[0] == image);
    for (const wslimage::Finding& f : wslimage::lint_image(image)) {
        CHECK(f.text.find("cannot be unpacked") == std::string::npos);
        CHECK(f.text.find("damaged") == std::string::npos);
        CHECK(f.text.find("not a tar") == std::string::npos);
        CHECK(f.text.find("relative to the root") == std::string::npos);
    }
    CHECK(unlink(image.c_str()) == 0);
    return 0;
}
