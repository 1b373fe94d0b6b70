#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# check_package.py PACKAGE [PUBLISHER]: checks an app package with Python's
# own readers, none of the maker's code: every block hash and block size and
# every LfhSize of the block map recomputed from the ZIP (zipfile, zlib,
# hashlib), the manifest's files present, the content types against the
# extensions, and (when given) the manifest's Publisher.  Prints what it
# checked, and one line per fault; exits 1 on any fault.
import base64
import hashlib
import struct
import sys
import xml.etree.ElementTree as ET
import zipfile
import zlib

BLOCK = 65536
NS_BM = "{http://schemas.microsoft.com/appx/2010/blockmap}"
NS_CT = "{http://schemas.openxmlformats.org/package/2006/content-types}"
NS_M = "{http://schemas.microsoft.com/appx/manifest/foundation/windows10}"
NS_UAP = "{http://schemas.microsoft.com/appx/manifest/uap/windows10}"
NS_DESKTOP = "{http://schemas.microsoft.com/appx/manifest/desktop/windows10}"
NS_DESKTOP4 = "{http://schemas.microsoft.com/appx/manifest/desktop/windows10/4}"
NOT_LISTED = {"AppxBlockMap.xml", "[Content_Types].xml", "AppxSignature.p7x"}
TYPES = {"exe": "application/x-msdownload", "png": "image/png", "gz": "application/x-gzip"}

faults = []


def fault(text):
    faults.append(text)
    print("FAULT: " + text)


def local_header(raw, info):
    """The local header's length; RAW is left at the entry's data."""
    raw.seek(info.header_offset)
    fixed = raw.read(30)
    signature, _, _, _, _, _, _, _, _, name_length, extra_length = struct.unpack("<IHHHHHIIIHH", fixed)
    if signature != 0x04034B50:
        fault(f"{info.filename}: no local header at {info.header_offset}")
    size = 30 + name_length + extra_length
    raw.seek(info.header_offset + size)
    return size


def check_blocks(name, info, element, raw):
    """Reads the entry's data from RAW block by block, so that memory stays small."""
    deflated = info.compress_type == zipfile.ZIP_DEFLATED
    if info.compress_type not in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
        fault(f"{name}: method {info.compress_type}")
        return
    blocks = element.findall(NS_BM + "Block")
    if int(element.get("Size")) != info.file_size:
        fault(f"{name}: Size {element.get('Size')}, the entry holds {info.file_size}")
    expected = (info.file_size + BLOCK - 1) // BLOCK
    if len(blocks) != expected:
        fault(f"{name}: {len(blocks)} blocks for {info.file_size} bytes, not {expected}")
        return
    whole = zlib.decompressobj(-15)
    used = 0
    for index, block in enumerate(blocks):
        if deflated:
            if block.get("Size") is None:
                fault(f"{name}: deflated, but block {index} has no Size")
                return
            size = int(block.get("Size"))
            data = raw.read(size)
            used += size
            piece = whole.decompress(data)
            # Each block's bytes stand apart: they inflate alone to the block.
            if zlib.decompressobj(-15).decompress(data) != piece:
                fault(f"{name}: block {index} does not inflate alone to its bytes")
        else:
            if block.get("Size") is not None:
                fault(f"{name}: stored, but block {index} has a Size")
            piece = raw.read(min(BLOCK, info.file_size - index * BLOCK))
        wanted = min(BLOCK, info.file_size - index * BLOCK)
        if len(piece) != wanted:
            fault(f"{name}: block {index} holds {len(piece)} bytes, not {wanted}")
            return
        digest = base64.b64encode(hashlib.sha256(piece).digest()).decode()
        if block.get("Hash") != digest:
            fault(f"{name}: block {index} hash {block.get('Hash')}, its bytes give {digest}")
    if deflated and (used != info.compress_size or not whole.eof):
        fault(f"{name}: block sizes add up to {used}, the entry has {info.compress_size} compressed bytes"
              + ("" if whole.eof else ", and its deflate stream does not end there"))


