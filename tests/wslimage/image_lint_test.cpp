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

// Builds a small root file system as a list of members, changes it for one case, packs it as an
// archive, runs the linter on it as a separate program and compares what it prints with the
// findings expected. The tables share one starting tree, sound_image, and edit it through
// functions that look members up by name. Each table row holds just its findings; run_cases puts
// the path before them, counts errors and warnings, and derives the summary line and the exit
// status. Text is compared whole, so wording, order and attribution of the findings all count.
Member entry(const std::string& name, mode_t type, mode_t perm, const std::string& data = "")
{
    Member m;
    m.name = name;
    m.type = type;
    m.perm = perm;
    m.data = data;
    // A link is given by its target in DATA. The target moves to the symlink field and the
    // contents are emptied, so that the member does not claim to hold data as well.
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

// The tree that breaks no rule. Members are listed in archive order, and the conf stands ahead of
// the files that it names, so a reader going through once meets the paths before the files.
// /bin/sh is reached through two links, bin to usr/bin and then sh to dash, which is why findings
// print it as /bin/sh (/usr/bin/dash).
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

// Looks up a member by its exact name, the leading "./" included, and gives the first that
// matches. The pointer leads into the vector, so it must be used before a member is added:
// push_back may move the members and leave it dangling. After a rename the member is found by its
// new name alone.
Member* find(std::vector<Member>& image, const std::string& name)
{
    for (Member& m : image) {
        if (m.name == name) {
            return &m;
        }
    }
    // ADD_FAILURE marks the test as failed but lets it run on, unlike a fatal assertion, so the
    // function still owes its caller a member to write to.
    ADD_FAILURE() << "no " << name;
    // Static, so that the pointer stays valid after the return. A caller can then write through
    // the result without a null check, and the edit does not reach the image.
    static Member none;
    return &none;
}

// Runs the linter with the image's path as its one argument. The path comes back at the head of
// each output line, which is why the expected text is built from the same string.
// WSL_IMAGE_LINT_PROGRAM has to be defined when this is compiled.
testkit::run_result lint(const std::string& path)
{
    return testkit::run_program(WSL_IMAGE_LINT_PROGRAM, {path});
}

// The ground for the tables below: they expect the findings of their change and no others, so a
// finding on the unchanged image would turn up in their output too. Standard error is checked here
// and not in run_cases.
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

// Who says so, as the linter's lines end.
const std::string wsl = " (WSL, not the maintainers' check)";
const std::string check = " (the maintainers' check, not WSL)";
// The suffix is part of the compared line, so a finding blamed on the wrong side fails even when
// its text is right. This one is for a rule that both enforce; where the two differ over the same
// line, a table lists a finding for each.
const std::string both = " (WSL and the maintainers' check)";
const std::string reviewers = " (WSL's reviewers)";
const std::string own = " (the linter's own rule: neither WSL nor the maintainers' check enforces it)";
const std::string conf = "/etc/wsl-distribution.conf";

using Change = std::function<void(std::vector<Member>&)>;

// Replaces the whole contents of the conf and leaves its mode and owner. The path in findings
// starts at "/", the member's name at "./", so the first character is cut off and "./" put before
// the rest. TEXT is captured by value, as the function runs long after the argument is gone.
Change set_conf(const std::string& text)
{
    return [text](auto& t) { find(t, "./" + conf.substr(1))->data = text; };
}

// Appends a regular file owned by 0:0 at the end of the archive. It does not look for a member of
// that name, so a file of the sound image has to be edited through find instead, or the archive
// would hold it twice.
Change add_file(const std::string& name, const std::string& text, mode_t perm = 0644)
{
    return [=](auto& t) { t.push_back(entry(name, AE_IFREG, perm, text)); };
}

// The conf of the sound image with FROM replaced by TO.
std::string conf_with(const std::string& from, const std::string& to)
{
    // Works on a copy, so the cases do not see each other's edits.
    std::string text = conf_text;
    text.replace(text.find(from), from.size(), to);
    return text;
}

// One change to the sound image and what the linter must say about it. The file name is part of
// the test, since its ending and the CPU in it bear on the findings. The lines stand in the order
// of the output, without the path before them or the summary after them; an empty list means that
// the image must pass with no finding.
struct Case {
    const char* file_name;
    Change change;
    std::vector<std::string> lines;   // each "error: ..." or "warning: ..."
};

// Makes, packs and lints one image for each case, and builds the full expected output from the
// case's short lines. For one error and one warning that is two lines with the path in front and
// then "1 error, 1 warning", with exit status 1.
void run_cases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        // Folder and image are made anew inside the loop. Most cases use the same file name, and
        // the changes edit the tree in place, so sharing either would carry one case over into the
        // next.
        testkit::temp_dir dir;
        std::vector<Member> image = sound_image();
        c.change(image);
        const std::string path = dir / c.file_name;
        fixture::write_archive(path, image);
        const testkit::run_result run = lint(path);
        std::string expected;
        int errors = 0;
        int warnings = 0;
        for (const std::string& line : c.lines) {
            expected += path + ": " + line + "\n";
            // With 0 as its start, rfind can match at the very beginning alone, so this asks
            // whether the line starts with "error: ". A line with any other start counts as a
            // warning, and a misspelt prefix therefore shows up as a wrong summary as well as a
            // wrong line.
            line.rfind("error: ", 0) == 0 ? ++errors : ++warnings;
        }
        // The linter writes the singular for exactly 1, so 0 takes the plural: "0 errors, 1
        // warning".
        expected += path + ": " + std::to_string(errors) + (errors == 1 ? " error, " : " errors, ")
            + std::to_string(warnings) + (warnings == 1 ? " warning\n" : " warnings\n");
        // The cases have no names; the first expected line tells which one failed.
        EXPECT_EQ(run.out, expected) << (c.lines.empty() ? "no finding" : c.lines.front());
        // Warnings alone leave the exit status at 0, and one error is enough for 1. Whoever runs
        // the linter in a build is thus stopped by errors only.
        EXPECT_EQ(run.status, errors > 0 ? 1 : 0) << run.out;
    }
}

