// SPDX-License-Identifier: MIT
#include "image_lint.h"

#include "archive_handles.h"
#include "elf_header.h"
#include "ini_file.h"
#include "member_name.h"
#include "tree_index.h"
#include "tree_reader.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

namespace wslimage {

namespace {

constexpr int64_t file_limit = 1 << 20;
// The most of a text file that the linter reads, and of errors of one kind
// in the archive itself that it prints.
constexpr int64_t text_limit = 4 << 20;
constexpr int reading_limit = 20;
constexpr int expected_uid = 1000;

// The files whose text the rules read.
const std::set<std::string>& read_files()
{
    static const std::set<std::string> files = {
        "/etc/wsl-distribution.conf", "/etc/passwd", "/etc/shadow", "/etc/wsl.conf"};
    return files;
}

// Enabled systemd units that fight WSL.
const std::set<std::string>& unwelcome_units()
{
    static const std::set<std::string> units = {
        "systemd-resolved.service", "systemd-networkd.service", "systemd-networkd-wait-online.service",
        "systemd-tmpfiles-setup.service", "systemd-tmpfiles-setup-dev.service",
        "systemd-tmpfiles-clean.service", "systemd-tmpfiles-clean.timer",
        "systemd-vconsole-setup.service", "tmp.mount", "NetworkManager.service",
        "NetworkManager-wait-online.service", "console-getty.service", "networking.service",
        "hypervkvpd.service"};
    return units;
}

const char* const unit_folders[] = {"/etc/systemd/system/", "/usr/lib/systemd/system/", "/lib/systemd/system/"};

std::string octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

bool starts_with(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

bool all_digits(const std::string& text)
{
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) {
            return parts;
        }
        at = end + 1;
    }
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result = split(text, '\n');
    if (!result.empty() && result.back().empty()) {
        result.pop_back();
    }
    return result;
}

class Linter {
public:
    explicit Linter(std::string path) : path_(std::move(path)) {}
    std::vector<Finding> run();

private:
    void error(const std::string& text) { findings_.push_back({true, text}); }
    void warning(const std::string& text) { findings_.push_back({false, text}); }
    bool read_tree();
    bool read_pass(const std::set<int64_t>* wanted, std::map<int64_t, std::string>* member_texts);
    bool read_member(archive* in, archive_entry* e, int64_t member, std::map<int64_t, std::string>* member_texts);
    void reading_error(const std::string& kind, const std::string& text);
    void gather_from_tree();
    void check_owner_mode(const std::string& what, const TreeNode& node, bool any_group,
                          std::initializer_list<mode_t> modes);
    const TreeNode* find_text_file(const std::string& file, bool required, bool any_group,
                                   std::initializer_list<mode_t> modes);
    bool read_settings(const std::string& file, std::vector<IniSetting>* settings);
    void check_program(const std::string& path, bool required);
    void check_conf();
    void check_named_file(const std::string& key, const std::string& value, std::initializer_list<mode_t> modes,
                          const std::vector<std::string>& places, bool missing_is_error, bool size_limited);
    void check_passwd();
    void check_shadow();
    void check_wsl_conf();

