#!/usr/bin/python3
"""Checks the header, imports and resources of the shipped 32-bit Windows executable.

    /usr/bin/python3 tests/pe/check_pe.py [path/to/Tolvanex.exe] [--noform path/to/Tolvanex-noform.exe]

Without arguments it checks build/win32/bin/Tolvanex.exe and, when it exists,
build/win32/bin/Tolvanex-noform.exe next to it. Every check prints one line; the exit code is 1
when any check fails.
"""

import argparse
import os
import re
import struct
import sys
import xml.dom.minidom

import pefile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

RT_ICON, RT_RCDATA, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 10, 14, 16, 24
LANG_NEUTRAL, LANG_EN_US = 0, 1033

# The DLLs the executables may import: KnownDLLs of every Windows the program starts on (the
# KnownDLLs registry key of Windows 7, 8.1, 10 and 11 holds each of these), which the loader
# always takes from the system's own copy. Any other import would be searched for in the
# program's folder first; such DLLs are loaded at run time from the system folder instead
# (framework/platform/win32/SystemLibrary.h). docs/windows-dll-loading.md has the list and its
# source.
KNOWN_DLLS = {
    "advapi32.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll",
    "oleaut32.dll", "user32.dll",
}

# Group entry and image layout of MAINICON: (size in pixels, bits per pixel, stored as PNG).
ICON_IMAGES = [
    (64, 8, False), (48, 8, False), (32, 8, False), (24, 8, False), (16, 8, False),
    (256, 32, True),
    (64, 32, False), (48, 32, False), (32, 32, False), (24, 32, False), (16, 32, False),
]

VERSION_STRINGS = ["FileDescription", "FileVersion", "ProgramID", "ProductName", "ProductVersion"]