// How WSL and the maintainers' check read the conf's lines, where they differ.
TEST(ImageLint, ConfReadTwoWays)
{
    run_cases({
        {"Lab-1-x64.wsl", set_conf("; made by hand\n" + conf_text),
         {"error: " + conf + " line 1: WSL stops reading here, since a \";\" starts no comment, and takes nothing "
          "from this line on" + wsl}},
        {"Lab-1-x64.wsl", set_conf(conf_with("[oobe]", "[ oobe ]")),
         {"error: " + conf + " line 1: WSL stops reading here, since a section name is a letter, then letters and "
          "digits, in brackets with no blank, and takes nothing from this line on" + wsl,
          "error: " + conf + " line 2:  oobe .command is not a key of the file" + check,
          "error: " + conf + " line 3:  oobe .defaultUid is not a key of the file" + check,
          "error: " + conf + " line 4:  oobe .defaultName is not a key of the file" + check}},
        {"Lab-1-x64.wsl", set_conf(conf_with("[oobe]\n", "[oobe]\ncommand = /usr/lib/wsl/gone\n")),
         {"error: " + conf + " line 3: oobe.command is given again (first on line 2), and WSL keeps the first value, "
          "while the maintainers' check stops" + both,
          "error: oobe.command \"/usr/lib/wsl/gone\" is not a file in the image" + wsl}},
        {"Lab-1-x64.wsl", set_conf(conf_with("first-boot\n", "first-boot # the step\n")),
         {"warning: " + conf + " line 2: the maintainers' check reads the value of oobe.command as "
          "\"/usr/lib/wsl/first-boot # the step\", WSL as \"/usr/lib/wsl/first-boot\"" + check,
          "error: oobe.command \"/usr/lib/wsl/first-boot # the step\" is not a file in the image" + check}},
        {"Lab-1-x64.wsl", set_conf(conf_with("defaultName = Lab", "defaultName: Lab")),
         {"error: " + conf + " line 4: WSL stops reading here, since \":\" is no delimiter, and takes nothing from "
          "this line on" + wsl}},
        {"Lab-1-x64.wsl", set_conf(conf_with("defaultUid", "  defaultUid")),
         {"warning: " + conf + " line 2: the maintainers' check reads the value of oobe.command as "
          "\"/usr/lib/wsl/first-boot\\ndefaultUid = 1000\", WSL as \"/usr/lib/wsl/first-boot\"" + check,
          "warning: " + conf + " line 3: the maintainers' check takes this indented line as more of the value on "
          "line 2, WSL as the key oobe.defaultUid" + check,
          "error: oobe.command \"/usr/lib/wsl/first-boot\\ndefaultUid = 1000\" is not a file in the image" + check}},
        {"Lab-1-x64.wsl", set_conf(conf_with("command = /usr/lib/wsl/first-boot", "command = \"/usr/lib/wsl/first-boot\"")),
         {"warning: " + conf + " line 2: the maintainers' check reads the value of oobe.command as "
          "\"\"/usr/lib/wsl/first-boot\"\", WSL as \"/usr/lib/wsl/first-boot\"" + check,
          "error: oobe.command \"\"/usr/lib/wsl/first-boot\"\" is not a file in the image" + check}},
        {"Lab-1-x64.wsl", set_conf(conf_with("[shortcut]", "[Shortcut]")),
         {"error: " + conf + " line 6: Shortcut.icon is not a key of the file" + check,
          "warning: there is no shortcut.icon, so the shortcut gets WSL's own icon" + check}},
        {"Lab-1-x64.wsl", set_conf("defaultName = Lab\n" + conf_text),
         {"error: " + conf + " line 1: the maintainers' check stops here: a key stands before any section" + check}},
        {"Lab-1-x64.wsl", set_conf(conf_text + "[oobe]\n"),
         {"error: " + conf + " line 9: the maintainers' check stops here: the section [oobe] is given twice" + check}},
        {"Lab-1-x64.wsl", set_conf(conf_text + "[more]\nnot a key\n"),
         {"error: " + conf + " line 10: WSL stops reading here, since a key is a letter, then letters and digits, "
          "then \"=\", and takes nothing from this line on, and the maintainers' check stops too: the line has no "
          "\"=\" or \":\"" + both}},
        // What both read alike.
        {"Lab-1-x64.wsl", set_conf("# a comment\n\r\n" + conf_with("[oobe]", "[OoBe] # WSL's own")),
         {"error: " + conf + " line 4: OoBe.command is not a key of the file" + check,
          "error: " + conf + " line 5: OoBe.defaultUid is not a key of the file" + check,
          "error: " + conf + " line 6: OoBe.defaultName is not a key of the file" + check}},
        {"Lab-1-x64.wsl", set_conf(conf_with("\n[shortcut]\n", "\n[shortcut]\nenabled = TRUE\n") + "enabled = 0\n"), {}},
        {"Lab-1-x64.wsl", set_conf(conf_with("\n[shortcut]\n", "\n[shortcut]\nenabled = 1\n\t\n")), {}},
    });
}

