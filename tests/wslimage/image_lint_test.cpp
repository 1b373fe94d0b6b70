// SPDX-License-Identifier: MIT
// wsl-image-lint on images made here: a sound one passes, and each broken
// rule gives its one line, an error or a warning.
#include "archive_fixture.h"
#include "tests/testkit/run_program.h"

#include <archive_entry.h>
#include <functional>
#include <gtest/gtest.h>

namespace {

using fixture::Member;

// Builds a sound image in memory, writes it to disk, runs the lint program on it as a child and
// compares the output and exit status with what is expected. The rule cases start from a fresh
// copy of that image, change it in place or add entries to it, and expect one finding followed by
// a count. They therefore rest on the base image giving no finding of its own, and on the line
// counts and sizes of its files, which appear in the messages. The name of the image file is part
// of the input too, as it may state a CPU.
Member entry(const std::string& name, mode_t type, mode_t perm, const std::string& data = "")
{
    Member m;
    m.name = name;
    m.type = type;
    m.perm = perm;
    m.data = data;
    // For a link the last argument is the target: it moves to symlink and the data is emptied, so
    // that the link is written without contents.
    if (type == AE_IFLNK) {
        m.symlink = data;
        m.data.clear();
    }
    return m;
}

const std::string conf_text =
    "[oobe]\ncommand = /usr/lib/wsl/first-boot\ndefaultUid = 1000\ndefaultName = Lab\n"
    "[shortcut]\nicon = /usr/lib/wsl/lab.ico\n"
    "[windowsterminal]\nprofileTemplate = /usr/lib/wsl/profile.json\n";

// Returned by value, so a case can change its copy freely. /bin/sh is reached through two links,
// ./bin to usr/bin and then sh to dash, which is why messages about it name /usr/bin/dash.
std::vector<Member> sound_image()
{
    return {
        entry("./", AE_IFDIR, 0755),
        entry("./bin", AE_IFLNK, 0777, "usr/bin"),
        entry("./usr/bin/dash", AE_IFREG, 0755, fixture::elf_header(2, 1, 62)),
        entry("./usr/bin/sh", AE_IFLNK, 0777, "dash"),
        entry("./usr/bin/bash", AE_IFREG, 0755, fixture::elf_header(2, 1, 62)),
        entry("./etc/passwd", AE_IFREG, 0644, "root:x:0:0:root:/root:/bin/bash\nbin:x:2:2:bin:/bin:/usr/sbin/nologin\n"),
        entry("./etc/shadow", AE_IFREG, 0640, "root:*:19000:0:99999:7:::\nbin:!:19000::::::\n"),
        entry("./etc/wsl-distribution.conf", AE_IFREG, 0644, conf_text),
        entry("./usr/lib/wsl/first-boot", AE_IFREG, 0755, "#!/bin/sh\n"),
        entry("./usr/lib/wsl/lab.ico", AE_IFREG, 0644, std::string("\0\0\1\0icon", 8)),
        entry("./usr/lib/wsl/profile.json", AE_IFREG, 0640, "{\"profiles\": [{}]}\n"),
    };
}

// The pointer goes into the vector, so it holds only until the vector grows. A name that is not
// there fails the test but still gives a member, so that a case can write through the result
// without a null check.
Member* find(std::vector<Member>& image, const std::string& name)
{
    for (Member& m : image) {
        if (m.name == name) {
            return &m;
        }
    }
    ADD_FAILURE() << "no " << name;
    // Static so that the pointer outlives the call; what a case writes to it changes no image.
    static Member none;
    return &none;
}

// WSL_IMAGE_LINT_PROGRAM has to be defined at compile time as the path of the program. The image
// path is passed in full and comes back at the start of each expected output line.
testkit::run_result lint(const std::string& path)
{
    return testkit::run_program(WSL_IMAGE_LINT_PROGRAM, {path});
}

// The base for the table below: if the unchanged image gave a finding, the cases there would get
// an extra line as well.
TEST(ImageLint, SoundImagePasses)
{
    testkit::temp_dir dir;
    const std::string image = dir / "Lab-1-x64.wsl";
    fixture::write_archive(image, sound_image());
    const testkit::run_result run = lint(image);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, image + ": 0 errors, 0 warnings\n");
    EXPECT_EQ(run.err, "");
}