SUPPORTED_OS = [
    ("Vista", "{e2011457-1546-43c5-a5fe-008deee3d3f0}"),
    ("7", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"),
    ("8", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"),
    ("8.1", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"),
    ("10", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"),
]

NS_ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
NS_ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
NS_WS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
NS_WS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
NS_COMPAT = "urn:schemas-microsoft-com:compatibility.v1"


class Checker:
    def __init__(self):
        self.failures = 0

    def check(self, name, ok, detail=""):
        print(("PASS  " if ok else "FAIL  ") + name + ("" if ok or not detail else ": " + detail))
        if not ok:
            self.failures += 1
        return ok

    def equal(self, name, actual, expected, as_hex=False):
        fmt = lambda v: hex(v) if as_hex and isinstance(v, int) else repr(v)
        return self.check(name, actual == expected, f"got {fmt(actual)}, expected {fmt(expected)}")


def resources(pe):
    """{(type, name, lang): bytes}; names are ints or upper-case strings as stored."""
    out = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return out
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        tkey = t.id if t.name is None else str(t.name)
        for n in t.directory.entries:
            nkey = n.id if n.name is None else str(n.name)
            for lang in n.directory.entries:
                d = lang.data.struct
                out[(tkey, nkey, lang.id)] = pe.get_data(d.OffsetToData, d.Size)
    return out


def check_header(c, pe):
    fh, oh = pe.FILE_HEADER, pe.OPTIONAL_HEADER
    c.equal("machine is i386", fh.Machine, 0x014C, as_hex=True)
    c.equal("characteristics: executable image + 32-bit machine only", fh.Characteristics, 0x0102, as_hex=True)
    c.equal("PE32 optional header", oh.Magic, 0x010B, as_hex=True)
    c.equal("subsystem Windows GUI", oh.Subsystem, 2)
    c.equal("subsystem version 6.0", (oh.MajorSubsystemVersion, oh.MinorSubsystemVersion), (6, 0))
    c.equal("operating system version 6.0",
            (oh.MajorOperatingSystemVersion, oh.MinorOperatingSystemVersion), (6, 0))
    c.equal("DLL characteristics: dynamic base, NX, terminal-server aware",
            oh.DllCharacteristics, 0x8140, as_hex=True)
    c.equal("image base", oh.ImageBase, 0x400000, as_hex=True)
    c.equal("stack reserve / commit", (oh.SizeOfStackReserve, oh.SizeOfStackCommit),
            (1024 * 1024, 16 * 1024))
    c.equal("heap reserve / commit", (oh.SizeOfHeapReserve, oh.SizeOfHeapCommit),
            (1024 * 1024, 4 * 1024))
    reloc = oh.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    blocks = getattr(pe, "DIRECTORY_ENTRY_BASERELOC", [])
    c.check("base relocations present", reloc.VirtualAddress != 0 and reloc.Size > 0 and
            sum(len(b.entries) for b in blocks) > 0, f"directory size {reloc.Size}")
    c.check("entry point set", oh.AddressOfEntryPoint != 0)
    c.equal("header checksum valid", oh.CheckSum, pe.generate_checksum())


def check_imports(c, pe, label=""):
    dlls = [e.dll.decode().lower() for e in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    dlls += [e.dll.decode().lower() for e in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])]
    other = sorted(set(d for d in dlls if d not in KNOWN_DLLS))
    c.check(f"{label}imports only KnownDLLs", not other, "also imports " + ", ".join(other))
    c.check(f"{label}no C or C++ runtime DLL of the compiler",
            not any(re.match(r"lib(stdc\+\+|gcc_s|winpthread|ssp)", d) for d in dlls))


def check_stack_protector(c, exe, label=""):
    """The linker's map of the executable (build/<preset>/maps/<name>.map; the file itself is
    stripped): libssp's __stack_chk_fail was linked, to satisfy a reference from the project's
    own code, and the guard it checks against is there."""
    build = os.path.dirname(os.path.dirname(os.path.abspath(exe)))
    name = os.path.splitext(os.path.basename(exe))[0]
    path = os.path.join(build, "maps", name + ".map")
    if not c.check(f"{label}link map present", os.path.exists(path), path):
        return
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    # "Archive member included to satisfy reference by file (symbol)": the member, then the
    # object that asked and the symbol on the next line.
    m = re.search(r"libssp\.a\(ssp\.o\)\n\s+(\S+) \(__stack_chk_fail\)", text)
    c.check(f"{label}stack protector linked (libssp's __stack_chk_fail, asked for by our code)",
            m is not None and "CMakeFiles" in m.group(1), m.group(1) if m else "no reference")
    c.check(f"{label}stack protector's guard present", re.search(r"\s__stack_chk_guard\n", text)
            is not None)


def check_form(c, res):
    keys = [k for k in res if k[0] == RT_RCDATA and k[1] == "TFORM1"]
    if not c.equal("RCDATA TFORM1 present once, language neutral", keys,
                   [(RT_RCDATA, "TFORM1", LANG_NEUTRAL)]):
        return
    data = res[keys[0]]
    c.equal("TFORM1 size", len(data), 6439)
    c.equal("TFORM1 signature", data[:4], b"TPF0")


def check_framework_styles(c, res):
    for name in ("WIN10STYLE", "WIN8STYLE", "WIN7STYLE"):
        c.check(f"RCDATA {name} present", any(k[0] == RT_RCDATA and k[1] == name for k in res))


def check_icon(c, res):
    groups = [k for k in res if k[0] == RT_GROUP_ICON]
    if not c.equal("the only icon group is MAINICON, language 1033", groups,
                   [(RT_GROUP_ICON, "MAINICON", LANG_EN_US)]):
        return
    g = res[groups[0]]
    reserved, kind, count = struct.unpack_from("<HHH", g, 0)
    c.equal("icon group header (reserved, type)", (reserved, kind), (0, 1))
    c.equal("icon group size", len(g), 6 + 14 * count)
    if not c.equal("icon group entries", count, len(ICON_IMAGES)):
        return
    icons = sorted(k for k in res if k[0] == RT_ICON)
    c.equal("ICON resources 1 to 11, language 1033", icons,
            [(RT_ICON, i, LANG_EN_US) for i in range(1, 12)])
    for i, (size, bits, is_png) in enumerate(ICON_IMAGES):
        w, h, colors, reserved, planes, bitcount, nbytes, rid = struct.unpack_from(
            "<BBBBHHIH", g, 6 + 14 * i)
        dim = 0 if size == 256 else size
        problems = []
        entry = (w, h, colors, reserved, planes, bitcount, rid)
        if entry != (dim, dim, 0, 0, 1, bits, i + 1):
            problems.append(f"entry (w, h, colours, reserved, planes, bits, id) {entry}")
        img = res.get((RT_ICON, i + 1, LANG_EN_US), b"")
        if nbytes != len(img):
            problems.append(f"entry says {nbytes} bytes, image has {len(img)}")
        if is_png:
            if img[:8] != b"\x89PNG\r\n\x1a\n" or img[12:16] != b"IHDR":
                problems.append("not a PNG")
            elif struct.unpack_from(">IIBB", img, 16) != (256, 256, 8, 6):
                problems.append(f"PNG header {struct.unpack_from('>IIBB', img, 16)}")
        elif len(img) < 40:
            problems.append("no bitmap header")
        else:
            header = struct.unpack_from("<IiiHHI", img, 0)
            if header != (40, size, 2 * size, 1, bits, 0):
                problems.append(f"bitmap header {header}")
            palette = 256 * 4 if bits == 8 else 0
            xor = (size * bits + 31) // 32 * 4 * size
            mask = (size + 31) // 32 * 4 * size
            if len(img) != 40 + palette + xor + mask:
                problems.append(f"{len(img)} bytes, not header + palette + bitmap + AND mask")
        kind = "PNG" if is_png else f"{bits}-bit bitmap with AND mask"
        c.check(f"icon image {i + 1}: {size}x{size}, {kind}", not problems, "; ".join(problems))


def parse_version_node(data, pos):
    """One VS_VERSIONINFO-style node: (key, value bytes, value type, children, end)."""
    length, value_len, vtype = struct.unpack_from("<HHH", data, pos)
    end = pos + length
    p = pos + 6
    key_end = p
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[p:key_end].decode("utf-16-le")
    p = (key_end + 2 + 3) & ~3
    nbytes = value_len * 2 if vtype == 1 else value_len
    value = data[p:p + nbytes]
    p = (p + nbytes + 3) & ~3
    children = []
    while p < end:
        child = parse_version_node(data, p)
        children.append(child)
        p = (child[4] + 3) & ~3
    return key, value, vtype, children, end


def check_version(c, res):
    keys = [k for k in res if k[0] == RT_VERSION]
    if not c.equal("VERSION 1, language 1033", keys, [(RT_VERSION, 1, LANG_EN_US)]):
        return
    key, value, _, children, _ = parse_version_node(res[keys[0]], 0)
    c.equal("version root key", key, "VS_VERSION_INFO")
    fixed = struct.unpack("<13I", value) if len(value) == 52 else None
    if c.check("fixed version info present", fixed is not None):
        sig, _, fvms, fvls, pvms, pvls, mask, flags, fos, ftype, fsub, dms, dls = fixed
        c.equal("fixed: signature", sig, 0xFEEF04BD, as_hex=True)
        c.equal("fixed: file version 1.0.0.0", (fvms, fvls), (0x00010000, 0))
        c.equal("fixed: product version 1.0.0.0", (pvms, pvls), (0x00010000, 0))
        c.equal("fixed: file flags mask", mask, 0x3F, as_hex=True)
        c.equal("fixed: file flags", flags, 0)
        c.equal("fixed: file OS VOS__WINDOWS32", fos, 0x4, as_hex=True)
        c.equal("fixed: file type VFT_APP, subtype 0", (ftype, fsub), (0x1, 0))
        c.equal("fixed: file date", (dms, dls), (0, 0))
    blocks = {child[0]: child for child in children}
    c.equal("version blocks", [child[0] for child in children], ["StringFileInfo", "VarFileInfo"])
    sfi = blocks.get("StringFileInfo")
    if sfi:
        tables = [t[0] for t in sfi[3]]
        if c.equal("one string table 040904E4", tables, ["040904E4"]):
            strings = [(e[0], e[1].decode("utf-16-le").rstrip("\0")) for e in sfi[3][0][3]]
            c.equal("version strings, in order", [k for k, _ in strings], VERSION_STRINGS)
            values = dict(strings)
            for k, v in (("FileDescription", "Tolvanex"), ("FileVersion", "1.0.0.0"),
                         ("ProductName", "Tolvanex"), ("ProductVersion", "1.0.0.0")):
                c.equal(f"version string {k}", values.get(k), v)
            c.check("version string ProgramID is a reverse-domain name ending in Tolvanex",
                    re.fullmatch(r"[a-z][a-z0-9-]*(\.[a-z][a-z0-9-]*)+\.Tolvanex",
                                 values.get("ProgramID", "")) is not None,
                    repr(values.get("ProgramID")))
    vfi = blocks.get("VarFileInfo")
    if vfi:
        entries = [(v[0], v[1]) for v in vfi[3]]
        c.equal("one Translation: 0x0409 / 0x04E4", entries,
                [("Translation", struct.pack("<HH", 0x0409, 0x04E4))])


def element_children(node):
    return [n for n in node.childNodes if n.nodeType == n.ELEMENT_NODE]


def check_manifest(c, res):
    keys = [k for k in res if k[0] == RT_MANIFEST]
    if not c.equal("MANIFEST 1, language 1033", keys, [(RT_MANIFEST, 1, LANG_EN_US)]):
        return
    data = res[keys[0]]
    c.equal("manifest length in bytes", len(data), 1803)
    try:
        text = data.decode("utf-8")
        doc = xml.dom.minidom.parseString(data)
    except (UnicodeDecodeError, Exception) as e:  # noqa: BLE001 - any parse failure fails
        c.check("manifest is well-formed UTF-8 XML", False, str(e))
        return
    c.check("manifest is well-formed UTF-8 XML", True)
    c.check("XML declaration", text.startswith(
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'), text[:60])
    root = doc.documentElement
    c.equal("root element", (root.namespaceURI, root.localName, root.getAttribute(
        "manifestVersion")), (NS_ASM_V1, "assembly", "1.0"))
    top = [(e.namespaceURI, e.localName) for e in element_children(root)]
    c.equal("top-level elements in order", top, [
        (NS_ASM_V3, "application"), (NS_ASM_V1, "dependency"), (NS_ASM_V3, "trustInfo"),
        (NS_COMPAT, "compatibility")])
    if len(top) != 4:
        return
    app, dep, trust, compat = element_children(root)

    ws = element_children(app)
    if c.equal("application/windowsSettings", [(e.namespaceURI, e.localName) for e in ws],
               [(NS_ASM_V3, "windowsSettings")]):
        settings = [(e.namespaceURI, e.localName, e.firstChild.data if e.firstChild else "")
                    for e in element_children(ws[0])]
        c.equal("DPI awareness settings in order", settings, [
            (NS_WS_2005, "dpiAware", "true/pm"), (NS_WS_2016, "dpiAwareness", "PerMonitorV2")])

    ident = dep.getElementsByTagNameNS(NS_ASM_V1, "assemblyIdentity")
    if c.check("dependency/dependentAssembly/assemblyIdentity", len(ident) == 1 and
               ident[0].parentNode.localName == "dependentAssembly"):
        attrs = {k: v for k, v in ident[0].attributes.items()}
        c.equal("common controls 6 identity", attrs, {
            "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
            "publicKeyToken": "6595b64144ccf1df", "language": "*", "processorArchitecture": "*"})

    levels = trust.getElementsByTagNameNS(NS_ASM_V3, "requestedExecutionLevel")
    path = []
    node = levels[0] if levels else None
    while node is not None and node is not trust:
        path.append(node.localName)
        node = node.parentNode
    c.equal("trustInfo/security/requestedPrivileges/requestedExecutionLevel", path[::-1],
            ["security", "requestedPrivileges", "requestedExecutionLevel"])
    if levels:
        c.equal("execution level", (levels[0].getAttribute("level"),
                                    levels[0].getAttribute("uiAccess")), ("asInvoker", "false"))

    capp = element_children(compat)
    if c.equal("compatibility/application", [e.localName for e in capp], ["application"]):
        seq = []
        for n in capp[0].childNodes:
            if n.nodeType == n.COMMENT_NODE:
                seq.append(("comment", n.data.strip()))
            elif n.nodeType == n.ELEMENT_NODE:
                seq.append((n.localName, n.getAttribute("Id")))
        expected = []
        for version, guid in SUPPORTED_OS:
            expected += [("comment", f"Windows {version}"), ("supportedOS", guid)]
        c.equal("supportedOS entries in order, each after a comment naming it", seq, expected)


def check_noform(c, path):
    pe = pefile.PE(path)
    res = resources(pe)
    c.check("noform variant: no TFORM1", not any(k[0] == RT_RCDATA and k[1] == "TFORM1"
                                                 for k in res))
    c.check("noform variant: keeps icon, version and manifest",
            (RT_GROUP_ICON, "MAINICON", LANG_EN_US) in res and
            (RT_VERSION, 1, LANG_EN_US) in res and (RT_MANIFEST, 1, LANG_EN_US) in res)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("exe", nargs="?", default=os.path.join(ROOT, "build/win32/bin/Tolvanex.exe"))
    ap.add_argument("--noform", default=None)
    ap.add_argument("--twin", default=None)
    args = ap.parse_args()
    noform = args.noform or os.path.join(os.path.dirname(args.exe), "Tolvanex-noform.exe")

    c = Checker()
    if not os.path.exists(args.exe):
        c.check(f"{args.exe} exists", False)
        return 1
    print(f"checking {args.exe}")
    pe = pefile.PE(args.exe)
    res = resources(pe)
    check_header(c, pe)
    check_imports(c, pe)
    check_stack_protector(c, args.exe)
    check_form(c, res)
    check_framework_styles(c, res)
    check_icon(c, res)
    check_version(c, res)
    check_manifest(c, res)
    if os.path.exists(noform):
        print(f"checking {noform}")
        check_noform(c, noform)
    # The 64-bit twin, which the Wine tests run, links the same way.
    twin = args.twin or os.path.join(ROOT, "build/win64/bin/Tolvanex.exe")
    if os.path.exists(twin):
        print(f"checking {twin}")
        tpe = pefile.PE(twin)
        check_imports(c, tpe, "64-bit twin: ")
        check_stack_protector(c, twin, "64-bit twin: ")
        # High-entropy addresses (0x0020) besides the 32-bit file's flags.
        c.equal("64-bit twin: DLL characteristics", tpe.OPTIONAL_HEADER.DllCharacteristics,
                0x8160, as_hex=True)
    print(f"{c.failures} check(s) failed" if c.failures else "all checks passed")
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main())
