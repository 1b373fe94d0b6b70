// SPDX-License-Identifier: MIT
// wsl-image, run as a program on trees made here: the vendor's entries come
// out as they went in, the image's own files are added, and bad input gets
// one line and leaves no file.
#include "archive_fixture.h"
#include "tests/testkit/run_program.h"

#include <algorithm>
#include <archive_entry.h>
#include <dirent.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

using fixture::Member;

// The timestamp handed to the program as --source-date, and the ceiling that the tests expect on
// entry times. Entries made here are compared with it, so a time placed relative to it, such as
// source_date + 86400, shows whether the clamp works.
constexpr int64_t source_date = 1700000000;
// The single quotes around ana are there on purpose: they make the program quote a command that
// already holds quotes when it writes the first-boot script. The path must name an executable file
// in vendor_tree, or a make with this command is refused.
const std::string first_boot = "/usr/lib/forvik/first-run --user 'ana'";

// Callers give the name with its trailing slash, as a folder is written in a tar archive; nothing
// here adds it. The read-back comparison takes names literally, so "./etc" and "./etc/" would be
// different members.
Member dir(const std::string& name, mode_t perm = 0755)
{
    Member m;
    m.name = name;
    m.type = AE_IFDIR;
    m.perm = perm;
    return m;
}

Member file(const std::string& name, const std::string& data, mode_t perm = 0644)
{
    Member m;
    m.name = name;
    m.type = AE_IFREG;
    m.perm = perm;
    m.data = data;
    return m;
}

// Inside this namespace the name hides the POSIX symlink() that unistd.h declares. Without that, a
// call with two string literals would match the system call and make a real link. Note the order
// too: the link's own name comes first here and its target second, the reverse of the POSIX
// function.
Member symlink(const std::string& name, const std::string& target)
{
    Member m;
    m.name = name;
    m.type = AE_IFLNK;
    m.perm = 0777;
    m.symlink = target;
    return m;
}