    std::string path_;
    std::vector<Finding> findings_;
    TreeIndex index_;
    std::map<std::string, std::string> texts_;
    std::map<std::string, int> xattr_counts_;
    std::set<std::string> units_;
    std::string kernel_;
    std::map<std::string, int> reading_errors_;   // errors of the archive, by kind
    Cpu cpu_ = Cpu::not_elf;       // the CPU that the name gives, or /bin/sh
    int default_uid_ = -1;
};

// The reading layer: the image read as WSL's extraction reads it, into
// index_ (the tree that extraction leaves), texts_ (the text of each file
// of read_files(), at most text_limit bytes), and what the rules count over
// the whole tree.  Errors of the archive itself are reported here, at most
// reading_limit of each kind.

void Linter::reading_error(const std::string& kind, const std::string& text)
{
    if (++reading_errors_[kind] <= reading_limit) {
        error(text);
    }
}

// One pass over the archive; in the second, only the texts of the members
// in WANTED are read.  False, with an error, where it cannot go on.
bool Linter::read_pass(const std::set<int64_t>* wanted, std::map<int64_t, std::string>* member_texts)
{
    GzipSource source;
    ReadArchive in(archive_read_new());
    std::string unreadable;
    const Opened opened = open_tree(source, in.get(), path_, true, &unreadable);
    if (opened != Opened::yes) {
        error((opened == Opened::unreadable ? "cannot be read: " : "is not a tar archive: ") + unreadable);
        return false;
    }
    archive_entry* e = nullptr;
    int64_t member = 0;
    for (;; ++member) {
        std::string why;
        const int status = next_member(in.get(), &e, &why);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK) {
            error(std::string(member == 0 ? "is not a tar archive: " : "is truncated or damaged: ") + why);
            return false;
        }
        if (member == 0 && !wanted) {
            const int filter = archive_filter_code(in.get(), 0);
            if (!source.gzip() && filter != ARCHIVE_FILTER_XZ) {
                error("is not compressed with gzip or xz");
            } else if (archive_filter_count(in.get()) > 2) {
                error("is compressed twice");
            }
        }
        if (wanted) {
            if (wanted->count(member)) {
                std::string& text = (*member_texts)[member];
                TreeNode node = node_of(e, member);
                why = read_data(in.get(), e, node, [&](const void* data, size_t size, int64_t offset) {
                    text.resize(static_cast<size_t>(offset));
                    text.append(static_cast<const char*>(data), size);
                });
                text.resize(static_cast<size_t>(archive_entry_size(e)));
            }
            if (!why.empty()) {
                return false;
            }
            continue;
        }
        if (!read_member(in.get(), e, member, member_texts)) {
            return false;
        }
        if (index_.full()) {
            error("holds more members or longer names than the linter keeps ("
                + std::to_string(TreeIndex::entry_limit) + " members, 256 MiB of names)");
            return false;
        }
    }
    const std::string damaged = source.drain(in.get());
    if (!damaged.empty()) {
        error("is truncated or damaged: " + damaged);
        return false;
    }
    if (member == 0) {
        error("is an empty archive");
        return false;
    }
    return true;
}

// Places member E in the tree, and reads its data.  False where reading
// cannot go on.
bool Linter::read_member(archive* in, archive_entry* e, int64_t member, std::map<int64_t, std::string>* member_texts)
{
    const char* name = archive_entry_pathname(e);
    const std::optional<std::string> path = tree_path(name ? name : "");
    if (!path || std::strlen(name) > path_limit) {
        reading_error("member", std::string("member \"") + (name ? name : "") + "\""
            + (path ? " is longer than 4096 bytes" : " is not relative to the root or holds \"..\""));
        return true;
    }
    std::string why;
    if (const char* link = archive_entry_hardlink(e)) {
        const std::optional<std::string> target = tree_path(link);
        if (!target) {
            reading_error("member", "hard link " + *path + " to \"" + link + "\" is not relative to the root or holds \"..\"");
            return true;
        }
        why = index_.add_hard_link(*path, *target);
    } else {
        why = index_.add(*path, node_of(e, member));
    }
    if (!why.empty()) {
        reading_error("unpack", *path + " cannot be unpacked: " + why);
        return true;
    }
    if (archive_entry_hardlink(e) || archive_entry_filetype(e) != AE_IFREG) {
        return true;
    }
    TreeNode& node = *index_.last();
    if (node.size > file_size_limit) {
        error(*path + " " + file_size_refusal);
        return false;
    }
    const bool keep_text = read_files().count(*path) && node.size <= text_limit;
    std::string text;
    why = read_data(in, e, node, [&](const void* data, size_t size, int64_t offset) {
        if (keep_text) {
            text.resize(static_cast<size_t>(offset));
            text.append(static_cast<const char*>(data), size);
        }
    });
    if (!why.empty()) {
        error("is truncated or damaged at " + *path + ": " + why);
        return false;
    }
    if (keep_text) {
        text.resize(static_cast<size_t>(node.size));
        (*member_texts)[member] = std::move(text);
    }
    return true;
}