// One case a rule: the change to the sound image and the line it gives.
TEST(ImageLint, EachRuleBroken)
{
    using Change = std::function<void(std::vector<Member>&)>;
    // The line is given without the path in front, and its first word decides the expected count
    // and exit status. A change should break one rule alone: the arm64 case renames bash because
    // its x64 header would otherwise be a second mismatch. Names without a CPU, such as Lab-1.wsl,
    // leave it to /bin/sh, so an arm64 bash beside an x64 dash is the odd one. The large icon is
    // the 8 bytes of the sound one plus 1048576, hence 1048584. Cases that repeat a section expect
    // the later value to count.
    const struct { const char* file_name; Change change; const char* line; } cases[] = {
        // The file.
        {"Lab-1.tar.gz", [](auto&) {}, "error: the name does not end in .wsl"},
        {"Lab-1-x64.wsl", [](auto& t) { t.push_back(entry("/etc/evil", AE_IFREG, 0644)); },
         "error: member \"/etc/evil\" is not relative to the root or holds \"..\""},
        {"Lab-1-x64.wsl", [](auto& t) { Member m = entry("./usr/bin/ls", AE_IFREG, 0755); m.xattrs = {{"security.selinux", "x"}}; t.push_back(m); },
         "warning: 1 entries carry the extended attribute security.selinux, which WSL 1 does not support"},
        // /etc/wsl-distribution.conf and the files it names.
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/wsl-distribution.conf")->perm = 0600; },
         "error: /etc/wsl-distribution.conf has mode 0600, not 0644 or 0664"},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/wsl-distribution.conf")->uid = 1000; },
         "error: /etc/wsl-distribution.conf is owned by 1000:0, not 0:0"},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/wsl-distribution.conf")->data += "[oobe]\nkernel = yes\n"; },
         "error: /etc/wsl-distribution.conf line 10: unknown key oobe.kernel"},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/wsl-distribution.conf")->data += "[shortcut]\nenabled = maybe\n"; },
         "error: /etc/wsl-distribution.conf line 10: shortcut.enabled is not true or false: maybe"},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/wsl-distribution.conf")->data += "[oobe]\ndefaultUid = 1001\n"; },
         "warning: oobe.defaultUid is 1001, not 1000"},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/wsl-distribution.conf")->data += "[oobe]\ncommand = /usr/lib/wsl/first-boot --now\n"; },
         "error: oobe.command /usr/lib/wsl/first-boot --now is not a file in the image"},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/lib/wsl/first-boot")->perm = 0644; },
         "error: oobe.command /usr/lib/wsl/first-boot has mode 0644, not 0755 or 0775"},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/lib/wsl/first-boot")->name = "./opt/first-boot";
                                        // The link keeps the configured path leading to an
                                        // executable file, so that only its place under /opt is
                                        // wrong. It is added after the last use of the pointer
                                        // from find(), since push_back may move the members.
                                        t.push_back(entry("./usr/lib/wsl/first-boot", AE_IFLNK, 0777, "/opt/first-boot")); },
         "warning: oobe.command /usr/lib/wsl/first-boot is not under /usr/lib/wsl or /usr/libexec/wsl"},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/lib/wsl/lab.ico")->data += std::string(1 << 20, 'x'); },
         "error: shortcut.icon /usr/lib/wsl/lab.ico holds 1048584 bytes, more than 1 MiB"},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/lib/wsl/lab.ico")->data = "PNG"; },
         "error: shortcut.icon /usr/lib/wsl/lab.ico is not an .ico file"},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/lib/wsl/lab.ico")->name = "./usr/lib/wsl/other.ico"; },
         "warning: shortcut.icon /usr/lib/wsl/lab.ico is not a file in the image"},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/lib/wsl/profile.json")->perm = 0644; },
         "error: windowsTerminal.profileTemplate /usr/lib/wsl/profile.json has mode 0644, not 0640 or 0660"},
        // The rest of the tree.
        {"Lab-1-arm64.wsl", [](auto& t) { find(t, "./usr/bin/bash")->name = "./usr/bin/bash.x64"; }, "error: /bin/sh (/usr/bin/dash) is built for x64, not for arm64, the image's CPU"},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/bin/dash")->data = "#!/x\n"; }, "error: /bin/sh (/usr/bin/dash) is not an ELF program"},
        {"Lab-1.wsl", [](auto& t) { find(t, "./usr/bin/dash")->data = fixture::elf_header(1, 1, 3); },
         "error: /bin/sh (/usr/bin/dash) is built for another CPU than x64 or arm64"},
        {"Lab-1.wsl", [](auto& t) { find(t, "./usr/bin/bash")->data = fixture::elf_header(2, 1, 183); },
         "error: /bin/bash (/usr/bin/bash) is built for arm64, not for x64, the image's CPU"},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/bin/dash")->perm = 0700; }, "error: /bin/sh (/usr/bin/dash) has mode 0700, not 0755 or 0775 or 0555"},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/bin/sh")->name = "./usr/bin/sh.gone"; }, "error: there is no /bin/sh"},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/bin/bash")->data = fixture::elf_header(2, 1, 183); },
         "error: /bin/bash (/usr/bin/bash) is built for arm64, not for x64, the image's CPU"},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/passwd")->data = "toor:x:0:0::/root:/bin/sh\n"; }, "error: /etc/passwd has no user root with uid 0"},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/passwd")->data += "daemon:x:2:2:daemon:/:/bin/sh\n"; }, "error: /etc/passwd line 3: uid 2 is given twice"},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/passwd")->data += "ana:x:1000\n"; }, "error: /etc/passwd line 3 is not name:password:uid:gid:gecos:home:shell"},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/passwd")->data += "ana:x:1000:1000::/home/ana:/bin/sh\n"; },
         "warning: /etc/passwd already has the user ana with uid 1000, whom the first-boot step is meant to make"},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/passwd")->perm = 0600; }, "error: /etc/passwd has mode 0600, not 0644 or 0664"},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/shadow")->perm = 0644; }, "error: /etc/shadow has mode 0644, not 0640 or 0600 or 0000"},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/shadow")->data += "ana:$y$j9T$salt$hash:19000::::::\n"; }, "error: /etc/shadow holds a password hash for ana"},
        {"Lab-1-x64.wsl", [](auto& t) { t.push_back(entry("./etc/resolv.conf", AE_IFREG, 0644, "nameserver 192.0.2.1\n")); },
         "error: there is an /etc/resolv.conf, which WSL writes itself"},
        {"Lab-1-x64.wsl", [](auto& t) { t.push_back(entry("./boot/vmlinuz-6.1.0-amd64", AE_IFREG, 0644, "kernel")); },
         "error: there is a kernel, /boot/vmlinuz-6.1.0-amd64, which WSL brings itself"},
        {"Lab-1-x64.wsl", [](auto& t) { t.push_back(entry("./etc/wsl.conf", AE_IFREG, 0644, "[user]\ndefault = ana\n")); },
         "warning: /etc/wsl.conf sets the default user (ana), which the first-boot step should set"},
        {"Lab-1-x64.wsl", [](auto& t) { t.push_back(entry("./etc/wsl.conf", AE_IFREG, 0600, "")); }, "error: /etc/wsl.conf has mode 0600, not 0644 or 0664"},
        {"Lab-1-x64.wsl", [](auto& t) { t.push_back(entry("./etc/wsl.conf", AE_IFREG, 0644, "[boot]\nsystemd = true\n")); }, "error: there is no /sbin/init"},
        {"Lab-1-x64.wsl", [](auto& t) { t.push_back(entry("./etc/systemd/system/multi-user.target.wants/systemd-resolved.service", AE_IFLNK, 0777,
                                                          "/usr/lib/systemd/system/systemd-resolved.service")); },
         "warning: the systemd unit systemd-resolved.service is enabled, which fights WSL"},
    };
    for (const auto& c : cases) {
        // A directory for each case, since many of them use the same file name; it is removed at
        // the end of the round.
        testkit::temp_dir dir;
        std::vector<Member> image = sound_image();
        c.change(image);
        const std::string path = dir / c.file_name;
        fixture::write_archive(path, image);
        const testkit::run_result run = lint(path);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        const bool error = std::string(c.line).rfind("error: ", 0) == 0;
        // The count line uses the singular for one and the plural for zero.
        const std::string count = error ? "1 error, 0 warnings" : "0 errors, 1 warning";
        // The whole output is compared, so a second finding fails the case even when the expected
        // one is there.
        EXPECT_EQ(run.out, path + ": " + c.line + "\n" + path + ": " + count + "\n");
        // A warning alone leaves the exit status at 0.
        EXPECT_EQ(run.status, error ? 1 : 0) << c.line;
    }
}

// Images that cannot be read at all.
TEST(ImageLint, UnreadableImages)
{
    testkit::temp_dir dir;
    const std::string path = dir / "Lab-1-x64.wsl";
    // The same sound tree as a plain tar, so that the missing compression is what is wrong with
    // it.
    fixture::write_archive(path, sound_image(), false);
    testkit::run_result run = lint(path);
    EXPECT_EQ(run.status, 1);
    // Only the first line is compared, which leaves open what else is reported about such an
    // image.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), path + ": error: is not compressed with gzip or xz");
    // Overwrites the image under the same name, so the name stays valid and the contents alone are
    // at fault.
    fixture::write_file(path, "not an archive at all\n");
    run = lint(path);
    EXPECT_EQ(run.status, 1);
    // The end of the message is libarchive's own wording, so this check depends on the library's
    // text.
    EXPECT_EQ(run.out, path + ": error: is not a tar archive: Unrecognized archive format\n" + path + ": 1 error, 0 warnings\n");
}

}  // namespace