// The keys of the conf and the files that they name.
TEST(ImageLint, ConfKeys)
{
    // The check compares defaultUid as text, while WSL reads a number. 0x3e8 is 3*256 + 14*16 + 8
    // = 1000 and 01750 is 512 + 448 + 40 = 1000, so neither troubles WSL, yet both get the
    // warning. 10a0 is no number at all and gets a finding from each side. A defaultName of 256
    // letters passes and one of 257 does not; the finding quotes the first 256 bytes and then
    // gives the full length.
    run_cases({
        {"Lab-1-x64.wsl", set_conf(conf_with("defaultName", "kernel = yes\ndefaultName")),
         {"error: " + conf + " line 4: oobe.kernel is not a key of the file" + check}},
        {"Lab-1-x64.wsl", set_conf(conf_with("icon", "enabled = maybe\nicon")),
         {"error: " + conf + " line 6: shortcut.enabled \"maybe\" is not true, false, 1 or 0" + wsl}},
        {"Lab-1-x64.wsl", set_conf(conf_with("defaultUid = 1000", "defaultUid = 1001")),
         {"warning: " + conf + " line 3: oobe.defaultUid is \"1001\", not 1000" + check}},
        {"Lab-1-x64.wsl", set_conf(conf_with("defaultUid = 1000", "defaultUid = 10a0")),
         {"error: " + conf + " line 3: oobe.defaultUid \"10a0\" is not a user id, so WSL makes no user the default" + wsl,
          "warning: " + conf + " line 3: oobe.defaultUid is \"10a0\", not 1000" + check}},
        {"Lab-1-x64.wsl", set_conf(conf_with("defaultUid = 1000", "defaultUid = 0x3e8")),
         {"warning: " + conf + " line 3: oobe.defaultUid is \"0x3e8\", not 1000" + check}},
        {"Lab-1-x64.wsl", set_conf(conf_with("defaultUid = 1000", "defaultUid = 01750")),
         {"warning: " + conf + " line 3: oobe.defaultUid is \"01750\", not 1000" + check}},
        {"Lab-1-x64.wsl", set_conf(conf_with("defaultName = Lab", "defaultName = legacy")),
         {"error: " + conf + " line 4: oobe.defaultName \"legacy\" is not 1 to 256 letters, digits, \".\", \"_\" and "
          "\"-\" other than Legacy, so WSL refuses to register it" + wsl}},
        {"Lab-1-x64.wsl", set_conf(conf_with("defaultName = Lab", "defaultName = " + std::string(257, 'L'))),
         {"error: " + conf + " line 4: oobe.defaultName \"" + std::string(256, 'L') + "\"... (257 bytes) is not 1 to 256 letters, "
          "digits, \".\", \"_\" and \"-\" other than Legacy, so WSL refuses to register it" + wsl}},
        {"Lab-1-x64.wsl", set_conf(conf_with("defaultName = Lab", "defaultName = " + std::string(256, 'L'))), {}},
        {"Lab-1-x64.wsl", set_conf(conf_with("first-boot\n", "first-boot --now\n")),
         {"error: oobe.command \"/usr/lib/wsl/first-boot --now\" is not a file in the image" + check}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/lib/wsl/first-boot")->perm = 0644; },
         {"error: oobe.command \"/usr/lib/wsl/first-boot\" is not executable, so the first boot fails at every start" + wsl,
          "warning: oobe.command \"/usr/lib/wsl/first-boot\" has mode 0644, not 0755 or 0775" + check}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/lib/wsl/first-boot")->uid = 1000; },
         {"warning: oobe.command \"/usr/lib/wsl/first-boot\" is owned by 1000:0, not 0:0" + check}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/lib/wsl/first-boot")->name = "./opt/first-boot";
                                        // The old path stays as a link to the moved file, so the
                                        // command still exists and stays executable. The warning
                                        // about its folder shows that the linter judges the place
                                        // where the link ends, though it prints the path as the
                                        // conf gives it. The link is added last, when the pointer
                                        // from find is no longer needed.
                                        t.push_back(entry("./usr/lib/wsl/first-boot", AE_IFLNK, 0777, "/opt/first-boot")); },
         {"warning: oobe.command \"/usr/lib/wsl/first-boot\" is not under /usr/lib/wsl or /usr/libexec/wsl" + check}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/lib/wsl/first-boot")->name = "./usr/lib/wsl/other"; },
         {"error: oobe.command \"/usr/lib/wsl/first-boot\" is not a file in the image" + both}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/lib/wsl/lab.ico")->data += std::string(1 << 20, 'x'); },
         {"error: shortcut.icon \"/usr/lib/wsl/lab.ico\" holds 1048584 bytes, more than 1 MiB" + both}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/lib/wsl/lab.ico")->data = "PNG"; },
         {"warning: shortcut.icon \"/usr/lib/wsl/lab.ico\" is not an .ico file" + own}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/lib/wsl/lab.ico")->name = "./usr/lib/wsl/other.ico"; },
         {"error: shortcut.icon \"/usr/lib/wsl/lab.ico\" is not a file in the image" + both}},
        {"Lab-1-x64.wsl", set_conf(conf_with("icon = /usr/lib/wsl/lab.ico", "icon = /usr/lib/../lib/wsl/lab.ico")),
         {"error: shortcut.icon \"/usr/lib/../lib/wsl/lab.ico\" holds \"..\", which WSL refuses" + wsl}},
        // A shortcut or profile turned off: WSL reads no file for it, the check does.
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/lib/wsl/lab.ico")->name = "./usr/lib/wsl/other.ico";
                                        // A template that is an array would be an error for WSL in
                                        // an enabled profile. No such line is expected here, which
                                        // shows that the switch silences WSL's reading of the
                                        // contents.
                                        find(t, "./usr/lib/wsl/profile.json")->data = "[]";
                                        // The icon's switch goes in right after its section
                                        // heading. The template's can simply be appended, because
                                        // [windowsterminal] is the last section of the conf. Both
                                        // spellings, false and FALSE, must turn their part off.
                                        find(t, "./etc/wsl-distribution.conf")->data = conf_with("[shortcut]\n", "[shortcut]\nenabled = false\n")
                                            + "enabled = FALSE\n"; },
         {"error: shortcut.icon \"/usr/lib/wsl/lab.ico\" is not a file in the image" + check}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/lib/wsl/lab.ico")->perm = 0600; },
         {"warning: shortcut.icon \"/usr/lib/wsl/lab.ico\" has mode 0600, not 0644 or 0664" + check}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/lib/wsl/lab.ico")->name = "./usr/share/icons/lab.ico";
                                        // File and conf move together. Were just one of them
                                        // changed, the icon would be reported as missing, and the
                                        // rule about its folder would not be what is tested.
                                        find(t, "./etc/wsl-distribution.conf")->data = conf_with("/usr/lib/wsl/lab.ico", "/usr/share/icons/lab.ico"); },
         {"warning: shortcut.icon \"/usr/share/icons/lab.ico\" is not under /usr/lib/wsl or /usr/share/wsl" + check}},
        {"Lab-1-x64.wsl", set_conf(conf_with("[shortcut]\nicon = /usr/lib/wsl/lab.ico\n", "")),
         {"warning: there is no shortcut.icon, so the shortcut gets WSL's own icon" + check}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/lib/wsl/profile.json")->perm = 0644; },
         {"warning: windowsterminal.profileTemplate \"/usr/lib/wsl/profile.json\" has mode 0644, not 0640 or 0660" + check}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/lib/wsl/profile.json")->name = "./usr/lib/wsl/other.json"; },
         {"error: windowsterminal.profileTemplate \"/usr/lib/wsl/profile.json\" is not a file in the image" + both}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/lib/wsl/profile.json")->data += std::string(1 << 20, ' '); },
         {"error: windowsterminal.profileTemplate \"/usr/lib/wsl/profile.json\" holds 1048595 bytes, more than 1 MiB" + both}},
        // A template that WSL does not use: not JSON, no "profiles" array, comments.
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/lib/wsl/profile.json")->data = "{\"profiles\": [{}]"; },
         {"error: windowsterminal.profileTemplate \"/usr/lib/wsl/profile.json\" is not a JSON object with a "
          "\"profiles\" array and no comments, so WSL makes no Terminal profile" + wsl}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/lib/wsl/profile.json")->data = "{\"profiles\": {}}"; },
         {"error: windowsterminal.profileTemplate \"/usr/lib/wsl/profile.json\" is not a JSON object with a "
          "\"profiles\" array and no comments, so WSL makes no Terminal profile" + wsl}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/lib/wsl/profile.json")->data = "// made by hand\n{\"profiles\": []}"; },
         {"error: windowsterminal.profileTemplate \"/usr/lib/wsl/profile.json\" is not a JSON object with a "
          "\"profiles\" array and no comments, so WSL makes no Terminal profile" + wsl}},
        // Read in a second pass, as the conf comes first and the template is not under /usr/lib/wsl.
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/lib/wsl/profile.json")->data = "[]";
                                        // The contents are set before the rename, since find would
                                        // no longer know the member by its old name afterwards.
                                        find(t, "./usr/lib/wsl/profile.json")->name = "./opt/profile.json";
                                        // Two findings are due, as contents and place are judged
                                        // apart: WSL does not use an array as a template, and the
                                        // check wants the file under /usr/lib/wsl.
                                        find(t, "./etc/wsl-distribution.conf")->data = conf_with("/usr/lib/wsl/profile.json", "/opt/profile.json"); },
         {"error: windowsterminal.profileTemplate \"/opt/profile.json\" is not a JSON object with a "
          "\"profiles\" array and no comments, so WSL makes no Terminal profile" + wsl,
          "warning: windowsterminal.profileTemplate \"/opt/profile.json\" is not under /usr/lib/wsl" + check}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/wsl-distribution.conf")->perm = 0600; },
         {"warning: " + conf + " has mode 0600, not 0644 or 0664" + check}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/wsl-distribution.conf")->uid = 1000; },
         {"warning: " + conf + " is owned by 1000:0, not 0:0" + check}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/wsl-distribution.conf")->name = "./etc/wsl-distribution.conf.old"; },
         {"error: there is no " + conf + check}},
    });
}

