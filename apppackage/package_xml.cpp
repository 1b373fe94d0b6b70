// SPDX-License-Identifier: MIT
// The texts of the package.  The manifest is the least that a full-trust
// console program with an execution alias needs; the console subsystem sits
// on Application, where the schemas accept it.
#include "package_xml.h"

#include <openssl/evp.h>

#include <map>

namespace apppackage {

// Builds the package's XML by joining strings, with no XML library. The logo table here is the one
// source for the manifest's logo paths, the files that the maker packs and the list that the build
// renders. Variable text passes through xml_escaped, and package paths are turned to backslashes
// first where the manifest and the block map need them. The manifest and the content types come
// back whole, while the block map comes in pieces that the caller has to write in order: head,
// then start, blocks and end for each file, then tail.
const std::vector<Logo>& manifest_logos()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The third text is the key for logo_path: two are attributes of VisualElements, "Logo" is an
    // element under Properties.
    static const std::vector<Logo> logos = {
        {"Assets/Square150x150Logo.png", 150, "Square150x150Logo"},
        {"Assets/Square44x44Logo.png", 44, "Square44x44Logo"},
        {"Assets/StoreLogo.png", 50, "Logo"},
    };
    return logos;
}

std::string xml_escaped(const std::string& text)
{
    // Filled in one pass over TEXT, so the ampersand of an entity just added is not escaped again:
    // "R&D" grows from three characters to seven. Bytes of multibyte UTF-8 characters match no
    // case and are copied. Control characters would be copied as well; identity_refusal turns them
    // away beforehand.
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&apos;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

namespace {

// A package path as the manifest and the block map write it.
std::string windows_path(std::string path)
{
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

// Finds a logo by its key in the table: "Logo" gives "Assets\StoreLogo.png". An unknown key gives
// "", which would leave an empty path in the manifest without an error, so a key renamed in the
// table has to be renamed in manifest_xml too.
std::string logo_path(const char* attribute)
{
    for (const Logo& logo : manifest_logos()) {
        if (std::string(logo.attribute) == attribute) {
            return xml_escaped(windows_path(logo.path));
        }
    }
    return "";
}

}  // namespace

// Expects an identity that identity_refusal has passed. The version goes in unescaped, which works
// because it then holds only digits and dots.
std::string manifest_xml(const PackageIdentity& identity, const std::string& executable)
{
    // Used twice: as the registration name and, with ".exe" added, as the alias that starts the
    // program.
    const std::string name = xml_escaped(identity.name);
    const std::string title = xml_escaped(identity.display_name);
    // Application and the alias extension both point at this path, so the Start entry and the
    // alias run the same program. It has to match the name of the ZIP entry, apart from the
    // direction of the slashes.
    const std::string exe = xml_escaped(windows_path(executable));
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
           "<Package xmlns=\"http://schemas.microsoft.com/appx/manifest/foundation/windows10\""
           " xmlns:uap=\"http://schemas.microsoft.com/appx/manifest/uap/windows10\""
           " xmlns:uap3=\"http://schemas.microsoft.com/appx/manifest/uap/windows10/3\""
           " xmlns:desktop=\"http://schemas.microsoft.com/appx/manifest/desktop/windows10\""
           " xmlns:desktop4=\"http://schemas.microsoft.com/appx/manifest/desktop/windows10/4\""
           " xmlns:rescap=\"http://schemas.microsoft.com/appx/manifest/foundation/windows10/restrictedcapabilities\""
           " IgnorableNamespaces=\"uap uap3 desktop desktop4 rescap\">\r\n"
           "  <Identity Name=\"" + name + "\" Version=\"" + padded_version(identity.version) +
           "\" Publisher=\"" + xml_escaped(identity.publisher) + "\" ProcessorArchitecture=\"x64\"/>\r\n"
           "  <Properties>\r\n"
           "    <DisplayName>" + title + "</DisplayName>\r\n"
           "    <PublisherDisplayName>" + xml_escaped(identity.publisher_display_name) +
           "</PublisherDisplayName>\r\n"
           "    <Logo>" + logo_path("Logo") + "</Logo>\r\n"
           "  </Properties>\r\n"
           "  <Dependencies>\r\n"
           "    <TargetDeviceFamily Name=\"Windows.Desktop\" MinVersion=\"10.0.16299.0\""
           " MaxVersionTested=\"10.0.22621.0\"/>\r\n"
           "  </Dependencies>\r\n"
           "  <Resources>\r\n"
           "    <Resource Language=\"en-us\"/>\r\n"
           "  </Resources>\r\n"
           "  <Capabilities>\r\n"
           "    <rescap:Capability Name=\"runFullTrust\"/>\r\n"
           "  </Capabilities>\r\n"
           "  <Applications>\r\n"
           "    <Application Id=\"App\" Executable=\"" + exe +
           "\" EntryPoint=\"Windows.FullTrustApplication\" desktop4:Subsystem=\"console\">\r\n"
           "      <uap:VisualElements DisplayName=\"" + title + "\" Description=\"" + title +
           "\" BackgroundColor=\"transparent\" Square150x150Logo=\"" + logo_path("Square150x150Logo") +
           "\" Square44x44Logo=\"" + logo_path("Square44x44Logo") + "\"/>\r\n"
           "      <Extensions>\r\n"
           "        <uap3:Extension Category=\"windows.appExecutionAlias\" Executable=\"" + exe +
           "\" EntryPoint=\"Windows.FullTrustApplication\">\r\n"
           "          <uap3:AppExecutionAlias>\r\n"
           "            <desktop:ExecutionAlias Alias=\"" + name + ".exe\"/>\r\n"
           "          </uap3:AppExecutionAlias>\r\n"
           "        </uap3:Extension>\r\n"
           "      </Extensions>\r\n"
           "    </Application>\r\n"
           "  </Applications>\r\n"
           "</Package>\r\n";
}

std::string content_types_xml(const std::vector<std::string>& names)
{
    // Types of the extensions that the launcher's package holds; any other
    // is plain bytes.
    static const std::map<std::string, std::string> known = {
        {"exe", "application/x-msdownload"}, {"gz", "application/x-gzip"}, {"png", "image/png"},
        {"xml", "application/xml"}};
    // A map holds one Default for each extension, however many files share it, and sorts them, so
    // the text does not depend on the order of NAMES. The launcher's package ends up with exe, gz
    // and png.
    std::map<std::string, std::string> defaults;
    std::string overrides;
    for (const std::string& name : names) {
        // These two get fixed Overrides at the end, with types more specific than the plain "xml"
        // one.
        if (name == "AppxManifest.xml" || name == "AppxBlockMap.xml") {
            continue;
        }
        const size_t slash = name.rfind('/');
        const size_t dot = name.rfind('.');
        // A dot before the last slash belongs to a folder: "data.d/readme" has no extension and
        // gets an Override of its own.
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
            overrides += "<Override PartName=\"/" + xml_escaped(name) +
                         "\" ContentType=\"application/octet-stream\"/>";
            continue;
        }
        // Only the part after the last dot counts: "install.tar.gz" gives "gz".
        std::string extension = name.substr(dot + 1);
        // ASCII lower case, so that "A.PNG" and "b.png" share one Default and find the same type
        // in the table.
        for (char& c : extension) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        const auto type = known.find(extension);
        defaults[extension] = type == known.end() ? "application/octet-stream" : type->second;
    }
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
    for (const auto& [extension, type] : defaults) {
        text += "<Default Extension=\"" + xml_escaped(extension) + "\" ContentType=\"" + type + "\"/>";
    }
    // Overrides follow the Defaults; the two fixed ones are there even if NAMES lacks those files.
    text += overrides +
            "<Override PartName=\"/AppxManifest.xml\" ContentType=\"application/vnd.ms-appx.manifest+xml\"/>"
            "<Override PartName=\"/AppxBlockMap.xml\" ContentType=\"application/vnd.ms-appx.blockmap+xml\"/>"
            "</Types>\r\n";
    return text;
}

std::string block_map_head()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
           "<BlockMap xmlns=\"http://schemas.microsoft.com/appx/2010/blockmap\""
           " HashMethod=\"http://www.w3.org/2001/04/xmlenc#sha256\">\r\n";
}