bool Linter::read_tree()
{
    std::map<int64_t, std::string> member_texts;
    if (!read_pass(nullptr, &member_texts)) {
        return false;
    }
    // A text file given by a hard link is read through the member it links
    // to, in a second pass.
    std::set<int64_t> wanted;
    for (const std::string& file : read_files()) {
        const TreeNode* node = index_.find(file);
        if (!node || node->type != AE_IFREG) {
            continue;
        }
        if (node->size > text_limit) {
            error(file + " holds " + std::to_string(node->size) + " bytes, more than the "
                + std::to_string(text_limit >> 20) + " MiB that the linter reads");
        } else if (!member_texts.count(node->member)) {
            wanted.insert(node->member);
        }
    }
    if (!wanted.empty() && !read_pass(&wanted, &member_texts)) {
        error("cannot be read a second time");
        return false;
    }
    for (const std::string& file : read_files()) {
        const TreeNode* node = index_.find(file);
        if (node && node->type == AE_IFREG && member_texts.count(node->member)) {
            texts_[file] = member_texts[node->member];
        }
    }
    for (const auto& [kind, count] : reading_errors_) {
        if (count > reading_limit) {
            error("and " + std::to_string(count - reading_limit) + " more members like those above");
        }
    }
    gather_from_tree();
    return true;
}

// What the rules count over the tree that extraction leaves.
void Linter::gather_from_tree()
{
    index_.visit([&](const std::string&, const TreeNode& node) {
        for (const std::string& xattr : node.xattrs) {
            if (xattr == "security.selinux" || xattr == "security.ima" || xattr == "security.evm") {
                ++xattr_counts_[xattr];
            }
        }
    });
    for (const char* folder : unit_folders) {
        for (const std::string& wants : index_.names_in(folder)) {
            const auto ends_with = [&](const std::string& end) {
                return wants.size() > end.size() && wants.compare(wants.size() - end.size(), end.size(), end) == 0;
            };
            if (!ends_with(".wants") && !ends_with(".requires")) {
                continue;
            }
            for (const std::string& unit : index_.names_in(folder + wants)) {
                if (unwelcome_units().count(unit)) {
                    units_.insert(unit);
                }
            }
        }
    }
    for (const std::string& name : index_.names_in("/boot")) {
        if (kernel_.empty() && starts_with(name, "vmlinu")) {
            kernel_ = "/boot/" + name;
        }
    }
    if (kernel_.empty() && (index_.find("/vmlinuz") || index_.resolve("/vmlinuz"))) {
        kernel_ = "/vmlinuz";
    }
}

void Linter::check_owner_mode(const std::string& what, const TreeNode& node, bool any_group,
                              std::initializer_list<mode_t> modes)
{
    if (node.uid != 0 || (!any_group && node.gid != 0)) {
        error(what + " is owned by " + std::to_string(node.uid) + ":" + std::to_string(node.gid)
            + (any_group ? ", not by root" : ", not 0:0"));
    }
    bool allowed = false;
    std::string list;
    for (mode_t mode : modes) {
        allowed = allowed || (node.mode & 07777) == mode;
        list += (list.empty() ? "" : " or ") + octal(mode);
    }
    if (!allowed) {
        error(what + " has mode " + octal(node.mode) + ", not " + list);
    }
}

// An ELF program for the image's CPU, owned by 0:0 and executable.
// The regular file FILE, its owner and mode checked; null, with an error
// where it is missing and REQUIRED, or not a regular file.
const TreeNode* Linter::find_text_file(const std::string& file, bool required, bool any_group,
                                       std::initializer_list<mode_t> modes)
{
    const TreeNode* node = index_.find(file);
    if (!node) {
        if (required) {
            error("there is no " + file);
        }
        return nullptr;
    }
    if (node->type != AE_IFREG) {
        error(file + " is not a regular file");
        return nullptr;
    }
    check_owner_mode(file, *node, any_group, modes);
    return node;
}

// The settings of the INI file FILE; false, with an error, where a line is none.
bool Linter::read_settings(const std::string& file, std::vector<IniSetting>* settings)
{
    int bad = 0;
    if (!parse_ini(texts_[file], settings, &bad)) {
        error(file + " line " + std::to_string(bad) + " is neither a section, a key = value nor a comment");
        return false;
    }
    return true;
}

