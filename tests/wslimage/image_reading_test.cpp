// SPDX-License-Identifier: MIT
// wsl-image-lint's reading of an archive: the tree as extraction leaves
// it, hostile archives bounded and refused in one line, every name printed
// with its control characters escaped.  Each case: the bytes of an image and
// a line that the linter's output must hold (the rules' own lines are the
// rules tests' concern).
#include "archive_fixture.h"
#include "tests/testkit/run_program.h"

#include <archive_entry.h>
#include <functional>
#include <gtest/gtest.h>

namespace {

using fixture::Member;

// DATA goes where TYPE says: for AE_IFLNK it is the link's target, for other types the contents.
// So member("./etc", AE_IFLNK, "private") is a link to private, while member("./a", AE_IFREG, "a")
// is a file of one byte. NAME is kept as given, absolute or with control characters, since several
// cases depend on such names.
Member member(const std::string& name, mode_t type, const std::string& data = "", mode_t perm = 0644)
{
    Member m;
    m.name = name;
    m.type = type;
    m.perm = perm;
    (type == AE_IFLNK ? m.symlink : m.data) = data;
    return m;
}

// TARGET is stored unchecked, so a case can give an absolute one or one with "..". Type and mode
// stay at Member's defaults.
Member hard_link(const std::string& name, const std::string& target)
{
    Member m;
    m.name = name;
    m.hardlink = target;
    return m;
}

// An archive's bytes, gzip-compressed.
std::string image_of(const std::vector<Member>& members)
{
    testkit::temp_dir dir;
    fixture::write_archive(dir / "image", members);
    return fixture::file_bytes(dir / "image");
}

// The same archive without the gzip layer, for cases that edit a header, put other blocks before
// the members or compress with xz.
std::string plain_tar_of(const std::vector<Member>& members)
{
    testkit::temp_dir dir;
    fixture::write_archive(dir / "image", members, false);
    return fixture::file_bytes(dir / "image");
}

// BYTES compressed by xz COUNT times.
std::string xz_of(const std::string& bytes, int count)
{
    testkit::temp_dir dir;
    fixture::write_file(dir / "in", bytes);
    // With sh -c, the arguments after the command become $0 and $1, here the input and output
    // paths; the quotes keep each path one word. A COUNT other than 1 gives two passes.
    const std::string command = count == 1 ? "xz -c \"$0\" > \"$1\"" : "xz -c \"$0\" | xz -c > \"$1\"";
    EXPECT_EQ(testkit::run_program("/bin/sh", {"-c", command, dir / "in", dir / "out"}).status, 0);
    return fixture::file_bytes(dir / "out");
}

// How often PART occurs in TEXT, overlaps not counted, as a string so that it compares with "0"
// and "1". PART must not be empty: the search would never move on and the loop never end.
std::string count_of(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) {
        ++count;
    }
    return std::to_string(count);
}

