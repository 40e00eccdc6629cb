#!/usr/bin/env python3
"""Writes NOTICES.txt of the Windows release: the copyright notices and licences of every library
linked into skyloom.exe, taken from Debian's copyright files of the source packages the libraries are
built from.

    notices.py --link-file LINK.txt --build-dir DIR --versions VERSIONS.txt --version X.Y.Z --out FILE

LINK.txt is the program's link command (build-windows/app/CMakeFiles/skyloom.dir/link.txt); every
archive on it must belong to a library of the table below, so that a library linked later without
its notice stops the packaging. VERSIONS.txt is the list of the cross-built source packages and their
versions (the dependency prefix's versions.txt). The table's copyright files are those of Debian's
binary packages of the same source packages on this machine (setup.sh installs them).

Imported by the release check (tests/release/check_release.py) for the table and the link parsing.
"""
import argparse
import os
import re
import shlex
import subprocess
import sys

TRIPLET_LIB = "/usr/x86_64-w64-mingw32/lib"


class Library:
    def __init__(self, name, use, source, doc_package, archives=None, always=False):
        self.name = name  # as the section of NOTICES.txt names it
        self.use = use  # what it does in the program
        self.source = source  # Debian's source package
        self.doc_package = doc_package  # a binary package of that source: its copyright file
        self.archives = re.compile(archives) if archives else None  # archive file names it covers
        self.always = always  # in every link: header-only, or the compiler's own runtime

    def copyright_file(self):
        return f"/usr/share/doc/{self.doc_package}/copyright"


# The libraries of skyloom.exe. Header-only libraries and the compiler's runtime do not show as archives
# on the link line of their own (the runtime comes in through -static), so they are always listed.
LIBRARIES = [
    Library("wxWidgets", "the window and its controls", "wxwidgets3.2", "libwxgtk3.2-dev", r"^libwx.*\.a$"),
    Library("libcurl", "downloads (https through Schannel)", "curl", "libcurl4-openssl-dev", r"^libcurl\.a$"),
    Library("libzip", "zip archives", "libzip", "libzip-dev", r"^libzip\.a$"),
    Library("zlib", "compression", "libz-mingw-w64", "libz-mingw-w64-dev", r"^libz\.a$"),
    Library("libsodium", "the encrypted data files", "libsodium", "libsodium-dev", r"^libsodium\.a$"),
    Library("pugixml", "XML files", "pugixml", "libpugixml-dev", r"^libpugixml\.a$"),
    Library("{fmt}", "text formatting", "fmtlib", "libfmt-dev", r"^libfmtd?\.a$"),
    Library("JSON for Modern C++ (nlohmann-json)", "JSON files", "nlohmann-json3", "nlohmann-json3-dev",
            always=True),
    Library("Guidelines Support Library (GSL)", "checked conversions", "ms-gsl", "libmsgsl-dev", always=True),
    # The C runtime start-up, winpthreads and the import libraries of Windows' own DLLs.
    Library("MinGW-w64 runtime and winpthreads", "the C runtime, threads and the Windows interfaces",
            "mingw-w64", "mingw-w64-x86-64-dev", always=True),
    Library("GCC runtime libraries (libstdc++, libgcc)", "the C++ standard library", "gcc-mingw-w64",
            "gcc-mingw-w64-base", r"^lib(stdc\+\+(fs|exp)?|supc\+\+|gcc|gcc_eh|ssp|ssp_nonshared|quadmath|atomic)\.a$",
            always=True),
]

SECTION_RULE = "-" * 78
SECTION_HEADING = re.compile(r"^(?P<name>.+): Debian source package (?P<source>\S+) (?P<version>\S+)$")