void Linter::check_program(const std::string& path, bool required)
{
    std::string resolved;
    const TreeNode* node = index_.resolve(path, &resolved);
    if (!node) {
        if (required) {
            error("there is no " + path);
        }
        return;
    }
    const std::string what = path + (resolved == path ? "" : " (" + resolved + ")");
    if (node->type != AE_IFREG) {
        error(what + " is not a regular file");
        return;
    }
    check_owner_mode(what, *node, false, {0755, 0775, 0555});
    const Cpu cpu = elf_cpu(node->start);
    if (cpu == Cpu::not_elf) {
        error(what + " is not an ELF program");
    } else if (cpu == Cpu::other) {
        error(what + " is built for " + cpu_name(cpu));
    } else if (cpu_ == Cpu::not_elf) {
        cpu_ = cpu;
    } else if (cpu != cpu_) {
        error(what + " is built for " + cpu_name(cpu) + ", not for " + cpu_name(cpu_) + ", the image's CPU");
    }
}

void Linter::check_named_file(const std::string& key, const std::string& value,
                              std::initializer_list<mode_t> modes, const std::vector<std::string>& places,
                              bool missing_is_error, bool size_limited)
{
    const std::string what = key + " " + value;
    std::string resolved;
    const TreeNode* node = value.empty() || value[0] != '/' ? nullptr : index_.resolve(value, &resolved);
    if (!node || node->type != AE_IFREG) {
        const std::string text = what + " is not a file in the image";
        missing_is_error ? error(text) : warning(text);
        return;
    }
    check_owner_mode(what, *node, false, modes);
    if (size_limited && node->size > file_limit) {
        error(what + " holds " + std::to_string(node->size) + " bytes, more than 1 MiB");
    }
    bool placed = false;
    std::string list;
    for (const std::string& place : places) {
        placed = placed || starts_with(resolved, place + "/");
        list += (list.empty() ? "" : " or ") + place;
    }
    if (!placed) {
        warning(what + " is not under " + list);
    }
    if (key == "shortcut.icon"
        && (node->start.size() < 4 || std::string(reinterpret_cast<const char*>(node->start.bytes()), 4)
            != std::string("\0\0\1\0", 4))) {
        error(what + " is not an .ico file");
    }
}

void Linter::check_conf()
{
    const std::string conf = "/etc/wsl-distribution.conf";
    std::vector<IniSetting> settings;
    if (!find_text_file(conf, true, false, {0644, 0664}) || !read_settings(conf, &settings)) {
        return;
    }
    std::map<std::string, std::string> values;
    for (const IniSetting& s : settings) {
        const std::string key = s.section + "." + s.key;
        const std::string where = conf + " line " + std::to_string(s.line) + ": ";
        static const std::set<std::string> known = {
            "oobe.command", "oobe.defaultuid", "oobe.defaultname", "shortcut.enabled", "shortcut.icon",
            "windowsterminal.enabled", "windowsterminal.profiletemplate"};
        if (!known.count(key)) {
            error(where + "unknown key " + s.section + "." + s.key);
            continue;
        }
        if (key == "oobe.defaultuid" && !all_digits(s.value)) {
            error(where + "oobe.defaultUid is not an integer: " + s.value);
            continue;
        }
        if ((key == "shortcut.enabled" || key == "windowsterminal.enabled")) {
            std::string v = s.value;
            for (char& c : v) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            if (v != "true" && v != "false") {
                error(where + key + " is not true or false: " + s.value);
                continue;
            }
        }
        values[key] = s.value;
    }
    if (values.count("oobe.defaultuid")) {
        default_uid_ = values["oobe.defaultuid"].size() > 9 ? -2 : std::stoi(values["oobe.defaultuid"]);
        if (default_uid_ != expected_uid) {
            warning("oobe.defaultUid is " + values["oobe.defaultuid"] + ", not 1000");
        }
    }
    if (values.count("oobe.command")) {
        check_named_file("oobe.command", values["oobe.command"], {0755, 0775},
                         {"/usr/lib/wsl", "/usr/libexec/wsl"}, true, false);
    }
    if (values.count("shortcut.icon")) {
        check_named_file("shortcut.icon", values["shortcut.icon"], {0644, 0664},
                         {"/usr/lib/wsl", "/usr/share/wsl"}, false, true);
    }
    if (values.count("windowsterminal.profiletemplate")) {
        check_named_file("windowsTerminal.profileTemplate", values["windowsterminal.profiletemplate"],
                         {0640, 0660}, {"/usr/lib/wsl"}, true, true);
    }
}

