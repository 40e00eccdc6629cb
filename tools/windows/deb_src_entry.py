#!/usr/bin/env python3
"""Prints the apt source entries (deb822) of the Debian release's source packages, made from this
machine's own entries of its binary packages: the same URIs (a mirror or a proxy keeps working), suites,
components and keyring, with the type deb-src. Only entries of the release itself count (suites named
CODENAME or CODENAME-something); others (third-party repositories) are left out.

    deb_src_entry.py CODENAME [APT_SOURCES_FOLDER]    (default /etc/apt)

Exits 1, printing nothing, when the machine has no entry of the release."""
import pathlib
import re
import sys


def deb822_stanzas(text):
    """The stanzas of a deb822 file as dicts (continuation lines joined, comments dropped)."""
    stanzas, fields, key = [], {}, None
    for line in text.splitlines() + [""]:
        if line.startswith("#"):
            continue
        if not line.strip():
            if fields:
                stanzas.append(fields)
            fields, key = {}, None
        elif line[0] in " \t" and key:
            fields[key] += "\n" + line  # as it stands: a key block in Signed-By keeps its lines
        elif ":" in line:
            key, value = line.split(":", 1)
            key = key.strip().lower()
            fields[key] = value.strip()
    return stanzas


def one_line_entries(text):
    """The entries of a one-line sources.list as dicts of the deb822 fields."""
    entries = []
    for line in text.splitlines():
        line = line.split("#", 1)[0].strip()
        match = re.match(r"^(deb|deb-src)\s+(?:\[([^\]]*)\]\s+)?(\S+)\s+(\S+)\s*(.*)$", line)
        if not match:
            continue
        kind, options, uri, suite, components = match.groups()
        fields = {"types": kind, "uris": uri, "suites": suite, "components": components}
        for option in (options or "").split():
            name, _, value = option.partition("=")
            if name == "signed-by":
                fields["signed-by"] = value
        entries.append(fields)
    return entries


def release_entries(codename, folder):
    folder = pathlib.Path(folder)
    entries = []
    files = [folder / "sources.list"] + sorted((folder / "sources.list.d").glob("*"))
    for path in files:
        try:
            text = path.read_text(encoding="utf-8", errors="replace")
        except OSError:
            continue
        if path.suffix == ".sources":
            found = deb822_stanzas(text)
        elif path.name == "sources.list" or path.suffix == ".list":
            found = one_line_entries(text)
        else:
            continue
        for fields in found:
            if fields.get("enabled", "yes").lower() == "no" or "deb" not in fields.get("types", "").split():
                continue
            suites = [s for s in fields.get("suites", "").split() if s == codename or s.startswith(codename + "-")]
            if suites and fields.get("uris") and fields.get("components"):
                entries.append(dict(fields, suites=" ".join(suites)))
    return entries


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    entries = release_entries(argv[1], argv[2] if len(argv) > 2 else "/etc/apt")
    if not entries:
        return 1
    stanzas = []
    for e in entries:
        lines = ["Types: deb-src", "URIs: " + e["uris"], "Suites: " + e["suites"], "Components: " + e["components"]]
        if e.get("signed-by"):
            key = e["signed-by"]
            lines.append("Signed-By:" + (key if key.startswith("\n") else " " + key))
        stanzas.append("\n".join(lines))
    print("\n\n".join(stanzas))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