def _mingw_archives():
    """The archive names the MinGW-w64 development package installs (import libraries, CRT, pthreads)."""
    try:
        listing = subprocess.run(["dpkg", "-L", "mingw-w64-x86-64-dev"], capture_output=True, text=True,
                                 check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return set()
    return {os.path.basename(p) for p in listing.split() if p.endswith(".a")}


def linked_libraries(link_command, build_dir, mingw_archives=None):
    """The libraries of LIBRARIES that a link command links, and the archives that none covers.

    Our own module archives (inside build_dir) are not libraries of others."""
    if mingw_archives is None:
        mingw_archives = _mingw_archives()
    build_dir = os.path.realpath(build_dir)
    link_dir = os.path.join(build_dir, "app")  # where the program's link command runs
    found, unknown = {lib.name for lib in LIBRARIES if lib.always}, []
    words = _expand_response_files(shlex.split(link_command), link_dir, unknown)
    for i, word in enumerate(words):
        if word.startswith("-l") and len(word) > 2:
            archive, path = f"lib{word[2:]}.a", None
        elif word.endswith(".a") and i > 0 and words[i - 1] not in ("-o", "--out-implib"):
            archive, path = os.path.basename(word), word
        else:
            continue
        if path is not None:
            full = path if os.path.isabs(path) else os.path.join(link_dir, path)
            if os.path.realpath(full).startswith(build_dir + os.sep):
                continue
        match = next((lib for lib in LIBRARIES if lib.archives and lib.archives.match(archive)), None)
        if match:
            found.add(match.name)
        elif archive in mingw_archives:
            found.add("MinGW-w64 runtime and winpthreads")
        else:
            unknown.append(archive)
    if not any(lib.name in found for lib in LIBRARIES if not lib.always):
        unknown.append("(no library archive at all: is the link command whole?)")
    return found, unknown


def _expand_response_files(words, link_dir, unknown):
    """The words with each @file (the linker's response files, where CMake puts the libraries of a
    MinGW link) replaced by the words it holds."""
    expanded = []
    for word in words:
        if not word.startswith("@"):
            expanded.append(word)
            continue
        path = word[1:] if os.path.isabs(word[1:]) else os.path.join(link_dir, word[1:])
        try:
            with open(path, encoding="utf-8") as f:
                expanded += _expand_response_files(shlex.split(f.read()), link_dir, unknown)
        except OSError as e:
            unknown.append(f"{word} (the response file cannot be read: {e.strerror})")
    return expanded


def read_versions(path):
    """{source package: version} of the cross-built libraries; empty without the list (then the
    versions of the installed packages of the same sources stand)."""
    versions = {}
    if not os.path.exists(path):
        print(f"notices: no {path}; the versions named are those of this machine's packages", file=sys.stderr)
        return versions
    with open(path, encoding="utf-8") as f:
        for line in f:
            source, sep, version = line.strip().partition("=")
            if sep:
                versions[source] = version
    return versions


def installed_version(package):
    try:
        return subprocess.run(["dpkg-query", "-W", "-f", "${source:Version}", package], capture_output=True,
                              text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return ""


def notices_text(names, versions, program_version):
    """The whole NOTICES.txt (LF line ends) for the named libraries, in the table's order."""
    chosen = [lib for lib in LIBRARIES if lib.name in names]
    rows, sections = [], []
    for lib in chosen:
        version = versions.get(lib.source) or installed_version(lib.doc_package)
        if not version:
            raise SystemExit(f"notices: no version of {lib.source} (is {lib.doc_package} installed?)")
        try:
            with open(lib.copyright_file(), encoding="utf-8", errors="replace") as f:
                text = f.read().rstrip() + "\n"
        except OSError as e:
            raise SystemExit(f"notices: {lib.name}: {e} (install {lib.doc_package}; ./setup.sh does)")
        rows.append(f"  {lib.name:<44} {lib.use}")
        sections.append(f"{SECTION_RULE}\n{lib.name}: Debian source package {lib.source} {version}\n"
                        f"{SECTION_RULE}\n\n{text}")
    title = f"Skyloom {program_version} for Windows: notices of the libraries in skyloom.exe"
    head = (f"{title}\n{'=' * len(title)}\n\n"
            "skyloom.exe holds these libraries, linked into it. Each is used under its own licence; the\n"
            "copyright notices and licence texts follow, as Debian gives them for the source package each\n"
            "library was built from.\n\n" + "\n".join(rows) + "\n\n")
    return head + "\n".join(sections)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--link-file", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--versions", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    with open(args.link_file, encoding="utf-8") as f:
        found, unknown = linked_libraries(f.read(), args.build_dir)
    if unknown:
        print("notices: skyloom.exe links archives of no known library (add them to the table of "
              "tools/windows/notices.py with their notices): " + ", ".join(sorted(set(unknown))),
              file=sys.stderr)
        return 1
    text = notices_text(found, read_versions(args.versions), args.version)
    with open(args.out, "w", encoding="utf-8", newline="\r\n") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