// Bytes that gzip cannot shrink.
std::string noise(size_t size)
{
    // A linear congruential generator with a fixed seed, so the bytes are the same in every run
    // and tests can compare images byte for byte. The unsigned arithmetic wraps at 2^32 by
    // definition. Only the top byte is kept, because the low bits of such a generator repeat in
    // short cycles. The first step gives x = 3554416254, and shifted right by 24 that is 211, or
    // 0xD3.
    std::string bytes(size, '\0');
    uint32_t x = 12345;
    for (char& c : bytes) {
        x = x * 1103515245 + 12345;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

// A small tree with every kind of entry that the image keeps.
std::vector<Member> vendor_tree()
{
    // Tests reach into this list by index, so its order is part of its contract: 4 is dash, 5 is
    // sh, 9 to 11 are /usr/lib down to first-run, 12 to 16 are /etc and its contents, and 15 is
    // resolv.conf. A member added before any of these shifts them; new members belong at the end.
    std::vector<Member> tree = {dir("./"), symlink("./bin", "usr/bin"), dir("./usr/"), dir("./usr/bin/")};
    // /bin/sh resolves to this file in two steps: ./bin leads to usr/bin, and sh there leads to
    // dash. Its ELF header is therefore what decides the CPU in the image's name, and tests
    // replace this data to change it.
    tree.push_back(file("./usr/bin/dash", fixture::elf_header(2, 1, 62) + "rest of dash", 0755));
    tree.push_back(symlink("./usr/bin/sh", "dash"));
    // A hard link refers to a member by name, so it has to come after ./usr/bin/dash in the list.
    // Extraction in order would otherwise find nothing to link to, which is a case that
    // RefusesBadInput makes on purpose.
    Member hard;
    hard.name = "./usr/bin/dash-again";
    hard.hardlink = "./usr/bin/dash";
    hard.perm = 0755;
    tree.push_back(hard);
    Member ping = file("./usr/bin/ping", fixture::elf_header(2, 1, 62), 0755);
    // The explicit length of 20 is needed because the value holds null bytes: built from the bare
    // literal, the string would stop after its first byte. The second attribute is an ordinary
    // text one, so both binary and text values have to survive.
    ping.xattrs = {{"security.capability", std::string("\x01\x00\x00\x02\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20)},
                   {"user.origin", "vendor"}};
    tree.push_back(ping);
    // The leading 4 in 04755 is the set-user-ID bit, and the group differs from the user. A copy
    // that masked the mode to 0777 or reset the owners would show up in the comparison.
    Member sudo = file("./usr/bin/sudo", "suid", 04755);
    sudo.gid = 27;
    sudo.gname = "sudo";
    tree.push_back(sudo);
    tree.push_back(dir("./usr/lib/"));
    tree.push_back(dir("./usr/lib/forvik/"));
    tree.push_back(file("./usr/lib/forvik/first-run", "#!/bin/sh\nexit 0\n", 0750));
    tree.push_back(dir("./etc/"));
    tree.push_back(file("./etc/passwd", "root:x:0:0:root:/root:/bin/sh\n"));
    Member shadow = file("./etc/shadow", "root:*:19000:0:99999:7:::\n", 0640);
    shadow.gid = 42;
    shadow.gname = "shadow";
    tree.push_back(shadow);
    tree.push_back(file("./etc/resolv.conf", "nameserver 192.0.2.1\n"));
    tree.push_back(symlink("./etc/localtime", "/usr/share/zoneinfo/Etc/UTC"));
    tree.push_back(dir("./dev/"));
    Member null;
    null.name = "./dev/null";
    null.type = AE_IFCHR;
    null.perm = 0666;
    null.dev_major = 1;
    null.dev_minor = 3;
    tree.push_back(null);
    // Starts as a copy of null, so what is not set again below, such as the owner, carries over
    // from it.
    Member disk = null;
    disk.name = "./dev/sda";
    disk.type = AE_IFBLK;
    disk.perm = 0660;
    disk.gid = 6;
    disk.dev_major = 8;
    disk.dev_minor = 0;
    tree.push_back(disk);
    Member fifo;
    fifo.name = "./run/initctl";
    fifo.type = AE_IFIFO;
    fifo.perm = 0600;
    // The folder goes in ahead of the fifo that was built before it, so that the parent precedes
    // its content in the archive.
    tree.push_back(dir("./run/"));
    tree.push_back(fifo);
    tree.push_back(dir("./tmp/", 01777));
    // There is no ./home/ member before this one, and no ./var/ before the files further down. A
    // tree with such missing parents is expected to be accepted, and the image gets no entries
    // made up for them.
    Member home = dir("./home/ana/", 0700);
    home.uid = 1000;
    home.gid = 1000;
    home.uname = "ana";
    home.gname = "ana";
    home.mtime = source_date + 86400;   // later than the source date
    tree.push_back(home);
    // The path is 172 bytes long, and its middle component alone has 156. The old ustar header
    // splits a path at a slash into a prefix of up to 155 bytes and a name of up to 100, which
    // cannot hold this one, so it needs an extended record. The two bytes after "caf" are one
    // UTF-8 letter.
    tree.push_back(file("./usr/share-" + std::string(150, 'x') + "/caf\xc3\xa9.txt", "long and not ASCII"));
    tree.push_back(file("./var/empty", "", 0600));
    // These 300000 incompressible bytes set the size of the compressed archive, and several tests
    // rest on that. Half of the archive, or its first 30000 bytes, ends inside this member, and
    // the finished image cannot fit within a limit of 64 KiB.
    tree.push_back(file("./var/noise", noise(300000)));
    tree.push_back(file("./var/a name with blanks", "x"));
    Member shared = file("./var/shared", "for ana too", 0640);
    // The named user entry makes this more than the mode bits can say, so it has to travel as a
    // real ACL. The mask r-- agrees with the group digit of 0640, since with an ACL present the
    // group bits of the mode show the mask.
    shared.acl = "user::rw-\ngroup::r--\nother::---\nuser:ana:r--:1000\nmask::r--";
    tree.push_back(shared);
    return tree;
}

std::string icon_bytes(size_t size)
{
    // The length 4 is needed because the literal starts with a null byte and would otherwise give
    // an empty string. These are the first four bytes of an .ico file; the rest is filler. A size
    // below 4 would wrap in the subtraction on the next line and make the string constructor
    // throw.
    std::string ico = std::string("\0\0\1\0", 4);
    ico += std::string(size - ico.size(), 'i');
    return ico;
}

// The folder is listed right after the program ends, so one value answers both questions: how the
// run went and what it left behind.
struct Made {
    testkit::run_result run;
    std::vector<std::string> files;   // what the output folder holds afterwards
};

// Names come in whatever order the file system gives, so a caller that expects several must sort
// them. Only "." and ".." are dropped: hidden names stay in, and a partial file called
// .wsl-image.something is therefore noticed. A folder that cannot be opened gives the same empty
// list as an empty one.
std::vector<std::string> folder_entries(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(d);
    }
    return names;
}

Made make(const std::string& rootfs, const std::string& out, const std::string& icon,
          const std::string& command = first_boot)
{
    Made made;
    // The output is expected as name-version-cpu.wsl, here Forvik-Lab_2.3-2.3.4-x64.wsl. The title
    // carries a dash, quotes and an accented letter to exercise the escaping in the files made
    // from it. Its literal is split before "dition" because d is a hexadecimal digit, and \x89
    // would otherwise swallow it.
    made.run = testkit::run_program(WSL_IMAGE_PROGRAM,
        {"--rootfs", rootfs, "--output-dir", out, "--icon", icon, "--name", "Forvik-Lab_2.3",
         "--version", "2.3.4", "--title", "Tarvolin 16 \xe2\x80\x94 \"\xc3\x89" "dition\"",
         "--first-boot", command, "--source-date", std::to_string(source_date)});
    made.files = folder_entries(out);
    return made;
}

class ImageMaker : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 5000 bytes is well under the icon limit of 1048576, so the tests that use this icon fail
        // only for reasons of their own.
        fixture::write_file(dir_ / "icon.ico", icon_bytes(5000));
        // The output folder is made here, before the program runs; make() only passes its path on.
        mkdir((dir_ / "out").c_str(), 0755);
    }
    testkit::temp_dir dir_;
};

TEST_F(ImageMaker, KeepsEveryEntryAndAddsItsOwn)
{
    const std::vector<Member> tree = vendor_tree();
    fixture::write_archive(dir_ / "install.tar.gz", tree);
    const Made made = make(dir_ / "install.tar.gz", dir_ / "out", dir_ / "icon.ico");
    ASSERT_EQ(made.run.status, 0) << made.run.err;
    EXPECT_EQ(made.run.err, "");
    const std::string image = dir_ / "out/Forvik-Lab_2.3-2.3.4-x64.wsl";
    // Standard output carries the path of the finished image and nothing else, so a script can
    // capture it directly.
    EXPECT_EQ(made.run.out, image + "\n");
    // Compares the whole list, so a temporary file left beside the image fails the test as well.
    EXPECT_EQ(made.files, std::vector<std::string>{"Forvik-Lab_2.3-2.3.4-x64.wsl"});

    // The vendor's entries in their order, as they were: only the resolver
    // file is left out, and a time after the source date comes down to it.
    std::vector<Member> expected;
    // Takes each member by value, because the expected form is edited here while tree stays as it
    // was written to the input.
    for (Member m : tree) {
        if (m.name == "./etc/resolv.conf") {
            continue;
        }
        if (m.name == "./home/ana/") {
            m.mtime = source_date;
        }
        // read_archive is expected to report no file type for a hard link, so the type is cleared
        // to match; what identifies such a member is its target.
        if (!m.hardlink.empty()) {
            m.type = 0;
        }
        expected.push_back(m);
    }
    const std::vector<Member> got = fixture::read_archive(image);
    // An ASSERT rather than an EXPECT, since the loops below index got up to expected.size() + 4
    // and would run past the end of a shorter list.
    ASSERT_EQ(got.size(), expected.size() + 5);
    for (size_t i = 0; i < expected.size(); ++i) {
        // Compared through EXPECT_TRUE so that a mismatch prints describe() for both sides.
        EXPECT_TRUE(got[i] == expected[i]) << "image:  " << fixture::describe(got[i])
                                           << "\nvendor: " << fixture::describe(expected[i]);
    }

    // Then the image's own files, root's, at the source date.
    const struct { const char* name; mode_t type; mode_t perm; } added[] = {
        {"./usr/lib/wsl/", AE_IFDIR, 0755},
        {"./etc/wsl-distribution.conf", AE_IFREG, 0644},
        {"./usr/lib/wsl/first-boot", AE_IFREG, 0755},
        {"./usr/lib/wsl/shortcut.ico", AE_IFREG, 0644},
        {"./usr/lib/wsl/terminal-profile.json", AE_IFREG, 0640},
    };
    // The five come in exactly this order after the vendor's last entry, the folder ahead of the
    // files in it. /etc gets no new entry, as the vendor's tree already has one.
    for (size_t i = 0; i < 5; ++i) {
        const Member& m = got[expected.size() + i];
        EXPECT_EQ(m.name, added[i].name);
        EXPECT_EQ(m.type, added[i].type) << m.name;
        EXPECT_EQ(m.perm, added[i].perm) << m.name;
        EXPECT_EQ(m.uid, 0) << m.name;
        EXPECT_EQ(m.gid, 0) << m.name;
        EXPECT_EQ(m.mtime, source_date) << m.name;
    }
    EXPECT_EQ(got[expected.size() + 1].data,
              "# Tarvolin 16 \xe2\x80\x94 \"\xc3\x89" "dition\" 2.3.4, as WSL installs it from this image.\n"
              "[oobe]\n"
              "command = /usr/lib/wsl/first-boot\n"
              "defaultUid = 1000\n"
              "defaultName = Forvik-Lab_2.3\n"
              "\n"
              "[shortcut]\n"
              "enabled = true\n"
              "icon = /usr/lib/wsl/shortcut.ico\n"
              "\n"
              "[windowsterminal]\n"
              "enabled = true\n"
              "profileTemplate = /usr/lib/wsl/terminal-profile.json\n");
    // The command sits inside single quotes, where a quote cannot be escaped. Each one is written
    // as '\'' instead: close the string, add an escaped quote, open it again. So 'ana' becomes
    // '\''ana'\'', followed by the closing quote of the whole. The "|| exit" ends the script with
    // the command's own status when it fails.
    EXPECT_NE(got[expected.size() + 2].data.find(
                  "\n/bin/sh -c '/usr/lib/forvik/first-run --user '\\''ana'\\''' || exit\n"),
              std::string::npos) << got[expected.size() + 2].data;
    EXPECT_EQ(got[expected.size() + 3].data, icon_bytes(5000));
    // The title's quotes must arrive as \" in the JSON, while its UTF-8 bytes go through
    // unchanged. In the configuration file above, the same title stands unescaped in a comment
    // line.
    EXPECT_EQ(got[expected.size() + 4].data,
              "{\n"
              "    \"profiles\": [\n"
              "        {\n"
              "            \"name\": \"Tarvolin 16 \xe2\x80\x94 \\\"\xc3\x89" "dition\\\"\",\n"
              "            \"tabTitle\": \"Tarvolin 16 \xe2\x80\x94 \\\"\xc3\x89" "dition\\\"\"\n"
              "        }\n"
              "    ]\n"
              "}\n");

    // A plain gzip stream with no name and no time, and the same bytes again.
    const std::string bytes = fixture::file_bytes(image);
    ASSERT_GT(bytes.size(), 10u);
    // These eight bytes are the two magic bytes, method 8 for deflate, a flags byte of zero, so no
    // file name follows, and four zero bytes of time. A name or a time there would make the image
    // depend on when and from what it was made. The header's last two bytes are not compared.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8));
    mkdir((dir_ / "again").c_str(), 0755);
    ASSERT_EQ(make(dir_ / "install.tar.gz", dir_ / "again", dir_ / "icon.ico").run.status, 0);
    // EXPECT_TRUE on the comparison keeps a failure from printing two images of more than 300000
    // bytes.
    EXPECT_TRUE(fixture::file_bytes(dir_ / "again/Forvik-Lab_2.3-2.3.4-x64.wsl") == bytes);
}

// A sparse file comes out whole, its holes as zeros.
TEST_F(ImageMaker, SparseFileComesOutWhole)
{
    std::vector<Member> tree = vendor_tree();
    // 3 MiB of zeros with two islands of data: "abc" at 1 MiB and "xyz" in the last three bytes.
    // The second ends exactly at the end of the file, so no hole is left after it.
    std::string whole(3 << 20, '\0');
    whole.replace(1 << 20, 3, "abc");
    whole.replace((3 << 20) - 3, 3, "xyz");
    Member sparse = file("./var/sparse", whole);
    // The pairs are offset and length. In this member data spans the whole file, holes included;
    // where sparse_size is set, as in the next test, data holds only the bytes inside the pairs.
    sparse.sparse = {{1 << 20, 3}, {(3 << 20) - 3, 3}};
    tree.push_back(sparse);
    fixture::write_archive(dir_ / "install.tar.gz", tree);
    const Made made = make(dir_ / "install.tar.gz", dir_ / "out", dir_ / "icon.ico");
    ASSERT_EQ(made.run.status, 0) << made.run.err;
    bool found = false;
    for (const Member& m : fixture::read_archive(dir_ / "out/Forvik-Lab_2.3-2.3.4-x64.wsl")) {
        if (m.name == "./var/sparse") {
            found = true;
            EXPECT_TRUE(m.data == whole) << m.data.size() << " bytes";
        }
    }
    // Without this the test would pass when the member was missing, since the check inside the
    // loop would simply not run.
    EXPECT_TRUE(found);
}

// Holes stay holes: a 1 TiB file with 3 bytes of data makes a small image,
// and reads back with its size and its data where they were.  A folder at
// /etc/resolv.conf goes with what is in it; a time a fraction of a second
// past the source date comes down to it.
TEST_F(ImageMaker, SparseFilesStaySparse)
{
    std::vector<Member> tree = vendor_tree();
    // Index 15 is the plain ./etc/resolv.conf. It makes way for a folder of the same name, so that
    // leaving it out has to cover everything beneath that path too.
    tree.erase(tree.begin() + 15);
    tree.push_back(dir("./etc/resolv.conf/"));
    tree.push_back(file("./etc/resolv.conf/inside", "nameserver 192.0.2.1\n"));
    Member big = file("./var/lastlog", "xyz");
    big.sparse_size = int64_t{1} << 40;
    // The only data starts three bytes before 2^40 and ends exactly there, so the file is 1 TiB in
    // size with 3 bytes stored.
    big.sparse = {{(int64_t{1} << 40) - 3, 3}};
    tree.push_back(big);
    Member late = file("./var/late", "late");
    // The whole seconds equal the source date and only the quarter second lies beyond it. A clamp
    // that compared seconds alone would let this entry through with its fraction.
    late.mtime = source_date;
    late.mtime_nsec = 250000000;
    tree.push_back(late);
    fixture::write_archive(dir_ / "install.tar.gz", tree);
    const Made made = make(dir_ / "install.tar.gz", dir_ / "out", dir_ / "icon.ico");
    ASSERT_EQ(made.run.status, 0) << made.run.err;
    const std::string image = dir_ / "out/Forvik-Lab_2.3-2.3.4-x64.wsl";
    struct stat st;
    ASSERT_EQ(stat(image.c_str(), &st), 0);
    // The noise member alone takes about 300000 bytes, which leaves room under 1 MiB. Deflate
    // shrinks by a factor of about 1000 at best, so 1 TiB of zeros written out would still take
    // around 1 GiB; a result this small means the holes were not expanded.
    EXPECT_LT(st.st_size, 1 << 20);
    bool found = false;
    for (const Member& m : fixture::read_archive(image)) {
        EXPECT_EQ(m.name.find("resolv.conf"), std::string::npos) << m.name;
        if (m.name == "./var/late") {
            EXPECT_EQ(m.mtime, source_date);
            EXPECT_EQ(m.mtime_nsec, 0);
        }
        if (m.name == "./var/lastlog") {
            found = true;
            EXPECT_EQ(m.sparse_size, int64_t{1} << 40);
            EXPECT_EQ(m.data, "xyz");
            EXPECT_EQ(m.sparse, (std::vector<std::pair<int64_t, int64_t>>{{(int64_t{1} << 40) - 3, 3}}));
        }
    }
    EXPECT_TRUE(found);
}

// The CPU of the image is that of /bin/sh, through its links.
TEST_F(ImageMaker, NamedForTheCpuOfBinSh)
{
    std::vector<Member> tree = vendor_tree();
    // Only dash gets the new header; the links that lead to it stay the same. The name can turn to
    // arm64 only if the program follows ./bin and then sh to this file and reads the machine
    // number there.
    tree[4].data = fixture::elf_header(2, 1, 183);
    fixture::write_archive(dir_ / "install.tar.gz", tree);
    const Made made = make(dir_ / "install.tar.gz", dir_ / "out", dir_ / "icon.ico");
    EXPECT_EQ(made.run.status, 0) << made.run.err;
    EXPECT_EQ(made.files, std::vector<std::string>{"Forvik-Lab_2.3-2.3.4-arm64.wsl"});
}

// Each bad input: one line, status 1, nothing left in the output folder.
TEST_F(ImageMaker, RefusesBadInput)
{
    const std::string in = dir_ / "install.tar.gz";
    const std::string tar = dir_ / "plain.tar";
    fixture::write_archive(tar, vendor_tree(), false);
    // Starts from a fresh vendor_tree, lets the case edit it and returns the result. Each case
    // thus differs from a good tree by its own change only, and that change is what the expected
    // line names.
    auto tree_with = [](auto change) {
        std::vector<Member> tree = vendor_tree();
        change(tree);
        return tree;
    };
    // Removes the first member with exactly this name and returns at once, because erase
    // invalidates the iterator that the loop would go on using.
    auto without = [&](const std::string& name) {
        return tree_with([&](std::vector<Member>& t) {
            for (auto it = t.begin(); it != t.end(); ++it) {
                if (it->name == name) {
                    t.erase(it);
                    return;
                }
            }
        });
    };
    // After -c and the script, the shell takes the next arguments as $0 and $1, so the paths are
    // passed as data and need no quoting inside the script. The -n keeps name and time out of the
    // gzip header.
    auto gzipped = [&](const std::string& bytes) {
        fixture::write_file(dir_ / "data", bytes);
        return testkit::run_program("/bin/sh", {"-c", "gzip -n < \"$0\" > \"$1\"", dir_ / "data", in}).status;
    };
    auto compressed_by = [&](const std::string& tool) {
        return testkit::run_program("/bin/sh", {"-c", tool + " -c < \"$0\" > \"$1\"", tar, in}).status;
    };
    // The lambda runs on the spot, so full holds the bytes of a good archive before the cases
    // start to overwrite the same path. A gzip stream ends in four bytes of CRC and four of
    // length, so flipping a bit at size - 8 damages the CRC and at size - 3 the length.
    const std::string full = [&] {
        fixture::write_archive(in, vendor_tree());
        return fixture::file_bytes(in);
    }();
    // 2^20 + 1 is 1048577, one byte over the limit, and the first bytes are a proper icon header.
    // Only the size can be the reason for the refusal.
    fixture::write_file(dir_ / "big.ico", icon_bytes((1 << 20) + 1));
    fixture::write_file(dir_ / "text.ico", "not an icon\n");

    // The input is a function, not a file made beforehand, because all cases share the path in and
    // it must be filled just before the run. The line leaves out the "wsl-image: " prefix and the
    // newline, which the loop adds.
    struct Case {
        const char* what;
        std::function<void()> input;
        std::string icon;
        std::string command;
        std::string line;
    };
    const std::string icon = dir_ / "icon.ico";
    // Each input step writes, replaces or removes the file at in, so no case depends on the one
    // before it. The lambdas hold references to locals of this test and must run before it
    // returns. The expected lines are exact: changing a message in the program means changing it
    // here.
    const std::vector<Case> cases = {
        {"not gzip", [&] { fixture::write_file(in, fixture::file_bytes(tar)); }, icon, first_boot,
         in + " is not gzip-compressed"},
        {"xz", [&] { compressed_by("xz"); }, icon, first_boot, in + " is not gzip-compressed"},
        {"zstd", [&] { compressed_by("zstd -q"); }, icon, first_boot, in + " is not gzip-compressed"},
        {"bzip2", [&] { compressed_by("bzip2"); }, icon, first_boot, in + " is not gzip-compressed"},
        {"gzip but no tar", [&] { gzipped("just some text, no archive\n"); }, icon, first_boot,
         in + " is not a tar archive: Unrecognized archive format"},
        {"truncated", [&] { fixture::write_file(in, full.substr(0, full.size() / 2)); }, icon, first_boot,
         in + ": truncated or damaged at /var/noise: truncated gzip input"},
        {"absolute member", [&] { fixture::write_archive(in, tree_with([](auto& t) { t.push_back(file("/etc/evil", "x")); })); },
         icon, first_boot, in + ": member \"/etc/evil\" is absolute or reaches outside the tree"},
        {"member with ..", [&] { fixture::write_archive(in, tree_with([](auto& t) { t.push_back(file("./usr/../../evil", "x")); })); },
         icon, first_boot, in + ": member \"./usr/../../evil\" is absolute or reaches outside the tree"},
        {"no /bin/sh", [&] { fixture::write_archive(in, without("./usr/bin/sh")); }, icon, first_boot,
         in + " has no /bin/sh"},
        {"i386 /bin/sh", [&] { fixture::write_archive(in, tree_with([](auto& t) { t[4].data = fixture::elf_header(1, 1, 3); })); },
         icon, first_boot, in + ": /bin/sh (/usr/bin/dash) is built for another CPU than x64 or arm64; the image is for x64 or arm64"},
        {"script /bin/sh", [&] { fixture::write_archive(in, tree_with([](auto& t) { t[4].data = "#!/x\n"; })); },
         icon, first_boot, in + ": /bin/sh (/usr/bin/dash) is no ELF program; the image is for x64 or arm64"},
        {"first-boot command missing", [&] { fixture::write_archive(in, vendor_tree()); }, icon,
         "/usr/lib/forvik/set-up", in + " has no executable file /usr/lib/forvik/set-up, the first-boot command"},
        {"first-boot command not executable", [&] { fixture::write_archive(in, vendor_tree()); }, icon,
         "/etc/passwd", in + " has no executable file /etc/passwd, the first-boot command"},
        {"tree holds an added file", [&] { fixture::write_archive(in, tree_with([](auto& t) { t.push_back(file("./etc/wsl-distribution.conf", "")); })); },
         icon, first_boot, in + " already holds /etc/wsl-distribution.conf, which the image adds"},
        {"tree holds the first-boot step", [&] { fixture::write_archive(in, tree_with([](auto& t) { t.push_back(dir("./usr/lib/wsl/")); t.push_back(file("usr/lib/wsl/first-boot", "")); })); },
         icon, first_boot, in + " already holds /usr/lib/wsl/first-boot, which the image adds"},
        {"tree holds a folder where the image adds a file", [&] { fixture::write_archive(in, tree_with([](auto& t) { t.push_back(file("./usr/lib/wsl/shortcut.ico/x", "")); })); },
         icon, first_boot, in + " already holds /usr/lib/wsl/shortcut.ico, which the image adds"},
        {"icon too large", [&] { fixture::write_archive(in, vendor_tree()); }, dir_ / "big.ico", first_boot,
         "the icon " + dir_ / "big.ico" + " holds 1048577 bytes, more than 1048576"},
        {"icon no .ico", [&] { fixture::write_archive(in, vendor_tree()); }, dir_ / "text.ico", first_boot,
         "the icon " + dir_ / "text.ico" + " is not an .ico file"},
        {"icon a folder", [&] { fixture::write_archive(in, vendor_tree()); }, dir_.path(), first_boot,
         "the icon " + dir_.path() + " is not a file"},
        // The gzip stream: every member's CRC and length, one layer only.
        {"wrong CRC", [&] { std::string b = full; b[b.size() - 8] ^= 1; fixture::write_file(in, b); }, icon, first_boot,
         in + ": truncated or damaged: damaged gzip data: incorrect data check"},
        {"wrong length", [&] { std::string b = full; b[b.size() - 3] ^= 1; fixture::write_file(in, b); }, icon, first_boot,
         in + ": truncated or damaged: damaged gzip data: incorrect length check"},
        {"wrong CRC of a first member", [&] { std::string b = full; b[b.size() - 8] ^= 1; fixture::write_file(in, b + full); }, icon, first_boot,
         in + ": truncated or damaged: damaged gzip data: incorrect data check"},
        {"gzip inside gzip", [&] { gzipped(full); }, icon, first_boot,
         in + " is not a tar archive: a gzip stream inside the gzip stream"},
        {"damaged header", [&] {
             std::string t = fixture::file_bytes(tar);
             // The first match is the name at the start of that member's header. A tar header
             // carries the sum of its bytes, and turning "." (46) into "X" (88) raises the real
             // sum by 42, so the stored one no longer fits. The archive is compressed afterwards,
             // so the gzip checks still pass and the tar layer has to notice.
             t[t.find("./usr/bin/sudo")] = 'X';
             gzipped(t); }, icon, first_boot,
         in + ": truncated or damaged: Damaged tar archive"},
        // Members that extraction cannot unpack, or that it leaves otherwise.
        {"hard link outside", [&] { fixture::write_archive(in, tree_with([](auto& t) { Member h; h.name = "./etc/h"; h.hardlink = "../etc/passwd"; t.push_back(h); })); },
         icon, first_boot, in + ": hard link \"/etc/h\" to \"../etc/passwd\" reaches outside the tree"},
        {"hard link to resolv.conf", [&] { fixture::write_archive(in, tree_with([](auto& t) { Member h; h.name = "./etc/h"; h.hardlink = "./etc/resolv.conf"; t.push_back(h); })); },
         icon, first_boot, in + ": /etc/h is a hard link to /etc/resolv.conf, which the image leaves out"},
        {"/bin/sh a hard link to a later member", [&] { fixture::write_archive(in, tree_with([](auto& t) {
             // Puts a hard link where the sh symlink was, while its target is appended at the very
             // end. The finished list of names would look complete; only going through the members
             // in order shows that the target does not exist yet.
             t.erase(t.begin() + 5); Member h; h.name = "./usr/bin/sh"; h.hardlink = "./usr/bin/dash-later"; t.insert(t.begin() + 5, h);
             t.push_back(file("./usr/bin/dash-later", fixture::elf_header(2, 1, 62), 0755)); })); },
         icon, first_boot, in + ": /usr/bin/sh cannot be unpacked: it links to /usr/bin/dash-later, which no earlier member made"},
        {"member through a link", [&] { fixture::write_archive(in, tree_with([](auto& t) { t.push_back(file("./bin/extra", "x")); })); },
         icon, first_boot, in + ": /bin/extra cannot be unpacked: /bin is a symbolic link, which extraction does not follow"},
        {"added file under a file", [&] { fixture::write_archive(in, tree_with([](auto& t) { t.push_back(file("./usr/lib/wsl", "x")); })); },
         icon, first_boot, in + ": /usr/lib/wsl is not a folder, and the image adds files in /usr/lib/wsl"},
        {"added folder a link leading outside", [&] { fixture::write_archive(in, tree_with([](auto& t) {
             // Takes out /usr/lib, its forvik folder and first-run, then puts a link at /usr/lib.
             // As first-run is gone with them, this case names /usr/bin/sudo as its first-boot
             // command, which is still there and executable.
             t.erase(t.begin() + 9, t.begin() + 12); t.push_back(symlink("./usr/lib", "../../../outside")); })); },
         icon, "/usr/bin/sudo", in + ": /usr/lib is not a folder, and the image adds files in /usr/lib"},
        {"/etc a file given later", [&] { fixture::write_archive(in, tree_with([](auto& t) {
             // Removes /etc and its four entries first, so that the new file does not stand in for
             // a folder with content. That is a different refusal, made by the next case.
             t.erase(t.begin() + 12, t.begin() + 17); t.push_back(file("./etc", "x")); })); },
         icon, first_boot, in + ": /etc is not a folder, and the image adds files in /etc"},
        {"folder replaced by a file", [&] { fixture::write_archive(in, tree_with([](auto& t) { t.push_back(file("./usr/lib/forvik", "x")); })); },
         icon, first_boot, in + ": /usr/lib/forvik cannot be unpacked: it would replace a folder that is not empty"},
        {"first-boot program given again, not executable", [&] { fixture::write_archive(in, tree_with([](auto& t) {
             // The same path is given twice, and the later member wins on extraction. The first
             // copy has mode 0750 and would pass, so the refusal shows that the last one, at 0644,
             // is what counts.
             t.push_back(file("./usr/lib/forvik/first-run", "#!/bin/sh\n", 0644)); })); },
         icon, first_boot, in + " has no executable file /usr/lib/forvik/first-run, the first-boot command"},
        {"sparse /bin/sh that starts with a hole", [&] { fixture::write_archive(in, tree_with([](auto& t) {
             // The first bytes stored in the archive are an ELF header, but they belong at offset
             // 8192 and the file itself begins with zeros. A check that read the first stored
             // block without looking at its offset would take this for a program.
             t[4].data = std::string(8192, '\0') + fixture::elf_header(2, 1, 62); t[4].sparse = {{8192, 64}}; })); },
         icon, first_boot, in + ": /bin/sh (/usr/bin/dash) is no ELF program; the image is for x64 or arm64"},
        {"file over 16 TiB", [&] { fixture::write_archive(in, tree_with([](auto& t) {
             // 2^44 bytes are 16 TiB. The three bytes of data start exactly there, so the file is
             // 3 bytes over the limit while almost nothing is stored.
             Member big = file("./var/huge", "end"); big.sparse_size = (int64_t{1} << 44) + 3; big.sparse = {{int64_t{1} << 44, 3}}; t.push_back(big); })); },
         icon, first_boot, in + ": /var/huge is larger than the 16 TiB that ext4, WSL's file system, holds"},
        {"member name over 4096 bytes", [&] { fixture::write_archive(in, tree_with([](auto& t) {
             // Starts with 5 bytes and adds 201 for each level until it is past 4096: 21 levels
             // give 5 + 21 * 201 = 4226 bytes. No single component is longer than 200, so only the
             // total can be refused. The expected line below builds the same name again with its
             // own loop.
             std::string deep = "./var"; while (deep.size() <= 4096) deep += "/" + std::string(200, 'd'); t.push_back(file(deep, "x")); })); },
         icon, first_boot, in + ": member \"./var/" + [] { std::string d; while (d.size() + 5 <= 4096) d += (d.empty() ? "" : "/") + std::string(200, 'd'); return d; }() + "\" is longer than 4096 bytes"},
        {"global pax header", [&] {
             // A type g header applies to the members that follow it, so it is placed in front of
             // a complete good archive. The first member after it is "./", which is why the
             // message names that one.
             const std::string records = fixture::pax_record("uid", "1000");
             fixture::write_file(in, fixture::gzip_bytes(fixture::tar_header("pax_global_header", 'g', records.size())
                 + fixture::tar_blocks(records) + fixture::file_bytes(tar))); }, icon, first_boot,
         in + ": member \"./\" reads two ways: a global pax header, which WSL's bsdtar ignores and other tar readers apply to the members after it"},
        {"long name and pax path", [&] {
             const std::string records = fixture::pax_record("path", "etc/shadow");
             // The length 13 keeps the null byte that ends a GNU long name; the twelve letters
             // alone would drop it. Three names then compete for one member: etc/harmless from the
             // long name, etc/shadow from the pax record and etc/x in the header itself.
             const std::string name("etc/harmless\0", 13);
             fixture::write_file(in, fixture::gzip_bytes(fixture::tar_header("././@LongLink", 'L', name.size()) + fixture::tar_blocks(name)
                 + fixture::tar_header("PaxHeaders/x", 'x', records.size()) + fixture::tar_blocks(records)
                 + fixture::tar_header("etc/x", '0', 0) + fixture::file_bytes(tar))); }, icon, first_boot,
         in + ": member \"etc/harmless\" reads two ways: its name given twice (a GNU long name, a pax path), which tar readers choose between differently"},
        {"empty archive", [&] { fixture::write_file(in, fixture::gzip_bytes(std::string(10240, '\0'))); }, icon, first_boot,
         in + " is an empty archive"},
        {"no such icon", [&] { fixture::write_archive(in, vendor_tree()); }, dir_ / "none.ico", first_boot,
         "cannot read the icon " + dir_ / "none.ico" + ": No such file or directory"},
        {"no such root file system", [&] { unlink(in.c_str()); }, icon, first_boot,
         "cannot read " + in + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        c.input();
        // All cases write into the same output folder. A file left by one would therefore show up
        // in the cases after it too, so the first failure reported is the one to look at.
        const Made made = make(in, dir_ / "out", c.icon, c.command);
        EXPECT_EQ(made.run.status, 1) << c.what;
        EXPECT_EQ(made.run.err, "wsl-image: " + c.line + "\n") << c.what;
        EXPECT_EQ(made.run.out, "") << c.what;
        // The message after << is evaluated only when the check fails, that is, when files is not
        // empty. Calling front() in plain code here would be undefined for an empty list.
        EXPECT_TRUE(made.files.empty()) << c.what << ": " << made.files.front();
    }
}

// The arguments follow the configure step's rules: one line, status 2.
TEST_F(ImageMaker, RefusesBadArguments)
{
    // The archive and the icon are good ones, so a refusal can only come from the option that the
    // case changes.
    fixture::write_archive(dir_ / "install.tar.gz", vendor_tree());
    const std::string name_rule = "--name must be 1 to 256 letters, digits, \".\", \"_\" and \"-\", and not Legacy: ";
    // In the case of 245 letters the name passes its own rule, but with "-1.0-x64.wsl" it comes to
    // 257 bytes, over the 255 that a file name may have. Control characters and invalid bytes are
    // expected in escaped form, such as \n or \xff, so that the message stays on one line.
    const struct { std::string option; std::string value; std::string line; } cases[] = {
        {"--name", "../../x", name_rule + "../../x"},
        {"--name", "", name_rule},
        {"--name", std::string(257, 'n'), name_rule + std::string(257, 'n')},
        {"--name", "legacy", name_rule + "legacy"},
        {"--name", std::string(245, 'n'), "--name and --version make an image name longer than 255 bytes"},
        {"--name", "new\nline", name_rule + "new\\nline"},
        {"--title", "Forvik\n/bin/rm -rf /", "--title must be UTF-8 with no control characters: Forvik\\n/bin/rm -rf /"},
        {"--title", "bad \xff byte", "--title must be UTF-8 with no control characters: bad \\xff byte"},
        {"--version", "1.2.3.4.5", "--version must be one to four dot-separated numbers, each up to 65535: 1.2.3.4.5"},
        {"--version", "65536", "--version must be one to four dot-separated numbers, each up to 65535: 65536"},
        {"--first-boot", "first-run", "--first-boot must start with an absolute path"},
        {"--source-date", "-1", "--source-date must be a number of seconds since 1970: -1"},
        {"--rootfs", "", "--rootfs, --output-dir and --icon must name files"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--rootfs", dir_ / "install.tar.gz", "--output-dir", dir_ / "out",
            "--icon", dir_ / "icon.ico", "--name", "Lab", "--version", "1.0", "--title", "Lab",
            "--first-boot", first_boot, "--source-date", "0"};
        // The list alternates between option and value, so the step of two looks at options only.
        // A value that happened to equal an option's name would not be replaced.
        for (size_t i = 0; i < args.size(); i += 2) {
            if (args[i] == c.option) {
                args[i + 1] = c.value;
            }
        }
        const testkit::run_result run = testkit::run_program(WSL_IMAGE_PROGRAM, args);
        EXPECT_EQ(run.status, 2) << c.line;
        EXPECT_EQ(run.err, "wsl-image: " + c.line + "\n");
        EXPECT_TRUE(folder_entries(dir_ / "out").empty()) << c.line;
    }
    // Names at the edge pass, and a root file system read from a pipe.
    testkit::run_options from_pipe;
    // A pipe cannot be rewound or opened a second time, so this run shows that one pass over the
    // input is enough. The name of 233 letters with "-65535.0.0.1-x64.wsl" makes 253 bytes; with
    // arm64 it would be 255, exactly the limit.
    from_pipe.stdin_data = fixture::file_bytes(dir_ / "install.tar.gz");
    const testkit::run_result run = testkit::run_program(WSL_IMAGE_PROGRAM,
        {"--rootfs", "/dev/stdin", "--output-dir", dir_ / "out", "--icon", dir_ / "icon.ico",
         "--name", std::string(233, 'n'), "--version", "65535.0.0.1", "--title", "Lab \xe2\x80\x94 2",
         "--first-boot", first_boot, "--source-date", "0"}, from_pipe);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(folder_entries(dir_ / "out"), std::vector<std::string>{std::string(233, 'n') + "-65535.0.0.1-x64.wsl"});
}

// Two makers at once into one folder, one from a path with blanks, the
// other from a pipe that stalls half-way so that their partial files are
// there together: each makes the bytes that it makes alone.
TEST_F(ImageMaker, ConcurrentRunsIntoOneFolder)
{
    const std::string in = dir_ / "root fs.tar.gz";
    fixture::write_archive(in, vendor_tree());
    const std::string out = dir_ / "two runs";
    mkdir(out.c_str(), 0755);
    // Inside the shell function $0 is still the program, while $1 to $4 are the function's own
    // arguments. The first maker gets 30000 bytes and then waits half a second; the second starts
    // after 0.2 seconds, inside that gap. For a pipeline in the background $! is the last command,
    // so wait returns the maker's status and not that of the part that feeds it.
    const testkit::run_result run = testkit::run_program("/bin/bash",
        {"-c",
         "make() { \"$0\" --rootfs \"$1\" --output-dir \"$2\" --icon \"$3\" --name \"$4\" --version 1 --title T "
         "--first-boot /usr/lib/forvik/first-run --source-date 0 >/dev/null; }\n"
         "{ head -c 30000 \"$1\"; sleep 0.5; tail -c +30001 \"$1\"; } | make /dev/stdin \"$2\" \"$3\" A & a=$!\n"
         "sleep 0.2; make \"$1\" \"$2\" \"$3\" B; b=$?\n"
         "wait $a; echo $? $b\n"
         "mkdir \"$2/alone\" && make \"$1\" \"$2/alone\" \"$3\" A && make \"$1\" \"$2/alone\" \"$3\" B",
         WSL_IMAGE_PROGRAM, in, out, dir_ / "icon.ico"});
    EXPECT_EQ(run.out, "0 0\n") << run.err;
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> made = folder_entries(out);
    // The folder gives its names in no fixed order. "alone" is among them because the runs made
    // for comparison write to a folder inside this one.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"A-1-x64.wsl", "B-1-x64.wsl", "alone"}));
    for (const char* image : {"/A-1-x64.wsl", "/B-1-x64.wsl"}) {
        const std::string bytes = fixture::file_bytes(out + image);
        // Checked separately because two empty files would compare as equal.
        EXPECT_FALSE(bytes.empty()) << image;
        EXPECT_TRUE(bytes == fixture::file_bytes(out + "/alone" + image)) << image;
    }
}

// A maker ended by a signal leaves no partial file: each signal is sent
// once the partial file is there, while the maker waits on a slow pipe
// (each maker at SIGINT's default, which a shell's background job lacks).
TEST_F(ImageMaker, SignalLeavesNoFile)
{
    fixture::write_archive(dir_ / "install.tar.gz", vendor_tree());
    // env replaces itself with the program, so the recorded process number is the maker's own and
    // the signal reaches it directly. The sleep keeps the pipe open after 30000 bytes, so the
    // maker sees no end of input. Each folder is polled up to 100 times, 0.02 seconds apart, and
    // listed before the signal; the second listing follows wait, when the makers have ended.
    const testkit::run_result run = testkit::run_program("/bin/bash",
        {"-c",
         "declare -A pids\n"
         "for s in INT TERM HUP XFSZ; do\n"
         "  mkdir \"$1/$s\"\n"
         "  { head -c 30000 \"$2\"; sleep 2; } | env --default-signal=INT \"$0\" --rootfs /dev/stdin --output-dir \"$1/$s\" \\\n"
         "    --icon \"$3\" --name N --version 1 --title T --first-boot /usr/lib/forvik/first-run --source-date 0 &\n"
         "  pids[$s]=$!\n"
         "done 2>/dev/null\n"
         "for s in INT TERM HUP XFSZ; do\n"
         "  for i in $(seq 100); do ls -A \"$1/$s\" | grep -q . && break; sleep 0.02; done\n"
         "  echo $s $(ls -A \"$1/$s\")\n"
         "  kill -$s ${pids[$s]}\n"
         "done\n"
         "wait\n"
         "for s in INT TERM HUP XFSZ; do echo $s $(ls -A \"$1/$s\"); done",
         WSL_IMAGE_PROGRAM, dir_ / "out", dir_ / "install.tar.gz", dir_ / "icon.ico"});
    std::string expected;
    for (const char* s : {"INT", "TERM", "HUP", "XFSZ"}) {
        expected += std::string(s) + " .wsl-image.XXXXXX\n";
    }
    // In the second round the listing is empty. Unquoted, it adds no word to echo, so the line is
    // the signal's name with no blank after it.
    for (const char* s : {"INT", "TERM", "HUP", "XFSZ"}) {
        expected += std::string(s) + "\n";
    }
    std::string got = run.out;
    // The prefix ".wsl-image." has 11 characters and a changing part of 6 follows it, which is
    // overwritten to make the output comparable. Moving on by 11 keeps find from matching the same
    // place forever.
    for (size_t at = 0; (at = got.find(".wsl-image.", at)) != std::string::npos; at += 11) {
        got.replace(at + 11, 6, "XXXXXX");
    }
    EXPECT_EQ(got, expected) << run.err;
}

// A make that fails leaves no file, no open descriptor and no memory
// behind (under LeakSanitizer, preloaded), at a failed fsync too, and
// after the image's stream was begun (libarchive's write buffer).
TEST_F(ImageMaker, FailuresLeaveNothing)
{
    const std::string in = dir_ / "install.tar.gz";
    fixture::write_archive(in, vendor_tree());
    const std::string full = fixture::file_bytes(in);
    std::vector<Member> no_sh = vendor_tree();
    // Index 5 is the sh link; dash itself stays in the tree.
    no_sh.erase(no_sh.begin() + 5);
    fixture::write_archive(dir_ / "no-sh.tar.gz", no_sh);
    fixture::write_file(dir_ / "truncated.tar.gz", full.substr(0, full.size() / 2));
    const struct { const char* what; std::string rootfs; std::string preload; std::string line; } cases[] = {
        {"fsync fails", in, FSYNC_FAILURE_PRELOAD,
         "cannot write " + dir_ / "out/Forvik-Lab_2.3-2.3.4-x64.wsl" + ": Input/output error"},
        {"no /bin/sh", dir_ / "no-sh.tar.gz", "", dir_ / "no-sh.tar.gz" + " has no /bin/sh"},
        {"truncated", dir_ / "truncated.tar.gz", "",
         dir_ / "truncated.tar.gz" + ": truncated or damaged at /var/noise: truncated gzip input"},
    };
    const std::string lsan = LSAN_RUNTIME;
    for (const auto& c : cases) {
        testkit::run_options options;
        // The leak checker comes first, and the library that makes fsync fail follows after a
        // colon when a case has one. The colon is left out when there is no leak checker, so the
        // list does not begin with an empty entry.
        std::string preload = lsan;
        if (!c.preload.empty()) {
            preload += (preload.empty() ? "" : ":") + c.preload;
        }
        // A leak changes the exit status to 23 and adds a report to standard error, so the
        // ordinary checks of status and message below catch it without a check of their own.
        options.env = {"LD_PRELOAD=" + preload, "LSAN_OPTIONS=detect_leaks=1:exitcode=23"};
        const testkit::run_result run = testkit::run_program(WSL_IMAGE_PROGRAM,
            {"--rootfs", c.rootfs, "--output-dir", dir_ / "out", "--icon", dir_ / "icon.ico", "--name", "Forvik-Lab_2.3",
             "--version", "2.3.4", "--title", "T", "--first-boot", first_boot, "--source-date", "0"}, options);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.err, "wsl-image: " + c.line + "\n") << c.what;
        EXPECT_EQ(folder_entries(dir_ / "out"), std::vector<std::string>{}) << c.what;
    }
    // Skips only after the cases have run, so status, message and leftover files are checked
    // without the leak checker too. A failure recorded above still counts as a failure.
    if (lsan.empty()) {
        GTEST_SKIP() << "the compiler has no LeakSanitizer runtime: leaks were not looked for";
    }
}

// A full disk: a file system of 64 KiB in a mount namespace of the test's
// own, which ends with it; as root one needs no user namespace, which a
// chroot refuses.
TEST_F(ImageMaker, FullDiskLeavesNoFile)
{
    fixture::write_archive(dir_ / "install.tar.gz", vendor_tree());
    // Mounting needs privileges. An ordinary user gets them by becoming root in a new user
    // namespace, which is what the first two options are for.
    std::vector<std::string> args = {"--user", "--map-root-user", "--mount"};
    if (geteuid() == 0) {
        args = {"--mount"};
    }
    // The mount covers the output folder only inside the namespace and is gone when the shell
    // ends. The listing therefore has to be done by the script itself; folder_entries would see
    // the folder underneath. Status 99 is kept for a mount that fails, to tell it apart from a
    // failure of the program.
    const std::vector<std::string> script = {"/bin/sh", "-c",
         "mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 99\n"
         "\"$0\" --rootfs \"$2\" --output-dir \"$1\" --icon \"$3\" --name N --version 1 --title T "
         "--first-boot /usr/lib/forvik/first-run --source-date 0\n"
         "status=$?; ls -A \"$1\"; exit $status",
         WSL_IMAGE_PROGRAM, dir_ / "out", dir_ / "install.tar.gz", dir_ / "icon.ico"};
    args.insert(args.end(), script.begin(), script.end());
    const testkit::run_result run = testkit::run_program("/usr/bin/unshare", args);
    // Either the mount was refused or unshare itself failed, which its message at the start of
    // standard error shows. Both say something about the machine and nothing about the program, so
    // the test is skipped.
    if (run.status == 99 || run.err.rfind("unshare: ", 0) == 0) {
        GTEST_SKIP() << "no mount namespace here: " << run.err;
    }
    EXPECT_EQ(run.status, 1);
    // Covers two things at once: the program printed no image path, and ls found nothing, hidden
    // names included.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "wsl-image: cannot write the image in " + dir_ / "out" + ": Write error: No space left on device\n");
}

// A write refused half-way, where no mount namespace can be had: a file
// size limit, with SIGXFSZ ignored so that write fails with EFBIG.
TEST_F(ImageMaker, RefusedWriteLeavesNoFile)
{
    fixture::write_archive(dir_ / "install.tar.gz", vendor_tree());
    // A shell that counts in blocks of 512 bytes makes 128 a limit of 64 KiB, and one that counts
    // in 1024 makes it 128 KiB; the noise member exceeds both. An ignored signal stays ignored in
    // the programs that the shell starts, which is how the trap reaches the maker.
    const testkit::run_result run = testkit::run_program("/bin/sh",
        {"-c",
         "trap '' XFSZ; ulimit -f 128\n"
         "\"$0\" --rootfs \"$2\" --output-dir \"$1\" --icon \"$3\" --name N --version 1 --title T "
         "--first-boot /usr/lib/forvik/first-run --source-date 0\n"
         "status=$?; ls -A \"$1\"; exit $status",
         WSL_IMAGE_PROGRAM, dir_ / "out", dir_ / "install.tar.gz", dir_ / "icon.ico"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "wsl-image: cannot write the image in " + dir_ / "out" + ": Write error: File too large\n");
}

}  // namespace
