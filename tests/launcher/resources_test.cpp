// SPDX-License-Identifier: MIT
// The resources that Orvane.exe carries, read back from the built file with
// icoutils: every message-table entry byte for byte, the icon group's eight
// sizes (and that they are what the committed design renders to), and the
// version record.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/launcher/scenario_support.h"
#include "tests/testkit/run_program.h"

namespace {

std::string orvane_exe() {
    const char* v = std::getenv("ORVANE_EXE");
    return v && *v ? v : harness::built_identity().exe;
}

// The source tree, from this file's own place in it (tests/launcher/).
std::string source_root() {
    std::string here = __FILE__;
    for (int i = 0; i < 3; ++i) here = here.substr(0, here.rfind('/'));
    return here;
}

std::string find_tool(const std::string& name) {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(path, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    ADD_FAILURE() << name << " not found on PATH";
    return "/nonexistent/" + name;
}

// One resource's raw bytes, as wrestool extracts it.
std::string raw_resource(const std::string& type, const std::string& name) {
    testkit::run_result r = testkit::run_program(
        find_tool("wrestool"), {"-x", "--raw", "--type=" + type, "--name=" + name,
                                "--language=1033", orvane_exe()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(r.out.empty()) << "no resource " << type << "/" << name << " in " << orvane_exe();
    return r.out;
}

std::uint32_t u16_at(const std::string& b, size_t at) {
    return static_cast<unsigned char>(b.at(at)) | static_cast<unsigned char>(b.at(at + 1)) << 8;
}
std::uint32_t u32_at(const std::string& b, size_t at) { return u16_at(b, at) | u16_at(b, at + 2) << 16; }

std::string utf16le(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xff);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// Walks the MESSAGE_RESOURCE_DATA layout: blocks of id ranges, each entry a
// length, a flags word (1: UTF-16) and the text padded with NULs.
TEST(Resources, MessageTableHoldsEveryTextExactly) {
    const std::string table = raw_resource("11", "1");
    ASSERT_GE(table.size(), 4u);
    std::map<std::uint32_t, std::string> found;
    const std::uint32_t blocks = u32_at(table, 0);
    for (std::uint32_t b = 0; b < blocks; ++b) {
        const std::uint32_t low = u32_at(table, 4 + 12 * b), high = u32_at(table, 8 + 12 * b);
        size_t at = u32_at(table, 12 + 12 * b);
        for (std::uint32_t id = low; id <= high; ++id) {
            const std::uint32_t length = u16_at(table, at), flags = u16_at(table, at + 2);
            ASSERT_GE(length, 4u) << id;
            ASSERT_LE(at + length, table.size()) << id;
            EXPECT_EQ(flags, 1u) << "message " << id << " is not stored as UTF-16";
            std::string text = table.substr(at + 4, length - 4);
            size_t end = 0;
            while (end + 1 < text.size() && (text[end] != '\0' || text[end + 1] != '\0')) end += 2;
            EXPECT_EQ(text.find_first_not_of('\0', end), std::string::npos)
                << "message " << id << " has bytes after its terminating NUL";
            found[id] = text.substr(0, end);
            at += length;
        }
    }
    ASSERT_EQ(found.size(), scenario::stored_messages.size());
    for (const auto& [id, text] : scenario::stored_messages) {
        ASSERT_EQ(found.count(id), 1u) << "message " << id << " missing";
        EXPECT_EQ(found[id], utf16le(harness::from_utf8(text))) << "message " << id;
    }
}

// One line of "icotool -l" per image: its width, height and depth.
std::vector<std::string> icon_sizes(const std::string& ico_path) {
    testkit::run_result r = testkit::run_program(find_tool("icotool"), {"-l", ico_path});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> sizes;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::string w = line.substr(line.find("--width=") + 8);
        std::string h = line.substr(line.find("--height=") + 9);
        sizes.push_back(w.substr(0, w.find(' ')) + "x" + h.substr(0, h.find(' ')));
    }
    return sizes;
}

TEST(Resources, IconGroup101HoldsTheEightSquareSizes) {
    testkit::temp_dir dir;
    testkit::run_result r = testkit::run_program(
        find_tool("wrestool"), {"-x", "--type=14", "--name=101", orvane_exe()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ofstream(dir / "group.ico", std::ios::binary) << r.out;
    EXPECT_EQ(icon_sizes(dir / "group.ico"),
              (std::vector<std::string>{"16x16", "24x24", "32x32", "48x48", "64x64", "72x72",
                                        "96x96", "128x128"}));
}

// The images in the executable are exactly what the configured design renders
// to now: the icon is made by the build, reproducibly, from its source.
TEST(Resources, IconImagesAreTheRenderedDesign) {
    testkit::temp_dir dir;
    testkit::run_result r = testkit::run_program(
        find_tool("cmake"), {"-DSVG=" + harness::built_identity().icon,
                             "-DICO=" + (dir / "fresh.ico"),
                             "-DRSVG_CONVERT=" + find_tool("rsvg-convert"),
                             "-DICOTOOL=" + find_tool("icotool"),
                             "-P", source_root() + "/cmake/RenderIcon.cmake"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream f(dir / "fresh.ico", std::ios::binary);
    std::string ico((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GE(ico.size(), 6u);
    const std::uint32_t count = u16_at(ico, 4);
    ASSERT_EQ(count, 8u);
    // The group names its images by resource number; each must match the
    // image of the same place in the fresh file.
    const std::string group = raw_resource("14", "101");
    ASSERT_EQ(u16_at(group, 4), count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const size_t entry = 6 + 16 * i;
        const std::string image = ico.substr(u32_at(ico, entry + 12), u32_at(ico, entry + 8));
        const std::uint32_t id = u16_at(group, 6 + 14 * i + 12);
        EXPECT_EQ(raw_resource("3", std::to_string(id)), image) << "image " << i;
    }
}

TEST(Resources, VersionRecordNamesTheProductAndItsVersion) {
    const harness::identity& built = harness::built_identity();
    const std::string version = raw_resource("16", "1");
    // VS_FIXEDFILEINFO: its signature, then the file and product versions,
    // each as two 32-bit words of two 16-bit parts.
    const size_t fixed = version.find(std::string("\xbd\x04\xef\xfe", 4));
    ASSERT_NE(fixed, std::string::npos);
    const auto& n = built.version_numbers;
    for (size_t at : {fixed + 8, fixed + 16}) {
        EXPECT_EQ(u32_at(version, at), n[0] << 16 | n[1]);
        EXPECT_EQ(u32_at(version, at + 4), n[2] << 16 | n[3]);
    }
    // String values follow their key after NUL padding to a 32-bit boundary.
    auto value_of = [&](const std::u16string& key) {
        size_t at = version.find(utf16le(key) + std::string(2, '\0'));
        if (at == std::string::npos) return u"(no " + key + u")";
        at += 2 * key.size() + 2;
        while (at % 4 != 0) at += 2;
        std::u16string value;
        for (; at + 1 < version.size() && u16_at(version, at) != 0; at += 2)
            value += static_cast<char16_t>(u16_at(version, at));
        return value;
    };
    const struct {
        std::u16string key, value;
    } values[] = {
        {u"ProductName", u"Orvane"},
        {u"FileVersion", built.version},
        {u"ProductVersion", built.version},
        {u"OriginalFilename", u"Orvane.exe"},
        {u"CompanyName", built.company},
        {u"LegalCopyright", built.copyright},
        {u"FileDescription", built.file_description},
    };
    for (const auto& v : values)
        EXPECT_EQ(harness::to_utf8(value_of(v.key)), harness::to_utf8(v.value)) << harness::to_utf8(v.key);
    EXPECT_NE(built.file_description.find(built.console_title), std::u16string::npos);
}

}  // namespace
