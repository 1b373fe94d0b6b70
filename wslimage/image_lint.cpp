// SPDX-License-Identifier: MIT
#include "image_lint.h"

#include "archive_handles.h"
#include "elf_header.h"
#include "image_additions.h"
#include "ini_file.h"
#include "member_name.h"
#include "printable.h"
#include "tree_index.h"
#include "tree_reader.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

namespace wslimage {

namespace {

// The most that a file named by the conf may hold, oobe.command excepted, and also the largest
// single file under /usr/lib/wsl whose text wanted_text() keeps.
constexpr int64_t file_limit = 1 << 20;
// The most of a text file that the linter reads.
constexpr int64_t text_limit = 4 << 20;
constexpr int expected_uid = 1000;
// Findings of one rule past this many are not printed, nor counted.
constexpr int findings_per_rule = 20;
// The text kept of the files under /usr/lib/wsl, where the profile template
// belongs, so that one pass over the image is enough for a sound one.
constexpr int64_t wsl_folder_text_limit = 4 << 20;

// Who objects to what a finding says.
constexpr unsigned by_wsl = 1;
// The values are separate bits, so that one finding can name several objectors and add() can join
// them with |=.
constexpr unsigned by_check = 2;
constexpr unsigned by_reviewers = 4;
constexpr unsigned by_linter = 8;

std::string who_text(unsigned who)
{
    // The cases match whole masks, not single bits, so a new combination of objectors needs a case
    // of its own; otherwise it gets the linter's text below.
    switch (who) {
    case by_wsl | by_check: return " (WSL and the maintainers' check)";
    case by_wsl: return " (WSL, not the maintainers' check)";
    case by_check: return " (the maintainers' check, not WSL)";
    case by_reviewers: return " (WSL's reviewers)";
    default: break;
    }
    return " (the linter's own rule: neither WSL nor the maintainers' check enforces it)";
}

// The files whose text the rules read.
const std::set<std::string>& read_files()
{
    // A path listed here is kept by wanted_text() in the first pass, or fetched by read_tree() in
    // a second, and ends in texts_, where the rules look it up by this same path.
    static const std::set<std::string> files = {
        "/etc/wsl-distribution.conf", "/etc/passwd", "/etc/shadow", "/etc/wsl.conf"};
    return files;
}

// The units that the maintainers' check warns of when enabled, and those that
// the linter adds.
const std::set<std::string>& unwelcome_units()
{
    static const std::set<std::string> units = {
        "systemd-resolved.service", "systemd-networkd.service", "systemd-networkd-wait-online.service",
        "systemd-tmpfiles-setup.service", "systemd-tmpfiles-clean.service",
        "systemd-tmpfiles-setup-dev-early.service", "systemd-tmpfiles-setup-dev.service",
        "systemd-vconsole-setup.service", "tmp.mount", "NetworkManager.service",
        "NetworkManager-wait-online.service", "console-getty.service", "networking.service",
        "hypervkvpd.service"};
    return units;
}
const std::set<std::string>& own_unwelcome_units()
{
    // Kept apart from the list above because check_units() names the check as the objector only
    // for units of that list.
    static const std::set<std::string> units = {"systemd-tmpfiles-clean.timer"};
    return units;
}

// Where the check looks for enabling links; the linter also looks in the
// folder of a system without a merged /usr.
const char* const check_unit_folders[] = {
    "/usr/local/lib/systemd/system/", "/usr/lib/systemd/system/", "/etc/systemd/system/"};
// check_units() compares folders with check_unit_folders alone, so a link reported under this
// folder is put down to the linter.
const char* const own_unit_folder = "/lib/systemd/system/";

// The keys of /etc/wsl-distribution.conf, spelt as WSL's documentation does.
const std::map<std::string, std::string>& conf_keys()
{
    // The left side is compared with a setting's section and key joined by a dot; the right side
    // is the spelling that a finding prints.
    static const std::map<std::string, std::string> keys = {
        {"oobe.command", "oobe.command"}, {"oobe.defaultuid", "oobe.defaultUid"},
        {"oobe.defaultname", "oobe.defaultName"}, {"shortcut.enabled", "shortcut.enabled"},
        {"shortcut.icon", "shortcut.icon"}, {"windowsterminal.enabled", "windowsterminal.enabled"},
        {"windowsterminal.profiletemplate", "windowsterminal.profileTemplate"}};
    return keys;
}

// The keys of /etc/wsl.conf that the check allows.
const std::set<std::string>& wsl_conf_keys()
{
    static const std::set<std::string> keys = {
        "automount.cgroups", "automount.enabled", "automount.ldconfig", "automount.mountfstab",
        "automount.options", "automount.root", "boot.command", "boot.protectbinfmt", "boot.systemd",
        "fileserver.enabled", "filesystem.umask", "general.hostname", "gpu.appendlibpath", "gpu.enabled",
        "interop.appendwindowspath", "interop.enabled", "network.generatehosts",
        "network.generateresolvconf", "network.hostname", "time.usewindowstimezone", "user.default"};
    return keys;
}

std::string octal(mode_t mode)
{
    // The mask leaves at most four octal digits, so the text fits. The set-id and sticky bits are
    // kept: 04755 prints as 4755 and 0 as 0000.
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

bool starts_with(const std::string& text, const std::string& start)
{
    // A text shorter than the start is compared with what it has, and so is unequal; no length
    // test is needed first.
    return text.compare(0, start.size(), start) == 0;
}

bool ends_with(const std::string& text, const std::string& end)
{
    // The length is tested first because the subtraction is unsigned and would wrap for a text
    // shorter than the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool all_digits(const std::string& text)
{
    // Without this an empty field would pass as a number, since the loop would find nothing to
    // object to.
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
    // Empty parts are kept, and n separators give n + 1 parts: "a::b" gives "a", "" and "b", and
    // an empty text gives one empty part. check_passwd() counts on this when it wants seven
    // fields.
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
    // A closing newline ends the last line and starts no new one: "a\nb\n" gives two lines. Only
    // one empty part is dropped, so a blank line at the end still counts and the line numbers in
    // findings stay right.
    if (!result.empty() && result.back().empty()) {
        result.pop_back();
    }
    return result;
}

// TEXT in double quotes, its control characters escaped, and cut after
// quoted_limit bytes so that a finding stays a line.
constexpr size_t quoted_limit = 256;
std::string in_quotes(const std::string& text)
{
    if (text.size() > quoted_limit) {
        // The cut comes before the escaping, so the printed text can be longer than 256
        // characters; the size given is that of the uncut, unescaped text.
        return "\"" + printable(text.substr(0, quoted_limit)) + "\"... (" + std::to_string(text.size()) + " bytes)";
    }
    return "\"" + printable(text) + "\"";
}

// What a password field gives away: "" when it sets no password (a locked
// or disabled account, or one whose password is in /etc/shadow).
std::string password_fault(const std::string& field, bool shadow)
{
    if (field.empty()) {
        return "an empty password, which logs in with none,";
    }
    // An "x" points to /etc/shadow only when it stands in /etc/passwd; in /etc/shadow itself it
    // goes on to the test below and counts as a hash.
    if ((!shadow && field == "x") || field[0] == '*') {
        return "";
    }
    // Leading "!" marks lock an account but leave what follows readable, so they are skipped
    // before judging: "!!" and "!*" give nothing away, while "!" before a hash is still reported
    // as a hash.
    size_t at = 0;
    while (at < field.size() && field[at] == '!') {
        ++at;
    }
    return at == field.size() || field[at] == '*' ? "" : "a password hash";
}

// The check's reading of an integer: Python's int(), decimal only.
std::optional<int64_t> check_integer(const std::string& value)
{
    const size_t digits = !value.empty() && (value[0] == '+' || value[0] == '-') ? 1 : 0;
    // Eighteen digits always fit in 64 bits, so stoll below cannot throw for range. The sign is
    // not counted: "+1000" has four digits and gives 1000, while "" and "-" have none and give no
    // value.
    if (!all_digits(value.substr(digits)) || value.size() - digits > 18) {
        return std::nullopt;
    }
    return std::stoll(value);
}

// A finding while it can still change: who stays a mask, and is turned into words only when run()
// builds its result.
struct Pending {
    bool error;
    unsigned who;
    std::string text;
};

// Lints one image, once: run() reads the archive into the index and the texts, and the rules then
// work on those and add to pending_. The rules depend on order. check_conf() sets wsl_command_,
// which decides who requires /bin/sh, and default_uid_, which check_passwd() looks up. When the
// file's name gives no CPU, the first ELF program checked for a known CPU sets cpu_ for those
// after it.
class Linter {
public:
    explicit Linter(std::string path) : path_(std::move(path)) {}
    std::vector<Finding> run();

private:
    // A finding of RULE; one that another reader gave already is theirs
    // together.
    void add(bool error, unsigned who, const std::string& rule, const std::string& text);
    // For faults that stop the reading of the archive; they are put down to both readers and share
    // one rule's count.
    void error(const std::string& text) { add(true, by_wsl | by_check, "the archive", text); }
    bool read_tree();
    bool read_pass(const std::set<int64_t>* wanted);
    bool read_member(archive* in, archive_entry* e, int64_t member);
    void reading_error(const std::string& kind, const std::string& text);
    void gather_from_tree();
    bool wanted_text(const std::string& path, int64_t size);
    void check_owner_mode(const std::string& what, const TreeNode& node, bool any_group,
                          std::initializer_list<mode_t> modes);
    const TreeNode* find_text_file(const std::string& file, bool required, bool any_group,
                                   std::initializer_list<mode_t> modes);
    void read_settings(const std::string& file, WslIni* wsl, CheckIni* check);
    void check_program(const std::string& path, unsigned required_by);
    const TreeNode* check_named_file(unsigned who, const std::string& key, const std::string& value,
                                     std::initializer_list<mode_t> modes, const std::vector<std::string>& places);
    const std::string* template_text(const std::string& path);
    void check_conf();
    void check_conf_values(unsigned who, const std::vector<IniSetting>& settings);
    void check_passwd();
    void check_shadow();
    void check_wsl_conf();
    void check_units();

    std::string path_;
    std::vector<Pending> pending_;
    // The values are positions in pending_, so nothing may be removed from that list or reordered
    // in it.
    std::unordered_map<std::string, size_t> given_;   // the findings in pending_, by kind and text
    std::map<std::string, int> rule_counts_;
    TreeIndex index_;
    std::map<std::string, std::string> texts_;
    // The key is the member's number in the archive, not its path, so that several hard-linked
    // paths share one text.
    std::map<int64_t, std::string> member_texts_;   // the texts read, by member
    int64_t wsl_folder_text_ = 0;
    std::map<std::string, int> xattr_counts_;
    // Paths of links that may enable an unwelcome unit; check_units() decides which of them count.
    std::vector<std::string> unit_links_;
    // Empty while no kernel has been found.
    std::string kernel_;
    Cpu cpu_ = Cpu::not_elf;       // the CPU that the name gives, or /bin/sh
    int64_t default_uid_ = -1;     // as WSL reads it
    bool wsl_command_ = false;     // whether WSL reads an oobe.command
};

void Linter::add(bool error, unsigned who, const std::string& rule, const std::string& text)
{
    // The objector and the rule are not part of the key: the same text given first for WSL and
    // then for the check stays one finding with both bits set. An error and a warning of the same
    // text remain two.
    const auto given = given_.find((error ? "e" : "w") + text);
    if (given != given_.end()) {
        pending_[given->second].who |= who;
        return;
    }
    // With a limit of 20, findings 1 to 20 are kept, the 21st is replaced by the closing note, and
    // later ones only raise the count.
    const int count = ++rule_counts_[rule];
    if (count <= findings_per_rule) {
        // Taken before the push below, the size is the position that the new finding will have.
        given_[(error ? "e" : "w") + text] = pending_.size();
    }
    if (count <= findings_per_rule) {
        pending_.push_back({error, who, text});
    } else if (count == findings_per_rule + 1) {
        pending_.push_back({error, who, "more findings like the " + std::to_string(findings_per_rule)
            + " above (" + rule + "), which the linter stops counting"});
    }
}

// The reading layer: the image read as WSL's extraction reads it, into
// index_ (the tree that extraction leaves), texts_ (the text of each file
// of read_files(), at most text_limit bytes), and what the rules count over
// the whole tree.  Errors of the archive itself are reported here, each
// kind bounded as every rule is.

void Linter::reading_error(const std::string& kind, const std::string& text)
{
    add(true, by_wsl, kind, text);
}

// One pass over the archive; in the second, only the texts of the members
// in WANTED are read.  False, with an error, where it cannot go on.
bool Linter::read_pass(const std::set<int64_t>* wanted)
{
    ArchiveSource source;
    ReadArchive in(archive_read_new());
    std::string unreadable;
    const Opened opened = open_tree(source, in.get(), path_, &unreadable);
    if (opened != Opened::yes) {
        error((opened == Opened::unreadable ? "cannot be read: " : "is not a tar archive: ") + unreadable);
        return false;
    }
    archive_entry* e = nullptr;
    int64_t member = 0;
    // The number goes up for members that are skipped or refused as well, so that a member has the
    // same number in each pass; the texts and the wanted set rely on that.
    for (;; ++member) {
        std::string why;
        const int status = next_member(source, in.get(), &e, &why);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK) {
            error(std::string(member == 0 ? "is not a tar archive: " : "is truncated or damaged: ") + why);
            return false;
        }
        if (member == 0 && !wanted && source.compression() == ArchiveSource::Compression::none) {
            add(true, by_check, "the compression", "is not compressed with gzip or xz");
        }
        // The status was good but there is still a reason: the member can be read, only not in one
        // way, so it is reported and reading goes on.
        if (!why.empty() && !wanted) {
            const char* name = archive_entry_pathname(e);
            add(true, by_linter, "two readings", std::string("member \"") + (name ? name : "") + "\" reads two ways: " + why);
        }
        if (wanted) {
            // The first pass reported what the headers say; only the data counts here.
            if (wanted->count(member)) {
                // This makes the entry even when the file is empty, and so marks the member as
                // read for the callers' count() tests.
                std::string& text = member_texts_[member];
                TreeNode node = node_of(e, member);
                const std::string damaged = read_data(in.get(), e, node, [&](const void* data, size_t size, int64_t offset) {
                    // Blocks come with an offset and may leave a gap, as in a sparse file. With 10
                    // bytes so far and a block at 512, the resize adds 502 NULs, so that the block
                    // lands at its own place.
                    text.resize(static_cast<size_t>(offset));
                    text.append(static_cast<const char*>(data), size);
                });
                // No finding is added here; the caller deals with the failure, read_tree() with an
                // error and template_text() with a null result.
                if (!damaged.empty()) {
                    return false;
                }
                // A gap at the end comes with no block after it, so the text is brought to the
                // full size here.
                text.resize(static_cast<size_t>(archive_entry_size(e)));
            }
            continue;
        }
        if (!read_member(in.get(), e, member)) {
            return false;
        }
        // Tested after each member is placed, so an oversized archive stops the pass early and the
        // index stays bounded.
        if (index_.full()) {
            add(true, by_linter, "the linter's limits", "holds more members or longer names than the linter keeps ("
                + std::to_string(TreeIndex::entry_limit) + " members, 256 MiB of names)");
            return false;
        }
    }
    // Damage can still show after the last member, so a pass succeeds only once drain() has
    // nothing to report.
    const std::string damaged = source.drain(in.get());
    if (!damaged.empty()) {
        error("is truncated or damaged: " + damaged);
        return false;
    }
    // The loop ended at the first header, so no member was read at all.
    if (member == 0) {
        error("is an empty archive");
        return false;
    }
    return true;
}

// Places member E in the tree, and reads its data.  False where reading
// cannot go on.
bool Linter::read_member(archive* in, archive_entry* e, int64_t member)
{
    const char* name = archive_entry_pathname(e);
    const std::optional<std::string> path = tree_path(name ? name : "");
    if (!path || std::strlen(name) > path_limit) {
        reading_error("member", std::string("member \"") + (name ? name : "") + "\""
            + (path ? " is longer than 4096 bytes" : " is not relative to the root or holds \"..\""));
        // True here means only that reading can go on: the member is reported and left out of the
        // tree, and the ones after it are still examined.
        return true;
    }
    std::string why;
    // A hard link names its target by the target's path in the archive, so that path goes through
    // tree_path() as well before the two are joined in the index.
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
    // Only regular files go on to the data. A hard link has no text of its own here; its path
    // leads to the member that it links to.
    if (archive_entry_hardlink(e) || archive_entry_filetype(e) != AE_IFREG) {
        return true;
    }
    // The node that add() has just placed, taken by reference so that read_data() works on the one
    // kept in the index.
    TreeNode& node = *index_.last();
    // A file this large ends the whole pass, unlike a bad name or a failed unpacking, which cost
    // only the one member.
    if (node.size > file_size_limit) {
        error(*path + " " + file_size_refusal);
        return false;
    }
    // Asked once for a member, because a yes also uses up part of the allowance for /usr/lib/wsl.
    const bool keep_text = wanted_text(*path, node.size);
    std::string text;
    // The data is read even where no text is kept, since damage inside it would otherwise go
    // unseen.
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
        // Stored by number, so that when a later member takes the same path, the tree's node leads
        // to the later text and not to this one.
        member_texts_[member] = std::move(text);
    }
    return true;
}

bool Linter::read_tree()
{
    if (!read_pass(nullptr)) {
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
            add(true, by_linter, "the linter's limits", file + " holds " + std::to_string(node->size)
                + " bytes, more than the " + std::to_string(text_limit >> 20) + " MiB that the linter reads");
        } else if (!member_texts_.count(node->member)) {
            // For example, /etc/passwd may be a hard link to a member unpacked under another path.
            // The first pass saw only that other path, which wanted_text() refused, so the text
            // has to be fetched now by the member's number.
            wanted.insert(node->member);
        }
    }
    if (!wanted.empty() && !read_pass(&wanted)) {
        error("cannot be read a second time");
        return false;
    }
    // A second walk over the files, because the texts of linked members exist only after the pass
    // above.
    for (const std::string& file : read_files()) {
        const TreeNode* node = index_.find(file);
        if (node && node->type == AE_IFREG && member_texts_.count(node->member)) {
            texts_[file] = member_texts_[node->member];
        }
    }
    gather_from_tree();
    return true;
}

// What the rules count over the tree that extraction leaves.
void Linter::gather_from_tree()
{
    // This visits the finished tree and not the members, so an entry that a later member replaced
    // is not counted.
    index_.visit([&](const std::string&, const TreeNode& node) {
        for (const std::string& xattr : node.xattrs) {
            if (xattr == "security.selinux" || xattr == "security.ima" || xattr == "security.evm") {
                ++xattr_counts_[xattr];
            }
        }
    });
    std::vector<std::string> folders(std::begin(check_unit_folders), std::end(check_unit_folders));
    folders.push_back(own_unit_folder);
    for (const std::string& folder : folders) {
        for (const std::string& wants : index_.names_in(folder)) {
            // systemd enables a unit by a link in a folder named after another unit with .wants or
            // .requires added, so other names in the folder are passed over.
            if (!ends_with(wants, ".wants") && !ends_with(wants, ".requires")) {
                continue;
            }
            for (const std::string& unit : index_.names_in(folder + wants)) {
                if (unwelcome_units().count(unit) || own_unwelcome_units().count(unit)) {
                    unit_links_.push_back(folder + wants + "/" + unit);
                }
            }
        }
    }
    for (const std::string& name : index_.names_in("/boot")) {
        // The prefix covers both vmlinuz and vmlinux, with or without a version after it; the
        // first name found is kept.
        if (kernel_.empty() && starts_with(name, "vmlinu")) {
            kernel_ = "/boot/" + name;
        }
    }
    // Looked at only when /boot gave nothing. find() gives the entry itself, a link included, so a
    // link by this name is enough.
    if (kernel_.empty() && (index_.find("/vmlinuz") || index_.resolve("/vmlinuz"))) {
        kernel_ = "/vmlinuz";
    }
}

void Linter::check_owner_mode(const std::string& what, const TreeNode& node, bool any_group,
                              std::initializer_list<mode_t> modes)
{
    // any_group waives the test of the group alone; the user must be root either way.
    if (node.uid != 0 || (!any_group && node.gid != 0)) {
        add(false, by_check, "an owner", what + " is owned by " + std::to_string(node.uid) + ":"
            + std::to_string(node.gid) + (any_group ? ", not by root" : ", not 0:0"));
    }
    bool allowed = false;
    std::string list;
    for (mode_t mode : modes) {
        // The mode has to equal one of the list as a whole: 04755 is not taken for 0755, and a
        // stricter mode than those listed is reported too.
        allowed = allowed || (node.mode & 07777) == mode;
        list += (list.empty() ? "" : " or ") + octal(mode);
    }
    if (!allowed) {
        add(false, by_check, "a mode", what + " has mode " + octal(node.mode) + ", not " + list);
    }
}

// The regular file FILE, its owner and mode checked; null, with an error
// where it is missing and REQUIRED, or not a regular file.
const TreeNode* Linter::find_text_file(const std::string& file, bool required, bool any_group,
                                       std::initializer_list<mode_t> modes)
{
    // find() does not follow a link at the path itself, so a link is reported as no regular file
    // even where it leads to one.
    const TreeNode* node = index_.find(file);
    if (!node) {
        if (required) {
            add(true, by_check, "a missing file", "there is no " + file);
        }
        return nullptr;
    }
    if (node->type != AE_IFREG) {
        add(true, by_check, "a missing file", file + " is not a regular file");
        return nullptr;
    }
    check_owner_mode(file, *node, any_group, modes);
    return node;
}

// Both readings of the INI file FILE, and the lines that they take apart:
// errors where WSL stops reading or keeps the first of two values, and
// where the check stops; warnings where the check reads a value otherwise.
void Linter::read_settings(const std::string& file, WslIni* wsl, CheckIni* check)
{
    const std::string& text = texts_[file];
    *wsl = wsl_reading(text);
    *check = check_reading(text);
    const std::string at = file + " line ";
    bool check_stop_told = false;
    if (wsl->end_line != 0) {
        // When both readers stop on the same line, one finding speaks for both, and
        // check_stop_told keeps the check's stop from being reported again below.
        const bool both = check->stop_line == wsl->end_line;
        check_stop_told = both;
        add(true, by_wsl | (both ? by_check : 0), "a line that ends WSL's reading",
            at + std::to_string(wsl->end_line) + ": WSL stops reading here, since " + wsl->end_reason
                + ", and takes nothing from this line on"
                + (both ? ", and the maintainers' check stops too: " + check->stop_reason : ""));
    }
    for (size_t i = 0; i < wsl->repeated.size(); ++i) {
        const IniSetting& again = wsl->repeated[i];
        // A repeated key can also be what stops the check; then this finding tells of that stop as
        // well.
        const bool both = check->stop_line == again.line;
        check_stop_told = check_stop_told || both;
        add(true, by_wsl | (both ? by_check : 0), "a key given twice",
            at + std::to_string(again.line) + ": " + printable(again.written) + " is given again (first on line "
                + std::to_string(wsl->repeated_first[i]) + "), and WSL keeps the first value"
                + (both ? ", while the maintainers' check stops" : ""));
    }
    if (check->stop_line != 0) {
        if (!check_stop_told) {
            add(true, by_check, "a line that stops the check",
                at + std::to_string(check->stop_line) + ": the maintainers' check stops here: "
                    + printable(check->stop_reason));
        }
        // A check that stopped has only part of the settings, so there is nothing sound to compare
        // with WSL's reading.
        return;
    }
    // Both readings list their lines in order, so one walk pairs them.
    size_t c = 0;
    size_t k = 0;
    for (const IniSetting& s : wsl->settings) {
        while (c < check->settings.size() && check->settings[c].line < s.line) {
            ++c;
        }
        while (k < check->continued.size() && check->continued[k] < s.line) {
            ++k;
        }
        const std::string where = at + std::to_string(s.line) + ": ";
        if (c < check->settings.size() && check->settings[c].line == s.line) {
            const IniSetting& read = check->settings[c];
            if (read.value != s.value) {
                add(false, by_check, "a value read two ways", where + "the maintainers' check reads the value of "
                    + printable(read.written) + " as " + in_quotes(read.value) + ", WSL as " + in_quotes(s.value));
            }
        } else if (k < check->continued.size() && check->continued[k] == s.line) {
            add(false, by_check, "a line read two ways", where + "the maintainers' check takes this indented line "
                "as more of the value on line " + std::to_string(check->continued_from[k]) + ", WSL as the key "
                + printable(s.written));
        }
    }
}

void Linter::check_program(const std::string& path, unsigned required_by)
{
    std::string resolved;
    const TreeNode* node = index_.resolve(path, &resolved);
    if (!node) {
        // A required_by of 0 means that the program may be absent; one that is there is still
        // examined below.
        if (required_by != 0) {
            add(true, required_by, "a missing program", "there is no " + path);
        }
        return;
    }
    // Where links lead elsewhere, the finding shows both paths, such as /bin/sh (/usr/bin/dash),
    // since the owner, mode and CPU are those of the second.
    const std::string what = path + (resolved == path ? "" : " (" + printable(resolved) + ")");
    if (node->type != AE_IFREG) {
        add(true, by_check, "a missing program", what + " is not a regular file");
        return;
    }
    check_owner_mode(what, *node, false, {0755, 0775, 0555});
    const Cpu cpu = elf_cpu(node->start);
    if (cpu == Cpu::not_elf) {
        add(true, by_check, "a program for another CPU", what + " is not an ELF program");
    } else if (cpu == Cpu::other) {
        add(true, by_check, "a program for another CPU", what + " is built for " + cpu_name(cpu));
    } else if (cpu_ == Cpu::not_elf) {
        // No CPU is known from the file's name, so this program sets it and later programs are
        // compared with it.
        cpu_ = cpu;
    } else if (cpu != cpu_) {
        add(true, by_check, "a program for another CPU",
            what + " is built for " + cpu_name(cpu) + ", not for " + cpu_name(cpu_) + ", the image's CPU");
    }
}

// The file that KEY of the conf names, as reader WHO takes VALUE: a missing
// one is an error for both readers, its owner, mode and place the check's.
const TreeNode* Linter::check_named_file(unsigned who, const std::string& key, const std::string& value,
                                         std::initializer_list<mode_t> modes,
                                         const std::vector<std::string>& places)
{
    const std::string what = key + " " + in_quotes(value);
    // The added slashes let one search find ".." as a whole part at the start, in the middle or at
    // the end: "/a/.." becomes "//a/../", while "/a..b" does not match.
    if (who == by_wsl && ("/" + value + "/").find("/../") != std::string::npos) {
        add(true, by_wsl, "a named file missing", what + " holds \"..\", which WSL refuses");
        return nullptr;
    }
    std::string resolved;
    // Emptiness is tested before the first character is looked at. A relative path is not looked
    // up and counts as missing.
    const TreeNode* node = value.empty() || value[0] != '/' ? nullptr : index_.resolve(value, &resolved);
    if (!node || node->type != AE_IFREG) {
        add(true, who, "a named file missing", what + " is not a file in the image");
        return nullptr;
    }
    if (key != "oobe.command" && node->size > file_limit) {
        add(true, who, "a named file over 1 MiB",
            what + " holds " + std::to_string(node->size) + " bytes, more than 1 MiB");
    }
    // These tests must stay with the check: WSL's call for oobe.command passes empty lists, which
    // no mode and no place could satisfy.
    if (who == by_check) {
        check_owner_mode(what, *node, false, modes);
        bool placed = false;
        std::string list;
        for (const std::string& place : places) {
            // The slash keeps /usr/lib/wsl-other from passing as /usr/lib/wsl. The resolved path
            // is used, so a link is judged by where it leads.
            placed = placed || starts_with(resolved, place + "/");
            list += (list.empty() ? "" : " or ") + place;
        }
        if (!placed) {
            add(false, by_check, "a named file's place", what + " is not under " + list);
        }
    }
    return node;
}

// The text of the regular file at PATH: kept from the first pass when it
// was under /usr/lib/wsl, else read in another.
const std::string* Linter::template_text(const std::string& path)
{
    // find() does not follow a final link, so the caller has to pass a path that is already
    // resolved.
    const TreeNode* node = index_.find(path);
    if (!node || node->type != AE_IFREG) {
        return nullptr;
    }
    // Needed for a template outside /usr/lib/wsl, or one inside it that was over the limits of
    // wanted_text(); it costs one more pass over the archive.
    if (!member_texts_.count(node->member)) {
        const std::set<int64_t> wanted = {node->member};
        if (!read_pass(&wanted)) {
            return nullptr;
        }
    }
    // The pointer stays good while the Linter lives, since a std::map does not move its entries
    // when others are added.
    return &member_texts_[node->member];
}

// The keys of the conf as reader WHO takes them.
void Linter::check_conf_values(unsigned who, const std::vector<IniSetting>& settings)
{
    const std::string conf = conf_path;
    std::map<std::string, std::string> values;
    for (const IniSetting& s : settings) {
        const std::string key = s.section + "." + s.key;
        const std::string where = conf + " line " + std::to_string(s.line) + ": ";
        if (!conf_keys().count(key)) {
            if (who == by_check) {
                add(true, by_check, "an unknown key", where + printable(s.written) + " is not a key of the file");
            }
            continue;
        }
        // Collected here and judged after the loop, because whether shortcut.icon matters depends
        // on shortcut.enabled, which may stand on a later line.
        values[key] = s.value;
        const std::string& name = conf_keys().at(key);
        if (who == by_wsl && key == "oobe.defaultuid") {
            const std::optional<int64_t> uid = wsl_integer(s.value);
            // The highest id allowed is one below the largest 32-bit number. A refused value
            // leaves default_uid_ at -1, and check_passwd() then skips its search for that user.
            if (!uid || *uid < 0 || *uid > 4294967294) {
                add(true, by_wsl, "a value of the wrong kind", where + name + " " + in_quotes(s.value)
                    + " is not a user id, so WSL makes no user the default");
            } else {
                default_uid_ = *uid;
            }
        }
        // A value that is no integer gives an empty optional, which is unequal to 1000 and so is
        // warned of too.
        if (who == by_check && key == "oobe.defaultuid" && check_integer(s.value) != expected_uid) {
            add(false, by_check, "a default user other than 1000", where + name + " is " + in_quotes(s.value)
                + ", not 1000");
        }
        // The "!" asks whether the optional is empty, so a readable false passes.
        if (who == by_wsl && (key == "shortcut.enabled" || key == "windowsterminal.enabled")
            && !wsl_boolean(s.value)) {
            add(true, by_wsl, "a value of the wrong kind", where + name + " " + in_quotes(s.value)
                + " is not true, false, 1 or 0");
        }
        if (who == by_wsl && key == "oobe.defaultname" && !registration_name_ok(s.value)) {
            add(true, by_wsl, "a value of the wrong kind", where + name + " " + in_quotes(s.value)
                + " is not 1 to 256 letters, digits, \".\", \"_\" and \"-\" other than Legacy, so WSL refuses "
                  "to register it");
        }
    }
    if (values.count("oobe.command")) {
        const std::string& command = values["oobe.command"];
        if (who == by_wsl) {
            // Set even when the program turns out to be missing, since run() uses it to say that
            // WSL needs /bin/sh for the command.
            wsl_command_ = true;
            // WSL runs the value with /bin/sh -c: what must be there is its program.
            const std::string program = command_program(command);
            // A program without a leading slash is not looked up, because the shell may find it
            // through PATH or have it built in.
            const TreeNode* node = program.empty() || program[0] != '/'
                ? nullptr : check_named_file(by_wsl, "oobe.command", program, {}, {});
            // One execute bit, whether of owner, group or others, is enough.
            if (node && (node->mode & 0111) == 0) {
                add(true, by_wsl, "a named file missing", "oobe.command " + in_quotes(program)
                    + " is not executable, so the first boot fails at every start");
            }
        } else {
            // The check takes the whole value as a path, so "/usr/lib/wsl/first-boot -v" is a
            // missing file here, although WSL's reading finds the program before the blank.
            check_named_file(by_check, "oobe.command", command, {0755, 0775}, {"/usr/lib/wsl", "/usr/libexec/wsl"});
        }
    }
    // WSL makes no shortcut or profile that the conf turns off, and reads no
    // file for it.
    const auto off = [&](const std::string& section) {
        // An empty optional is not equal to false, so only a readable false turns a section off;
        // an absent or unreadable value leaves it on. For the check's reading the answer is no in
        // any case.
        return who == by_wsl && values.count(section + ".enabled") && wsl_boolean(values[section + ".enabled"]) == false;
    };
    if (values.count("shortcut.icon") && !off("shortcut")) {
        const std::string& icon = values["shortcut.icon"];
        const TreeNode* node = check_named_file(who, "shortcut.icon", icon, {0644, 0664},
                                                {"/usr/lib/wsl", "/usr/share/wsl"});
        // The size is tested before four bytes are read. The length 4 has to be given for the
        // literal, because a string made from it without one would end at the first NUL and be
        // empty.
        if (node && (node->start.size() < 4
                     || std::string(reinterpret_cast<const char*>(node->start.bytes()), 4)
                         != std::string("\0\0\1\0", 4))) {
            add(false, by_linter, "an icon that is no .ico", "shortcut.icon " + in_quotes(icon) + " is not an .ico file");
        }
    } else if (who == by_check) {
        // off() is false for the check, so this is reached only where the key is absent.
        add(false, by_check, "no icon", "there is no shortcut.icon, so the shortcut gets WSL's own icon");
    }
    if (values.count("windowsterminal.profiletemplate") && !off("windowsterminal")) {
        const std::string& file = values["windowsterminal.profiletemplate"];
        const TreeNode* node = check_named_file(who, "windowsterminal.profileTemplate", file, {0640, 0660},
                                                {"/usr/lib/wsl"});
        // A template over the limit was reported by check_named_file() already, so it is not read
        // as well.
        if (who == by_wsl && node && node->size <= file_limit) {
            std::string resolved;
            index_.resolve(file, &resolved);
            const std::string* text = template_text(resolved);
            // A discarded value is not an object, so a text that could not be read ends in the
            // same finding as one that does not parse.
            nlohmann::json json(nlohmann::json::value_t::discarded);
            if (text) {
                // The two flags make a syntax error give a discarded value instead of an
                // exception, and make comments a syntax error.
                json = nlohmann::json::parse(*text, nullptr, false, false);
            }
            // The order matters: only an object may be indexed by name, and indexing before
            // contains() would add the missing key.
            if (!json.is_object() || !json.contains("profiles") || !json["profiles"].is_array()) {
                add(true, by_wsl, "a template that WSL cannot use", "windowsterminal.profileTemplate "
                    + in_quotes(file) + " is not a JSON object with a \"profiles\" array and no comments, so WSL "
                      "makes no Terminal profile");
            }
        }
    }
}

void Linter::check_conf()
{
    WslIni wsl;
    CheckIni check;
    if (!find_text_file(conf_path, true, false, {0644, 0664})) {
        return;
    }
    read_settings(conf_path, &wsl, &check);
    check_conf_values(by_wsl, wsl.settings);
    // Where the check stopped, read_settings() has reported that, and its partial settings are not
    // judged. WSL's are judged up to the line where it ends.
    if (check.stop_line == 0) {
        check_conf_values(by_check, check.settings);
    }
}

void Linter::check_passwd()
{
    const std::string file = "/etc/passwd";
    if (!find_text_file(file, true, false, {0644, 0664})) {
        return;
    }
    // Maps a uid, as the text in its field, to the first name given for it.
    std::map<std::string, std::string> names;
    int number = 0;
    for (const std::string& line : lines(texts_[file])) {
        ++number;
        const std::string where = file + " line " + std::to_string(number);
        const std::vector<std::string> fields = split(line, ':');
        if (fields.size() != 7 || !all_digits(fields[2])) {
            add(true, by_check, "a bad /etc/passwd line", where + " is not seven fields with a numeric uid");
            // A line this malformed is not used further, so it neither claims a uid nor has its
            // password field judged.
            continue;
        }
        if (fields[0].empty() || !all_digits(fields[3])) {
            add(false, by_linter, "a bad /etc/passwd name or gid", where + " has an empty name or a gid that is no number");
        }
        const std::string fault = password_fault(fields[1], false);
        if (!fault.empty()) {
            add(true, by_reviewers, "a password", where + " holds " + fault + " for " + in_quotes(fields[0]));
        }
        if (names.count(fields[2])) {
            add(true, by_check, "a uid given twice", where + ": uid " + fields[2] + " is given twice");
            // The first line with a uid keeps it; the tests for root and for the default user
            // below look at that name.
            continue;
        }
        names[fields[2]] = fields[0];
    }
    // count() goes first so that the lookup cannot add an empty entry for uid 0.
    if (!names.count("0") || names["0"] != "root") {
        add(true, by_check, "no root", file + " has no user root with uid 0");
    }
    // default_uid_ is -1 unless check_conf() read a usable id, so this needs that rule to have run
    // before.
    if (default_uid_ >= 0 && names.count(std::to_string(default_uid_))) {
        add(false, by_check, "a default user there already", file + " already has the user "
            + in_quotes(names[std::to_string(default_uid_)]) + " with uid " + std::to_string(default_uid_)
            + ", whom the first-boot step is meant to make");
    }
}

void Linter::check_shadow()
{
    const std::string file = "/etc/shadow";
    // The group is left open because /etc/shadow often belongs to a group of its own; a mode of 0
    // is accepted as well.
    if (!find_text_file(file, true, true, {0640, 0600, 0})) {
        return;
    }
    int number = 0;
    for (const std::string& line : lines(texts_[file])) {
        ++number;
        const std::vector<std::string> fields = split(line, ':');
        // Such a line has no password field to judge. It is passed over without a finding, but the
        // line count has already gone up.
        if (fields.size() < 2) {
            continue;
        }
        const std::string fault = password_fault(fields[1], true);
        if (!fault.empty()) {
            add(true, by_reviewers, "a password", file + " line " + std::to_string(number) + " holds " + fault
                + " for " + in_quotes(fields[0]));
        }
    }
}

void Linter::check_wsl_conf()
{
    const std::string file = "/etc/wsl.conf";
    WslIni wsl;
    CheckIni check;
    if (!find_text_file(file, false, false, {0644, 0664})) {
        return;
    }
    read_settings(file, &wsl, &check);
    // Collects the bits of the readers that want /sbin/init; 0 means that neither does, and the
    // program is then not looked at.
    unsigned init_required_by = 0;
    for (const IniSetting& s : wsl.settings) {
        if (s.section == "boot" && s.key == "systemd") {
            const std::optional<bool> on = wsl_boolean(s.value);
            if (!on) {
                add(true, by_wsl, "a value of the wrong kind", file + " line " + std::to_string(s.line)
                    + ": boot.systemd " + in_quotes(s.value) + " is not true, false, 1 or 0");
            }
            // An unreadable value counts as not switched on here, since it has been reported just
            // above.
            init_required_by |= on.value_or(false) ? by_wsl : 0;
        }
    }
    // The conditional gives a temporary vector, empty when the check stopped, and the range-for
    // keeps it alive until the loop ends.
    for (const IniSetting& s : check.stop_line == 0 ? check.settings : std::vector<IniSetting>()) {
        const std::string where = file + " line " + std::to_string(s.line) + ": ";
        if (!wsl_conf_keys().count(s.section + "." + s.key)) {
            add(true, by_check, "an unknown key", where + printable(s.written) + " is not a key that the "
                "maintainers' check allows");
        }
        if (s.section == "user" && s.key == "default") {
            add(false, by_check, "a default user in /etc/wsl.conf", where + "user.default " + in_quotes(s.value)
                + " sets the default user, which the first-boot step should set");
        }
        if (s.section == "boot" && s.key == "systemd") {
            // The check wants /sbin/init for any value, false too.
            init_required_by |= by_check;
        }
    }
    if (init_required_by != 0) {
        check_program("/sbin/init", init_required_by);
    }
}

void Linter::check_units()
{
    std::set<std::string> seen;
    for (const std::string& path : unit_links_) {
        const std::string unit = path.substr(path.rfind('/') + 1);
        std::string folder_path;
        // The folder is resolved first and the link then looked up in it, so that links among the
        // folders are followed while the unit's own link is seen as it is.
        const TreeNode* node = index_.resolve(path.substr(0, path.rfind('/')), &folder_path)
            ? index_.find(folder_path + "/" + unit) : nullptr;
        const TreeNode* mask = index_.find("/etc/systemd/system/" + unit);
        // Skips what is no link, a unit masked by a link to /dev/null, and a link seen before.
        // Where /lib leads to /usr/lib, one link can turn up under two paths but has one resolved
        // path. insert() stands last so that only reported links are remembered. The linter's own
        // folder was gathered last, so the check's path is the one reported.
        if (!node || node->type != AE_IFLNK || node->target == "/dev/null"
            || (mask && mask->type == AE_IFLNK && mask->target == "/dev/null")
            || !seen.insert(folder_path + "/" + unit).second) {
            continue;
        }
        const std::string folder = path.substr(0, path.rfind('/') + 1);
        // The check is named only for units of its own list in a .target.wants folder; links in
        // .requires folders, or wanted by something other than a target, are the linter's finding.
        bool checked = unwelcome_units().count(unit) && ends_with(folder, ".target.wants/");
        bool in_check_folder = false;
        for (const char* place : check_unit_folders) {
            in_check_folder = in_check_folder || folder.rfind(place, 0) == 0;
        }
        checked = checked && in_check_folder;
        add(false, checked ? by_check : by_linter, "an enabled unit",
            "the systemd unit " + printable(unit) + " is enabled (" + printable(path) + "), which fights WSL");
    }
}

// Not a plain question: a yes for a file under /usr/lib/wsl adds its size to a running total, so
// asking twice would charge it twice.
bool Linter::wanted_text(const std::string& path, int64_t size)
{
    if (read_files().count(path)) {
        return size <= text_limit;
    }
    // The total is tested with the new size included, so the kept texts never pass the limit; with
    // 3.5 MiB kept, a file of 0.75 MiB is refused and a later one of 0.25 MiB still fits.
    if (!starts_with(path, std::string(wsl_folder) + "/") || size > file_limit
        || wsl_folder_text_ + size > wsl_folder_text_limit) {
        return false;
    }
    wsl_folder_text_ += size;
    return true;
}

std::vector<Finding> Linter::run()
{
    // For a path without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole path is
    // the name.
    const std::string name = path_.substr(path_.rfind('/') + 1);
    if (!ends_with(name, ".wsl")) {
        add(false, by_linter, "the file's name", "the name does not end in .wsl");
    } else if (ends_with(name, "-x64.wsl")) {
        cpu_ = Cpu::x64;
    } else if (ends_with(name, "-arm64.wsl")) {
        cpu_ = Cpu::arm64;
    }
    // The rules run only on a complete tree, since a partial one would make present files look
    // missing. What was found up to then is still returned.
    if (read_tree()) {
        check_conf();
        // Comes after check_conf(), which finds out whether WSL runs a command, and before the
        // other programs, so that the shell is the first to set the CPU.
        check_program("/bin/sh", by_check | (wsl_command_ ? by_wsl : 0));
        check_program("/bin/bash", 0);
        check_passwd();
        check_shadow();
        check_wsl_conf();
        // find() gives the entry itself, so a link at this path counts even where its target is
        // not in the image.
        if (index_.find(resolver_path) || index_.resolve(resolver_path)) {
            add(false, by_linter, "a resolver file",
                "there is an /etc/resolv.conf, which WSL replaces with its own at every start");
        }
        if (!kernel_.empty()) {
            add(true, by_reviewers, "a kernel", "there is a kernel, " + printable(kernel_) + ", which WSL brings itself");
        }
        // One finding for each attribute with its count, so that a fully labelled tree does not
        // give one for each file.
        for (const auto& [xattr, count] : xattr_counts_) {
            add(false, by_check, "an extended attribute", std::to_string(count)
                + " entries carry the extended attribute " + xattr + ", which WSL 1 does not support");
        }
        check_units();
    }
    std::vector<Finding> findings;
    // The objectors are put into words only now, because add() may widen a finding's mask up to
    // the last rule.
    for (const Pending& p : pending_) {
        findings.push_back({p.error, p.text + who_text(p.who)});
    }
    return findings;
}

}  // namespace

std::vector<Finding> lint_image(const std::string& path)
{
    // A new Linter for each call, so that no counts, texts or CPU carry over from one image to the
    // next.
    return Linter(path).run();
}

}  // namespace wslimage