void Linter::check_passwd()
{
    const std::string file = "/etc/passwd";
    if (!find_text_file(file, true, false, {0644, 0664})) {
        return;
    }
    std::map<std::string, std::string> names;
    int number = 0;
    for (const std::string& line : lines(texts_[file])) {
        ++number;
        const std::vector<std::string> fields = split(line, ':');
        if (fields.size() != 7 || fields[0].empty() || !all_digits(fields[2]) || !all_digits(fields[3])) {
            error(file + " line " + std::to_string(number) + " is not name:password:uid:gid:gecos:home:shell");
            continue;
        }
        if (names.count(fields[2])) {
            error(file + " line " + std::to_string(number) + ": uid " + fields[2] + " is given twice");
            continue;
        }
        names[fields[2]] = fields[0];
    }
    if (!names.count("0") || names["0"] != "root") {
        error(file + " has no user root with uid 0");
    }
    if (default_uid_ >= 0 && names.count(std::to_string(default_uid_))) {
        warning(file + " already has the user " + names[std::to_string(default_uid_)] + " with uid "
            + std::to_string(default_uid_) + ", whom the first-boot step is meant to make");
    }
}

void Linter::check_shadow()
{
    const std::string file = "/etc/shadow";
    if (!find_text_file(file, false, true, {0640, 0600, 0})) {
        return;
    }
    for (const std::string& line : lines(texts_[file])) {
        const std::vector<std::string> fields = split(line, ':');
        if (fields.size() < 2) {
            continue;
        }
        std::string hash = fields[1];
        while (!hash.empty() && hash[0] == '!') {
            hash.erase(0, 1);
        }
        if (!hash.empty() && hash[0] != '*') {
            error(file + " holds a password hash for " + fields[0]);
        }
    }
}

void Linter::check_wsl_conf()
{
    const std::string file = "/etc/wsl.conf";
    std::vector<IniSetting> settings;
    if (!find_text_file(file, false, false, {0644, 0664}) || !read_settings(file, &settings)) {
        return;
    }
    for (const IniSetting& s : settings) {
        if (s.section == "user" && s.key == "default") {
            warning(file + " sets the default user (" + s.value + "), which the first-boot step should set");
        }
        std::string v = s.value;
        for (char& c : v) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (s.section == "boot" && s.key == "systemd" && v == "true") {
            check_program("/sbin/init", true);
        }
    }
}

std::vector<Finding> Linter::run()
{
    const std::string name = path_.substr(path_.rfind('/') + 1);
    auto ends_with = [&](const std::string& end) {
        return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    if (!ends_with(".wsl")) {
        error("the name does not end in .wsl");
    } else if (ends_with("-x64.wsl")) {
        cpu_ = Cpu::x64;
    } else if (ends_with("-arm64.wsl")) {
        cpu_ = Cpu::arm64;
    }
    if (!read_tree()) {
        return findings_;
    }
    check_conf();
    check_program("/bin/sh", true);
    check_program("/bin/bash", false);
    check_passwd();
    check_shadow();
    check_wsl_conf();
    if (index_.find("/etc/resolv.conf") || index_.resolve("/etc/resolv.conf")) {
        error("there is an /etc/resolv.conf, which WSL writes itself");
    }
    if (!kernel_.empty()) {
        error("there is a kernel, " + kernel_ + ", which WSL brings itself");
    }
    for (const auto& [xattr, count] : xattr_counts_) {
        warning(std::to_string(count) + " entries carry the extended attribute " + xattr
            + ", which WSL 1 does not support");
    }
    for (const std::string& unit : units_) {
        warning("the systemd unit " + unit + " is enabled, which fights WSL");
    }
    return findings_;
}

}  // namespace

std::vector<Finding> lint_image(const std::string& path)
{
    return Linter(path).run();
}

}  // namespace wslimage