TEST(ImageReading, HostileArchives)
{
    const std::string passwd = "root:x:0:0:root:/root:/bin/sh\n";
    const std::string elf = fixture::elf_header(2, 1, 62);
    // Two 512-byte blocks of zeros, the mark that ends a tar archive. The cases that put an
    // archive together from single headers append it themselves; the one that ends in
    // plain_tar_of's output does not.
    const std::string end = std::string(1024, '\0');
    // The bytes are functions, so each image is built only when the loop reaches its case; they
    // capture the strings above by reference. A gzip stream ends in four bytes of CRC and four of
    // length, so flipping a bit at size - 8 damages only the CRC, and at size - 2 only the length.
    const struct { const char* what; std::function<std::string()> bytes; std::string line; } cases[] = {
        {"hard link, absolute target", [&] { return image_of({member("./etc/passwd", AE_IFREG, passwd), hard_link("./etc/h", "/etc/passwd")}); },
         "error: hard link /etc/h to \"/etc/passwd\" is not relative to the root or holds \"..\""},
        {"hard link, .. target", [&] { return image_of({member("./etc/passwd", AE_IFREG, passwd), hard_link("./etc/h", "etc/../../passwd")}); },
         "error: hard link /etc/h to \"etc/../../passwd\" is not relative to the root or holds \"..\""},
        {"member through a link", [&] { return image_of({member("./etc", AE_IFLNK, "private"), member("./etc/passwd", AE_IFREG, passwd)}); },
         "error: /etc/passwd cannot be unpacked: /etc is a symbolic link, which extraction does not follow"},
        {"added path a folder in the tree", [&] { return image_of({member("./usr/lib/wsl/shortcut.ico/x", AE_IFREG, "x"), member("./usr/lib/wsl/shortcut.ico", AE_IFREG, "icon")}); },
         "error: /usr/lib/wsl/shortcut.ico cannot be unpacked: it would replace a folder that is not empty"},
        {"/bin/sh a hard link to a later member", [&] { return image_of({hard_link("./bin/sh", "./bin/dash"), member("./bin/dash", AE_IFREG, elf, 0755)}); },
         "error: /bin/sh cannot be unpacked: it links to /bin/dash, which no earlier member made"},
        {"control characters in a name", [&] { return image_of({member("/etc/\n./x: error: forged\x1b[2K\r", AE_IFREG, "x")}); },
         "error: member \"/etc/\\n./x: error: forged\\x1b[2K\\r\" is not relative to the root or holds \"..\""},
        {"wrong CRC", [&] { std::string b = image_of({member("./etc/passwd", AE_IFREG, passwd)}); b[b.size() - 8] ^= 1; return b; },
         "error: is truncated or damaged: damaged gzip data: incorrect data check"},
        {"wrong length", [&] { std::string b = image_of({member("./etc/passwd", AE_IFREG, passwd)}); b[b.size() - 2] ^= 1; return b; },
         "error: is truncated or damaged: damaged gzip data: incorrect length check"},
        {"gzip inside gzip", [&] { return fixture::gzip_bytes(image_of({member("./etc/passwd", AE_IFREG, passwd)})); },
         "error: is not a tar archive: a gzip stream inside the gzip stream"},
        {"xz inside xz", [&] { return xz_of(plain_tar_of({member("./etc/passwd", AE_IFREG, passwd)}), 2); },
         "error: is not a tar archive: an xz stream inside the xz stream"},
        {"xz read as the plain tar", [&] { return xz_of(plain_tar_of({member("/etc/passwd", AE_IFREG, passwd)}), 1); },
         "error: member \"/etc/passwd\" is not relative to the root or holds \"..\""},
        {"damaged headers, reported once", [&] {
             std::string t = plain_tar_of({member("./a", AE_IFREG, "a"), member("./b", AE_IFREG, "b"), member("./c", AE_IFREG, "c"), member("./d", AE_IFREG, "d")});
             // Changing a byte of the name makes the header's checksum wrong. This is done before
             // compression, so that gzip's own CRC still matches and the error comes from the tar
             // layer. Two of the four headers are damaged, yet one report is expected.
             t[t.find("./b")] = 'X';
             t[t.find("./d")] = 'X';
             return fixture::gzip_bytes(t); },
         "error: is truncated or damaged: Damaged tar archive"},
        {"global pax header", [&] {
             const std::string records = fixture::pax_record("uid", "1000");
             // The order matters: the global header, its records, then the member that they would
             // apply to.
             return fixture::gzip_bytes(fixture::tar_header("pax_global_header", 'g', records.size()) + fixture::tar_blocks(records)
                 + fixture::tar_header("etc/passwd", '0', passwd.size()) + fixture::tar_blocks(passwd) + end); },
         "error: member \"etc/passwd\" reads two ways: a global pax header, which WSL's bsdtar ignores and other tar readers apply to the members after it"},
        {"long name and pax path", [&] {
             const std::string records = fixture::pax_record("path", "etc/shadow");
             // The length is given because the name's closing NUL counts: 12 characters and the
             // NUL make 13, where a plain literal would stop at 12.
             const std::string name("etc/harmless\0", 13);
             // Both extra headers come before the member that they rename, which so has three
             // names: etc/harmless, etc/shadow and its own, etc/x. Its size of 4 takes up one
             // 512-byte block, of which only "root" is contents.
             return fixture::gzip_bytes(fixture::tar_header("././@LongLink", 'L', name.size()) + fixture::tar_blocks(name)
                 + fixture::tar_header("PaxHeaders/x", 'x', records.size()) + fixture::tar_blocks(records)
                 + fixture::tar_header("etc/x", '0', 4) + fixture::tar_blocks("root:$6$salt$hash:1::::::\n").substr(0, 512) + end); },
         "error: member \"etc/harmless\" reads two ways: its name given twice (a GNU long name, a pax path), which tar readers choose between differently"},
        {"global pax header, and a hard-linked /etc/passwd read in a second pass", [&] {
             const std::string records = fixture::pax_record("uid", "1000");
             // The line looked for is the one on the hash, so the linter has to go on to the
             // contents after meeting the global header. The link follows its target, as a hard
             // link can only be made to an earlier member.
             return fixture::gzip_bytes(fixture::tar_header("pax_global_header", 'g', records.size()) + fixture::tar_blocks(records)
                 + plain_tar_of({member("./usr/", AE_IFDIR, "", 0755), member("./usr/share/base-passwd/passwd.master", AE_IFREG, "root:$6$salt$hash:0:0::/:/bin/sh\n"),
                                 hard_link("./etc/passwd", "./usr/share/base-passwd/passwd.master")})); },
         "error: /etc/passwd line 1 holds a password hash for \"root\""},
        {"later entry wins", [&] { return image_of({member("./etc/wsl.conf", AE_IFREG, "[boot]\n"), member("./etc/wsl.conf", AE_IFREG, "[boot]\n", 0600)}); },
         "warning: /etc/wsl.conf has mode 0600"},
        {"hard-linked /etc/passwd read through its target", [&] {
             // The user with uid 0 is called toor, so the expected error can only come from the
             // target's contents, though it is reported under the link's name.
             return image_of({member("./usr/share/base-passwd/passwd.master", AE_IFREG, "toor:x:0:0::/:/bin/sh\n"),
                              hard_link("./etc/passwd", "./usr/share/base-passwd/passwd.master")}); },
         "error: /etc/passwd has no user root with uid 0"},
        {"resolv.conf a folder", [&] { return image_of({member("./etc/resolv.conf/x", AE_IFREG, "x")}); },
         "warning: there is an /etc/resolv.conf"},
        {"resolv.conf behind a linked folder", [&] { return image_of({member("./etc", AE_IFLNK, "private/etc"), member("./private/etc/resolv.conf", AE_IFREG, "x")}); },
         "warning: there is an /etc/resolv.conf"},
        {"kernel behind a linked folder", [&] { return image_of({member("./boot", AE_IFLNK, "usr/boot"), member("./usr/boot/vmlinuz-6.1.0-amd64", AE_IFREG, "k")}); },
         "error: there is a kernel, /boot/vmlinuz-6.1.0-amd64"},
        {"sparse /bin/sh that starts with a hole", [&] {
             Member sh = member("./bin/sh", AE_IFREG, std::string(8192, '\0') + elf, 0755);
             // Only the 64 bytes at offset 8192 are stored. The file itself begins with zeros, so
             // a reader that took the first stored bytes for the start of the file would wrongly
             // see an ELF header.
             sh.sparse = {{8192, 64}};
             return image_of({sh}); },
         "error: /bin/sh is not an ELF program"},
        {"a text file over the bound", [&] { return image_of({member("./etc/passwd", AE_IFREG, std::string(5 << 20, '#'))}); },
         "error: /etc/passwd holds 5242880 bytes, more than the 4 MiB that the linter reads"},
        {"file over 16 TiB", [&] {
             Member big = member("./var/huge", AE_IFREG, "end");
             // 16 TiB is 2^44 bytes, and three bytes stored at that offset make the size 2^44 + 3,
             // just over the limit, while the archive stays small. The shift needs int64_t, as
             // 2^44 does not fit a 32-bit int.
             big.sparse_size = (int64_t{1} << 44) + 3;
             big.sparse = {{int64_t{1} << 44, 3}};
             return image_of({big}); },
         "error: /var/huge is larger than the 16 TiB that ext4, WSL's file system, holds"},
    };
    for (const auto& c : cases) {
        testkit::temp_dir dir;
        // The path starts each line of output, which the checks below count on: a newline printed
        // raw from a member's name would begin a line without it, and the two counts would differ.
        const std::string path = dir / "Lab-1-x64.wsl";
        fixture::write_file(path, c.bytes());
        const testkit::run_result run = testkit::run_program(WSL_IMAGE_LINT_PROGRAM, {path});
        // The expected text may be just the start of a line, but it must follow the path directly.
        // A failure prints the whole output.
        EXPECT_NE(run.out.find(path + ": " + c.line), std::string::npos) << c.what << "\n" << run.out;
        // The status is 1 also where the expected line is a warning.
        EXPECT_EQ(run.status, 1) << c.what;
        // Every line is the image's; the damaged archive says so once.
        EXPECT_EQ(count_of(run.out, "\n"), count_of(run.out, path + ": ")) << c.what;
        // The capital letter matters: the gzip cases print "damaged" in lower case and so count 0.
        // The find() == 0 asks whether the case's name starts with "damaged headers".
        EXPECT_EQ(count_of(run.out, "Damaged"), std::string(c.what).find("damaged headers") == 0 ? "1" : "0") << c.what;
    }
}

// An empty name is no file: the usage, as with none.
TEST(ImageReading, EmptyFileName)
{
    const testkit::run_result run = testkit::run_program(WSL_IMAGE_LINT_PROGRAM, {""});
    // Status 2 sets wrong usage apart from the 1 of an image with findings, and the message goes
    // to standard error, leaving standard output empty.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "usage: wsl-image-lint FILE.wsl...\n");
}

}  // namespace