// The rest of the tree.
TEST(ImageLint, TreeRules)
{
    // Class, byte order and machine must all fit: machine 183 in a class 1 file is not taken for
    // arm64, nor machine 62 with byte order 2 for x64. Lab-1.wsl names no CPU, and there an arm64
    // bash is measured against x64, which dash is built for. In the arm64 case bash is renamed
    // away, or it would give a second finding. A missing /sbin/init is an error once /etc/wsl.conf
    // has a boot.systemd key: for both sides if the value is true or 1, for the check alone if it
    // is false or unreadable.
    run_cases({
        {"Lab-1.tar.gz", [](auto&) {}, {"warning: the name does not end in .wsl" + own}},
        {"Lab-1-x64.wsl", [](auto& t) { t.push_back(entry("/etc/evil", AE_IFREG, 0644)); },
         {"error: member \"/etc/evil\" is not relative to the root or holds \"..\"" + wsl}},
        {"Lab-1-x64.wsl", [](auto& t) { Member m = entry("./usr/bin/ls", AE_IFREG, 0755); m.xattrs = {{"security.selinux", "x"}}; t.push_back(m); },
         {"warning: 1 entries carry the extended attribute security.selinux, which WSL 1 does not support" + check}},
        // The programs.
        {"Lab-1-arm64.wsl", [](auto& t) { find(t, "./usr/bin/bash")->name = "./usr/bin/bash.x64"; },
         {"error: /bin/sh (/usr/bin/dash) is built for x64, not for arm64, the image's CPU" + check}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/bin/dash")->data = "#!/x\n"; },
         {"error: /bin/sh (/usr/bin/dash) is not an ELF program" + check}},
        {"Lab-1.wsl", [](auto& t) { find(t, "./usr/bin/dash")->data = fixture::elf_header(1, 1, 3); },
         {"error: /bin/sh (/usr/bin/dash) is built for another CPU than x64 or arm64" + check}},
        {"Lab-1.wsl", [](auto& t) { find(t, "./usr/bin/dash")->data = fixture::elf_header(1, 1, 183); },
         {"error: /bin/sh (/usr/bin/dash) is built for another CPU than x64 or arm64" + check}},
        {"Lab-1.wsl", [](auto& t) { find(t, "./usr/bin/dash")->data = fixture::elf_header(2, 2, 62); },
         {"error: /bin/sh (/usr/bin/dash) is built for another CPU than x64 or arm64" + check}},
        {"Lab-1.wsl", [](auto& t) { find(t, "./usr/bin/bash")->data = fixture::elf_header(2, 1, 183); },
         {"error: /bin/bash (/usr/bin/bash) is built for arm64, not for x64, the image's CPU" + check}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/bin/dash")->perm = 0700; },
         {"warning: /bin/sh (/usr/bin/dash) has mode 0700, not 0755 or 0775 or 0555" + check}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./usr/bin/sh")->name = "./usr/bin/sh.gone"; },
         {"error: there is no /bin/sh" + both}},
        // /etc/passwd and /etc/shadow.
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/passwd")->data = "toor:x:0:0::/root:/bin/sh\n"; },
         {"error: /etc/passwd has no user root with uid 0" + check}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/passwd")->data += "daemon:x:2:2:daemon:/:/bin/sh\n"; },
         {"error: /etc/passwd line 3: uid 2 is given twice" + check}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/passwd")->data += "ana:x:1000\n"; },
         {"error: /etc/passwd line 3 is not seven fields with a numeric uid" + check}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/passwd")->data += "ana:x:1001:staff::/home/ana:/bin/sh\n"; },
         {"warning: /etc/passwd line 3 has an empty name or a gid that is no number" + own}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/passwd")->data += "ana:x:1000:1000::/home/ana:/bin/sh\n"; },
         {"warning: /etc/passwd already has the user \"ana\" with uid 1000, whom the first-boot step is meant to make" + check}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/passwd")->data += "ana:$y$j9T$salt$hash:1001:1001::/home/ana:/bin/sh\n"; },
         {"error: /etc/passwd line 3 holds a password hash for \"ana\"" + reviewers}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/passwd")->data = "root::0:0:root:/root:/bin/bash\n"; },
         {"error: /etc/passwd line 1 holds an empty password, which logs in with none, for \"root\"" + reviewers}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/passwd")->perm = 0600; },
         {"warning: /etc/passwd has mode 0600, not 0644 or 0664" + check}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/passwd")->name = "./etc/passwd-"; },
         {"error: there is no /etc/passwd" + check}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/shadow")->perm = 0644; },
         {"warning: /etc/shadow has mode 0644, not 0640 or 0600 or 0000" + check}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/shadow")->uid = 42; find(t, "./etc/shadow")->gid = 42; },
         {"warning: /etc/shadow is owned by 42:42, not by root" + check}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/shadow")->name = "./etc/shadow-"; },
         {"error: there is no /etc/shadow" + check}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/shadow")->data += "ana:$y$j9T$salt$hash:19000::::::\nbo:!$6$x:19000::::::\n"; },
         {"error: /etc/shadow line 3 holds a password hash for \"ana\"" + reviewers,
          "error: /etc/shadow line 4 holds a password hash for \"bo\"" + reviewers}},
        {"Lab-1-x64.wsl", [](auto& t) { find(t, "./etc/shadow")->data = "root::19000:0:99999:7:::\nbin:!*:19000::::::\n"; },
         {"error: /etc/shadow line 1 holds an empty password, which logs in with none, for \"root\"" + reviewers}},
        // /etc/wsl.conf.
        {"Lab-1-x64.wsl", add_file("./etc/wsl.conf", "[user]\ndefault = ana\n"),
         {"warning: /etc/wsl.conf line 2: user.default \"ana\" sets the default user, which the first-boot step should set" + check}},
        {"Lab-1-x64.wsl", add_file("./etc/wsl.conf", "[ user ]\ndefault = ana\n"),
         {"error: /etc/wsl.conf line 1: WSL stops reading here, since a section name is a letter, then letters and "
          "digits, in brackets with no blank, and takes nothing from this line on" + wsl,
          "error: /etc/wsl.conf line 2:  user .default is not a key that the maintainers' check allows" + check}},
        {"Lab-1-x64.wsl", add_file("./etc/wsl.conf", "[interop]\nenabled = false\nfoo = 1\n"),
         {"error: /etc/wsl.conf line 3: interop.foo is not a key that the maintainers' check allows" + check}},
        {"Lab-1-x64.wsl", add_file("./etc/wsl.conf", "", 0600),
         {"warning: /etc/wsl.conf has mode 0600, not 0644 or 0664" + check}},
        {"Lab-1-x64.wsl", add_file("./etc/wsl.conf", "[boot]\nsystemd = true\n"), {"error: there is no /sbin/init" + both}},
        {"Lab-1-x64.wsl", add_file("./etc/wsl.conf", "[boot]\nsystemd = 1\n"), {"error: there is no /sbin/init" + both}},
        {"Lab-1-x64.wsl", add_file("./etc/wsl.conf", "[boot]\nsystemd = false\n"), {"error: there is no /sbin/init" + check}},
        {"Lab-1-x64.wsl", add_file("./etc/wsl.conf", "[boot]\nsystemd = yes\n"),
         {"error: /etc/wsl.conf line 2: boot.systemd \"yes\" is not true, false, 1 or 0" + wsl,
          "error: there is no /sbin/init" + check}},
        {"Lab-1-x64.wsl", [](auto& t) { t.push_back(entry("./etc/wsl.conf", AE_IFREG, 0644, "[boot]\nsystemd = TRUE\n"));
                                        // With /sbin/init present, the error about a missing one
                                        // must be gone and its CPU is looked at instead. The
                                        // machine is 183 while the image's name and other programs
                                        // say x64, so exactly one finding is left. TRUE in
                                        // capitals is accepted as a value, or there would be a
                                        // line about boot.systemd too.
                                        t.push_back(entry("./sbin/init", AE_IFREG, 0755, fixture::elf_header(2, 1, 183))); },
         {"error: /sbin/init is built for arm64, not for x64, the image's CPU" + check}},
        // Files that WSL replaces or brings itself.
        {"Lab-1-x64.wsl", add_file("./etc/resolv.conf", "nameserver 192.0.2.1\n"),
         {"warning: there is an /etc/resolv.conf, which WSL replaces with its own at every start" + own}},
        {"Lab-1-x64.wsl", [](auto& t) { t.push_back(entry("./etc/resolv.conf", AE_IFLNK, 0777, "../run/resolvconf/resolv.conf")); },
         {"warning: there is an /etc/resolv.conf, which WSL replaces with its own at every start" + own}},
        {"Lab-1-x64.wsl", [](auto& t) { Member m = entry("./etc/resolv.conf", AE_IFREG, 0644); m.hardlink = "./etc/passwd"; t.push_back(m); },
         {"warning: there is an /etc/resolv.conf, which WSL replaces with its own at every start" + own}},
        {"Lab-1-x64.wsl", add_file("./boot/vmlinuz-6.1.0-amd64", "kernel"),
         {"error: there is a kernel, /boot/vmlinuz-6.1.0-amd64, which WSL brings itself" + reviewers}},
        {"Lab-1-x64.wsl", add_file("./vmlinuz", "kernel"),
         {"error: there is a kernel, /vmlinuz, which WSL brings itself" + reviewers}},
    });
}

