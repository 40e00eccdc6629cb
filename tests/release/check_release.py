#!/usr/bin/env python3
"""Checks of what a user receives: the manual and the Windows release archive.

    check_release.py manual PDF REPO [--first-start PROGRAM]
        the manual names every setting and button of the window and of parameters.xml (the keys of
        core/settings_table.cpp), and every "Manual N.M" that the program's messages point to is a
        section of it, about what the message asks for (5.2: the livery folders lfolder0 to lfolder9);
        with PROGRAM (tests/release/first_start_parameters), every name the manual sets in bold (its
        keys, docs/manual/Manual.ms) is a key of the parameters.xml that a first start writes
    check_release.py zip ZIP --link-file LINK --build-dir DIR
        the archive holds the program, the README, the manual (as above for 5.2) and NOTICES.txt with a
        notice of every library the link command links
    check_release.py self-test ZIP --link-file LINK --build-dir DIR
        the zip check passes on ZIP and refuses copies of it with each part missing or wrong

The PDF's text comes from pdftotext (Debian's poppler-utils).
"""
import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile
import zipfile
from xml.etree import ElementTree

REPO = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(REPO, "tools", "windows"))
import notices  # noqa: E402  (the table of libraries and the link parsing)

# The sections the program's messages name, with words each must be about.
REFERENCED_SECTIONS = {"5.2": ["lfolder0", "lfolder9", "parameters.xml"]}


def pdf_text(pdf_bytes):
    with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
        f.write(pdf_bytes)
        f.flush()
        try:
            done = subprocess.run(["pdftotext", "-layout", f.name, "-"], capture_output=True, text=True)
        except OSError:
            raise SystemExit("pdftotext is missing (Debian package poppler-utils; ./setup.sh installs it)")
    if done.returncode != 0:
        return None
    return done.stdout


def sections(text):
    """{number: text of the section up to the next heading} of the numbered headings "N.M. Title"."""
    heads = list(re.finditer(r"^[ \t]*(\d+(?:\.\d+)*)\.[ \t]+\S.*$", text, re.M))
    found = {}
    for i, m in enumerate(heads):
        end = heads[i + 1].start() if i + 1 < len(heads) else len(text)
        found.setdefault(m.group(1), text[m.start():end])
    return found


def section_faults(text, wanted=REFERENCED_SECTIONS):
    faults = []
    found = sections(text)
    for number, words in wanted.items():
        body = found.get(number)
        if body is None:
            faults.append(f"the manual has no section {number}")
            continue
        heading = body.splitlines()[0]
        missing = [w for w in words if w not in body]
        if missing or words[0] not in heading:
            faults.append(f"section {number} ({heading.strip()!r}) is not about {', '.join(words)}")
    return faults


def referenced_sections(repo):
    """The "Manual N.M" the program's own texts point the user to."""
    refs = set()
    for folder, _, files in os.walk(repo):
        rel = os.path.relpath(folder, repo)
        if rel.split(os.sep)[0] in ("tests", "build", "build-windows", ".git", "bench", "tools"):
            continue
        for name in files:
            if name.endswith((".cpp", ".h")):
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                    refs.update(re.findall(r"\bManual (\d+\.\d+)", f.read()))
    return refs


def window_keys(repo):
    """Every setting key and button caption of the settings table."""
    with open(os.path.join(repo, "core", "settings_table.cpp"), encoding="utf-8") as f:
        source = f.read()
    return set(re.findall(r'^\w+Parameter\s+\w+\(\s*"([^"]+)"', source, re.M))


def manual_keys(source):
    """The names the manual's source sets in bold: the arguments of its key macro .Ky (a "to" between
    two keys is a word of the text) and any inline bold text outside the macro definitions."""
    keys = []
    for line in source.splitlines():
        if line.startswith(".Ky"):
            keys += [k for k in shlex.split(line[3:]) if k != "to"]
        elif "\\$" not in line:
            keys += re.findall(r"\\fB(.*?)\\f[PR]", line)
    return keys