def main():
    path = sys.argv[1]
    publisher = sys.argv[2] if len(sys.argv) > 2 else None
    with zipfile.ZipFile(path) as package, open(path, "rb") as raw:
        infos = {info.filename: info for info in package.infolist()}
        names = [info.filename for info in package.infolist()]
        if len(set(names)) != len(names):
            fault("a name is in the ZIP twice")
        broken = package.testzip()
        if broken is not None:
            fault("zipfile's CRC check fails on " + broken)
        blockmap = ET.fromstring(package.read("AppxBlockMap.xml"))
        if blockmap.tag != NS_BM + "BlockMap" or \
                blockmap.get("HashMethod") != "http://www.w3.org/2001/04/xmlenc#sha256":
            fault("AppxBlockMap.xml: not a SHA-256 block map")
        listed = {}
        for element in blockmap.findall(NS_BM + "File"):
            listed[element.get("Name").replace("\\", "/")] = element
        payload = [name for name in names if name not in NOT_LISTED]
        if sorted(listed) != sorted(payload):
            fault(f"the block map lists {sorted(listed)}, the ZIP holds {sorted(payload)}")
        block_count = 0
        for name in payload:
            if name not in listed:
                continue
            info = infos[name]
            size = local_header(raw, info)
            if int(listed[name].get("LfhSize")) != size:
                fault(f"{name}: LfhSize {listed[name].get('LfhSize')}, its local header has {size} bytes")
            check_blocks(name, info, listed[name], raw)
            block_count += len(listed[name].findall(NS_BM + "Block"))
        print(f"block map: {len(listed)} files, {block_count} blocks; hashes, block sizes and LfhSize recomputed")

        manifest = ET.fromstring(package.read("AppxManifest.xml"))
        identity = manifest.find(NS_M + "Identity")
        application = manifest.find(f"{NS_M}Applications/{NS_M}Application")
        visual = application.find(NS_UAP + "VisualElements")
        named = [application.get("Executable"), manifest.findtext(f"{NS_M}Properties/{NS_M}Logo"),
                 visual.get("Square150x150Logo"), visual.get("Square44x44Logo")]
        for file in named:
            if file is None or file.replace("\\", "/") not in names:
                fault(f"the manifest names {file}, which the package lacks")
        if application.get(NS_DESKTOP4 + "Subsystem") != "console" or \
                application.get("EntryPoint") != "Windows.FullTrustApplication":
            fault("the application is not a full-trust console program")
        alias = application.find(f".//{NS_DESKTOP}ExecutionAlias")
        if alias is None or alias.get("Alias") != identity.get("Name") + ".exe":
            fault("the execution alias does not follow the package name")
        if publisher is not None and identity.get("Publisher") != publisher:
            fault(f"the Publisher is {identity.get('Publisher')}, not {publisher}")
        print(f"manifest: {identity.get('Name')} {identity.get('Version')} {identity.get('Publisher')};"
              f" names {', '.join(named)}, all in the package")

        types = ET.fromstring(package.read("[Content_Types].xml"))
        defaults = {d.get("Extension").lower(): d.get("ContentType") for d in types.findall(NS_CT + "Default")}
        overrides = {o.get("PartName"): o.get("ContentType") for o in types.findall(NS_CT + "Override")}
        wanted_overrides = {"/AppxManifest.xml": "application/vnd.ms-appx.manifest+xml",
                            "/AppxBlockMap.xml": "application/vnd.ms-appx.blockmap+xml"}
        if "AppxSignature.p7x" in names:
            wanted_overrides["/AppxSignature.p7x"] = "application/vnd.ms-appx.signature"
        for part, wanted in wanted_overrides.items():
            if overrides.get(part) != wanted:
                fault(f"[Content_Types].xml gives {part} {overrides.get(part)}, not {wanted}")
        extensions = set()
        for name in names:
            if name == "[Content_Types].xml" or "/" + name in overrides:
                continue
            extension = name.rsplit(".", 1)[-1].lower()
            extensions.add(extension)
            if extension not in defaults:
                fault(f"{name}: no content type for .{extension}")
            elif extension in TYPES and defaults[extension] != TYPES[extension]:
                fault(f"{name}: .{extension} is {defaults[extension]}, not {TYPES[extension]}")
        for extension in defaults:
            if extension not in extensions:
                fault(f"[Content_Types].xml has a type for .{extension}, which no file has")
        print(f"content types: {', '.join(f'{e} {defaults[e]}' for e in sorted(defaults))}; overrides "
              f"{', '.join(sorted(overrides))}")
    if faults:
        print(f"{len(faults)} faults")
        return 1
    print("no faults")
    return 0


if __name__ == "__main__":
    sys.exit(main())