// Enabled systemd units that fight WSL: links in a .target.wants folder, as
// the check counts them, unless masked; and those that the linter adds.
TEST(ImageLint, EnabledUnits)
{
    // Makes a change that adds one symbolic link. The inner function copies both strings, as it is
    // called after link has returned. It can go into a table as it is, or be called at once on a
    // tree inside a larger change.
    auto link = [](const std::string& name, const std::string& target) {
        return [=](auto& t) { t.push_back(entry(name, AE_IFLNK, 0777, target)); };
    };
    const std::string resolved = "/usr/lib/systemd/system/systemd-resolved.service";
    // Who is named depends on folder and unit together. A link to systemd-resolved.service under
    // .target.wants is the check's finding; NetworkManager.service under .target.requires and the
    // tmpfiles timer, though under .target.wants, are the linter's own. The path printed is that
    // of the link, not of the unit that it points to. All findings here are warnings, so the exit
    // status stays 0.
    run_cases({
        {"Lab-1-x64.wsl", link("./etc/systemd/system/multi-user.target.wants/systemd-resolved.service", resolved),
         {"warning: the systemd unit systemd-resolved.service is enabled (/etc/systemd/system/multi-user.target.wants/"
          "systemd-resolved.service), which fights WSL" + check}},
        {"Lab-1-x64.wsl", link("./usr/local/lib/systemd/system/sysinit.target.wants/systemd-tmpfiles-setup-dev-early.service",
                               "../systemd-tmpfiles-setup-dev-early.service"),
         {"warning: the systemd unit systemd-tmpfiles-setup-dev-early.service is enabled (/usr/local/lib/systemd/system/"
          "sysinit.target.wants/systemd-tmpfiles-setup-dev-early.service), which fights WSL" + check}},
        {"Lab-1-x64.wsl", link("./usr/lib/systemd/system/multi-user.target.requires/NetworkManager.service", "../NetworkManager.service"),
         {"warning: the systemd unit NetworkManager.service is enabled (/usr/lib/systemd/system/multi-user.target.requires/"
          "NetworkManager.service), which fights WSL" + own}},
        {"Lab-1-x64.wsl", link("./lib/systemd/system/timers.target.wants/systemd-tmpfiles-clean.timer", "../systemd-tmpfiles-clean.timer"),
         {"warning: the systemd unit systemd-tmpfiles-clean.timer is enabled (/lib/systemd/system/timers.target.wants/"
          "systemd-tmpfiles-clean.timer), which fights WSL" + own}},
        // Through a merged /lib, the same link: one line.
        {"Lab-1-x64.wsl", [=](auto& t) {
             // Here /lib is itself a link to usr/lib, so the unit's link can be reached by two
             // paths. It must be reported once, under /usr/lib, where the member really lies.
             link("./lib", "usr/lib")(t);
             link("./usr/lib/systemd/system/multi-user.target.wants/systemd-resolved.service", "../systemd-resolved.service")(t); },
         {"warning: the systemd unit systemd-resolved.service is enabled (/usr/lib/systemd/system/multi-user.target.wants/"
          "systemd-resolved.service), which fights WSL" + check}},
        // Masked, or a link to /dev/null: silent.
        {"Lab-1-x64.wsl", link("./etc/systemd/system/multi-user.target.wants/systemd-resolved.service", "/dev/null"), {}},
        {"Lab-1-x64.wsl", [=](auto& t) {
             // The enabling link stays in place and points to the real unit, so by itself it would
             // give the warning of the first case.
             t.push_back(entry("./etc/systemd/system/multi-user.target.wants/systemd-resolved.service", AE_IFLNK, 0777, resolved));
             // A link of the unit's own name to /dev/null in /etc/systemd/system masks it, and
             // systemd does not start a masked unit even when another wants it. The linter has to
             // look at both links before it speaks, whatever their order in the archive; here the
             // mask comes second.
             t.push_back(entry("./etc/systemd/system/systemd-resolved.service", AE_IFLNK, 0777, "/dev/null")); }, {}},
        // Not a unit that fights WSL, or not an enabling link.
        {"Lab-1-x64.wsl", link("./etc/systemd/system/multi-user.target.wants/ssh.service", "/usr/lib/systemd/system/ssh.service"), {}},
        {"Lab-1-x64.wsl", link("./etc/systemd/system/systemd-resolved.service.d/x.conf", "/x"), {}},
    });
}