def first_start_keys(program):
    """The keys of the parameters.xml that a first start writes, in file order."""
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([os.path.abspath(program), folder], check=True, capture_output=True, cwd=folder)
        root = ElementTree.parse(os.path.join(folder, "parameters.xml")).getroot()
    return [e.get("name") for e in root.iter("parameter")]


def manual_key_faults(source, file_keys):
    written = set(file_keys)
    if len(written) < 40:
        return [f"only {len(written)} keys in the parameters.xml of a first start"]
    return [f"the manual gives {k!r} in bold as a key, but a first start writes no such key to parameters.xml"
            for k in manual_keys(source) if k not in written]


def check_manual(pdf_path, repo, first_start=None):
    with open(pdf_path, "rb") as f:
        text = pdf_text(f.read())
    if text is None:
        return [f"{pdf_path} is not a readable PDF"]
    faults = []
    refs = referenced_sections(repo)
    if not refs:
        faults.append("no \"Manual N.M\" reference found in the program's sources")
    found = sections(text)
    faults += [f"the program points to \"Manual {r}\", which the manual does not have"
               for r in sorted(refs) if r not in found]
    faults += section_faults(text)
    flat = re.sub(r"\s+", " ", text)
    keys = window_keys(repo)
    if len(keys) < 40:
        faults.append(f"only {len(keys)} keys read from core/settings_table.cpp: has its form changed?")
    faults += [f"the manual does not name the setting or button {k!r}" for k in sorted(keys) if k not in flat]
    if first_start:
        with open(os.path.join(repo, "docs", "manual", "Manual.ms"), encoding="utf-8") as f:
            faults += manual_key_faults(f.read(), first_start_keys(first_start))
    return faults


def check_zip(zip_path, link_command, build_dir, mingw_archives=None):
    faults = []
    try:
        archive = zipfile.ZipFile(zip_path)
    except (OSError, zipfile.BadZipFile) as e:
        return [f"{zip_path}: {e}"]
    with archive:
        names = set(archive.namelist())
        for needed in ("Skyloom/skyloom.exe", "Skyloom/README.txt", "Skyloom/NOTICES.txt",
                       "Skyloom/docs/Manual.pdf"):
            if needed not in names:
                faults.append(f"the archive has no {needed}")
        if "Skyloom/docs/Manual.pdf" in names:
            text = pdf_text(archive.read("Skyloom/docs/Manual.pdf"))
            faults += ["docs/Manual.pdf is not a readable PDF"] if text is None else section_faults(text)
        if "Skyloom/README.txt" in names:
            readme = archive.read("Skyloom/README.txt").decode("utf-8", "replace")
            if "NOTICES.txt" not in readme:
                faults.append("README.txt does not say where the notices are")
        if "Skyloom/NOTICES.txt" in names:
            faults += notices_faults(archive.read("Skyloom/NOTICES.txt").decode("utf-8", "replace"),
                                     link_command, build_dir, mingw_archives)
    return faults


def notices_faults(text, link_command, build_dir, mingw_archives=None):
    linked, unknown = notices.linked_libraries(link_command, build_dir, mingw_archives)
    faults = [f"skyloom.exe links {a}, a library NOTICES.txt cannot know" for a in unknown]
    lines = text.replace("\r\n", "\n").split("\n")
    bodies, current = {}, None
    for i, line in enumerate(lines):
        m = notices.SECTION_HEADING.match(line)
        if m and i > 0 and lines[i - 1] == notices.SECTION_RULE:
            current = m.group("name")
            bodies[current] = []
        elif current is not None:
            bodies[current].append(line)
    for name in sorted(linked):
        body = "\n".join(bodies.get(name, []))
        if name not in bodies:
            faults.append(f"NOTICES.txt has no notice of {name}, which skyloom.exe links")
        elif len(body) < 200 or "copyright" not in body.lower():
            faults.append(f"the notice of {name} in NOTICES.txt holds no copyright and licence text")
    return faults