std::string block_map_tail() { return "</BlockMap>\r\n"; }

// Leaves the element open for its blocks. NAME comes with forward slashes, as in the ZIP, and is
// written with backslashes; both spellings have to mean the same entry.
std::string block_map_file_start(const std::string& name, uint64_t size, uint64_t lfh_size)
{
    return "<File Name=\"" + xml_escaped(windows_path(name)) + "\" Size=\"" + std::to_string(size) +
           "\" LfhSize=\"" + std::to_string(lfh_size) + "\">";
}

std::string block_map_block(const unsigned char (&hash)[32], uint32_t compressed_size)
{
    // Base64 turns 32 bytes into 44 characters, four for each group of three bytes with the last
    // group padded. EVP_EncodeBlock adds a terminator, so 45 of the 48 bytes are used, and the
    // string below is read up to that terminator.
    unsigned char base64[48];
    EVP_EncodeBlock(base64, hash, sizeof hash);
    std::string text = "<Block Hash=\"" + std::string(reinterpret_cast<char*>(base64)) + "\"";
    // Zero stands for a stored file. A deflated block has at least its flush or end marker, so its
    // size is not zero.
    if (compressed_size != 0) {
        text += " Size=\"" + std::to_string(compressed_size) + "\"";
    }
    return text + "/>";
}

// Follows the last block, or the start directly for an empty file, which has no blocks.
std::string block_map_file_end() { return "</File>\r\n"; }

}  // namespace apppackage