// One rule's findings stop at 20, and the linter says so.
TEST(ImageLint, FindingsOfOneRuleAreBounded)
{
    std::vector<std::string> lines;
    for (int n = 3; n < 23; ++n) {
        lines.push_back("error: /etc/passwd line " + std::to_string(n) + " is not seven fields with a numeric uid" + check);
    }
    // The closing notice is an error too, and run_cases counts it: the summary must say 21 errors,
    // not 20 and not 5000.
    lines.push_back("error: more findings like the 20 above (a bad /etc/passwd line), which the linter stops counting" + check);
    // Each "bad" line has one field instead of seven. 5000 of them are far more than the bound, so
    // output that grew with the input would be plain to see.
    run_cases({{"Lab-1-x64.wsl", [](auto& t) { for (int n = 0; n < 5000; ++n) find(t, "./etc/passwd")->data += "bad\n"; }, lines}});
}

// Images that cannot be read at all.
TEST(ImageLint, UnreadableImages)
{
    testkit::temp_dir dir;
    const std::string path = dir / "Lab-1-x64.wsl";
    // The last argument leaves the tar uncompressed. The archive itself is sound, so what is
    // tested is the rule about compression and not a failure to read.
    fixture::write_archive(path, sound_image(), false);
    testkit::run_result run = lint(path);
    EXPECT_EQ(run.status, 1);
    // Just the first line is compared, up to its newline, so this test says nothing about what may
    // follow it.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), path + ": error: is not compressed with gzip or xz" + check);
    // Overwrites the image at the same path with plain text, which is neither compressed nor a
    // tar.
    fixture::write_file(path, "not an archive at all\n");
    run = lint(path);
    EXPECT_EQ(run.status, 1);
    // The whole output is compared this time: one error and the summary. The missing compression
    // gets no line of its own, and no rule about the tree may report missing files for an archive
    // that could not be opened. The words after the second colon are libarchive's own message, so
    // this line depends on the library's wording.
    EXPECT_EQ(run.out, path + ": error: is not a tar archive: Unrecognized archive format" + both + "\n" + path
        + ": 1 error, 0 warnings\n");
}

}  // namespace