def rewrite_zip(source, target, change):
    """A copy of the archive with change(name, data) -> data or None (left out) applied to each member."""
    with zipfile.ZipFile(source) as src, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as dst:
        for item in src.infolist():
            data = change(item.filename, src.read(item))
            if data is not None:
                dst.writestr(item, data)


def self_test(zip_path, link_command, build_dir):
    failures = []
    good = check_zip(zip_path, link_command, build_dir)
    if good:
        failures.append("the release archive itself fails: " + "; ".join(good))
    with open(os.path.join(REPO, "docs", "manual", "Manual.ms"), encoding="utf-8") as f:
        source = f.read()
    with tempfile.TemporaryDirectory() as tmp:
        # The manual with its livery-folder section renumbered, as a reordering of chapters would.
        heading = '.H2 "Manual mode: the livery folders lfolder0 to lfolder9"\n'
        moved = source.replace(heading, '.H2 "Appendix"\n', 1)
        if moved == source:
            failures.append("the self-test found no livery-folder heading in docs/manual/Manual.ms")
        moved_pdf = subprocess.run(["groff", "-ms", "-mpdf", "-Tpdf"], input=moved.encode(), capture_output=True,
                                   check=True).stdout
        wx_rule = f"{notices.SECTION_RULE}\r\nwxWidgets:"

        def drop_wx(text):  # NOTICES.txt without the wxWidgets section's heading
            start = text.find(wx_rule)
            return text if start < 0 else text[:start] + text[start + len(wx_rule):].split("\r\n", 1)[1]

        cases = [
            ("no NOTICES.txt", lambda n, d: None if n.endswith("NOTICES.txt") else d,
             "has no Skyloom/NOTICES.txt"),
            ("NOTICES.txt without wxWidgets",
             lambda n, d: drop_wx(d.decode()).encode() if n.endswith("NOTICES.txt") else d,
             "no notice of wxWidgets"),
            ("no manual", lambda n, d: None if n.endswith("Manual.pdf") else d, "has no Skyloom/docs/Manual.pdf"),
            ("a manual without 5.2 on the livery folders", lambda n, d: moved_pdf if n.endswith("Manual.pdf") else d,
             "section 5.2"),
            ("a README that does not name the notices",
             lambda n, d: d.replace(b"NOTICES.txt", b"NOTES.txt") if n.endswith("README.txt") else d,
             "does not say where the notices are"),
        ]
        for name, change, expected in cases:
            broken = os.path.join(tmp, "broken.zip")
            rewrite_zip(zip_path, broken, change)
            faults = check_zip(broken, link_command, build_dir)
            if not any(expected in f for f in faults):
                failures.append(f"{name}: the check did not say {expected!r} (it said {faults})")
        # A library linked without a notice: an archive of no known library on the link line.
        faults = check_zip(zip_path, link_command + " /usr/lib/libunheard.a", build_dir)
        if not any("libunheard.a" in f for f in faults):
            failures.append(f"an unknown linked library was not named (the check said {faults})")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("what", choices=["manual", "zip", "self-test"])
    parser.add_argument("path")
    parser.add_argument("repo", nargs="?", default=REPO)
    parser.add_argument("--link-file")
    parser.add_argument("--build-dir")
    parser.add_argument("--first-start")
    args = parser.parse_args()
    if args.what == "manual":
        faults = check_manual(args.path, args.repo, args.first_start)
    else:
        if not args.link_file or not args.build_dir:
            parser.error("zip and self-test need --link-file and --build-dir")
        with open(args.link_file, encoding="utf-8") as f:
            link = f.read()
        run = check_zip if args.what == "zip" else self_test
        faults = run(args.path, link, args.build_dir)
    for fault in faults:
        print(fault, file=sys.stderr)
    print(f"{args.what}: {'failed' if faults else 'passed'} ({args.path})")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
