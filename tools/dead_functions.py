#!/usr/bin/env python3
"""Lists the functions of the program's own libraries that its link drops, and fails on any that the
allow-list does not name.

The program is linked with a section per function and --gc-sections, so a function that nothing in the
program reaches is not in it, and an object file that nothing needs is not linked at all. This script
compares the global functions defined in the libraries' object files (strong text symbols: inline
functions and template instantiations are weak and not looked at) with the symbols of the linked
program. A function whose own copy is dropped because the compiler has put its body into each of its
callers is in use when one of those callers is: the object's debug information (DW_TAG_inlined_subroutine)
tells.

usage: dead_functions.py --program PROGRAM --allow ALLOW_LIST --objects LIST_FILE

LIST_FILE names one object file per line. The allow-list holds one shell pattern per line (fnmatch,
matched against the demangled name with its parameters, e.g. "gf_reset*ForTests()"); "#" starts a
remark.
"""

import argparse
import fnmatch
import re
import subprocess
import sys


def symbols(paths):
    """(name, type, file) of every defined symbol of the object files or programs, read by one nm."""
    out = subprocess.run(["nm", "--defined-only", "-P", "-A", *paths], check=True, capture_output=True,
                         text=True).stdout
    for line in out.splitlines():
        where, sep, rest = line.partition(": ")
        fields = rest.split()
        if sep and len(fields) >= 2:
            yield fields[0], fields[1], where


def demangled(names):
    if not names:
        return []
    out = subprocess.run(["c++filt"], input="\n".join(names) + "\n", check=True, capture_output=True,
                         text=True).stdout
    return out.splitlines()


def read_allow_list(path):
    patterns = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            pattern = line.split("#", 1)[0].strip()
            if pattern:
                patterns.append(pattern)
    return patterns


DIE = re.compile(r"^\s*<(\d+)><([0-9a-f]+)>: Abbrev Number: \d+(?: \((DW_TAG_\w+)\))?")
ATTRIBUTE = re.compile(r"^\s*<[0-9a-f]+>\s+(DW_AT_\w+)\s*:\s*(.*)$")
REFERENCE = re.compile(r"<0x([0-9a-f]+)>")


def inlined_callers(path):
    """callee -> the functions whose code holds a copy of its body, by linkage name, from the object's
    debug information."""
    out = subprocess.run(["readelf", "--debug-dump=info", "--wide", path], capture_output=True,
                         text=True, errors="replace").stdout
    dies = {}  # offset -> [tag, attributes]
    inlined = []  # (offset of the inlined copy, offset of the function holding it)
    stack = []  # (depth, offset, concrete function)
    current = None
    for line in out.splitlines():
        m = DIE.match(line)
        if m:
            depth, offset, tag = int(m[1]), int(m[2], 16), m[3]
            while stack and stack[-1][0] >= depth:
                stack.pop()
            current = [tag, {}]
            dies[offset] = current
            if tag == "DW_TAG_inlined_subroutine":
                holder = next((o for _, o, concrete in reversed(stack) if concrete), None)
                if holder is not None:
                    inlined.append((offset, holder))
            stack.append((depth, offset, False))
            continue
        m = ATTRIBUTE.match(line)
        if not m or current is None:
            continue
        attribute, value = m[1], m[2]
        if attribute in ("DW_AT_linkage_name", "DW_AT_MIPS_linkage_name", "DW_AT_name"):
            current[1][attribute] = value.rsplit(": ", 1)[-1].strip()
        elif attribute in ("DW_AT_abstract_origin", "DW_AT_specification"):
            ref = REFERENCE.search(value)
            if ref:
                current[1][attribute] = int(ref[1], 16)
        elif attribute in ("DW_AT_low_pc", "DW_AT_ranges") and current[0] == "DW_TAG_subprogram":
            depth, offset, _ = stack[-1]
            stack[-1] = (depth, offset, True)

    def name_of(offset, seen=0):
        die = dies.get(offset)
        if die is None or seen > 8:
            return None
        attributes = die[1]
        for key in ("DW_AT_linkage_name", "DW_AT_MIPS_linkage_name"):
            if key in attributes:
                return attributes[key]
        for key in ("DW_AT_abstract_origin", "DW_AT_specification"):
            if key in attributes:
                return name_of(attributes[key], seen + 1)
        return attributes.get("DW_AT_name")

    callers = {}
    for copy, holder in inlined:
        callee, caller = name_of(copy), name_of(holder)
        if callee and caller:
            callers.setdefault(callee, set()).add(caller)
    return callers


def in_use_by_inlining(function, callers, kept):
    """Whether a copy of the function's body is in a function the program holds (directly, or in a
    function whose own body is copied into one)."""
    seen, pending = set(), [function]
    while pending:
        name = pending.pop()
        for caller in callers.get(name, ()):
            if caller in kept:
                return True
            if caller not in seen:
                seen.add(caller)
                pending.append(caller)
    return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--allow", required=True)
    parser.add_argument("--objects", required=True)
    args = parser.parse_args()

    with open(args.objects, encoding="utf-8") as f:
        objects = [line.strip() for line in f if line.strip()]
    allow = read_allow_list(args.allow)

    # A copy made for a call with known arguments (".constprop.0", ".isra.0", ".part.0") stands for its
    # function.
    kept = set()
    for name, _, _ in symbols([args.program]):
        kept.add(name)
        kept.add(name.split(".", 1)[0])

    dropped = {}  # mangled name -> object file
    for name, kind, path in symbols(objects):
        if kind == "T" and name not in kept:
            dropped.setdefault(name, path)
    mangled = sorted(dropped)
    names = dict(zip(mangled, demangled(mangled)))

    used = set()
    suspects = {}  # object -> [mangled]
    for name in mangled:
        matches = [p for p in allow if fnmatch.fnmatchcase(names[name], p)]
        used.update(matches)
        if not matches:
            suspects.setdefault(dropped[name], []).append(name)
    dead = []
    for path, functions in sorted(suspects.items()):
        callers = inlined_callers(path)
        dead += [(names[f], path) for f in functions if not in_use_by_inlining(f, callers, kept)]

    for pattern in allow:
        if pattern not in used:
            print(f"note: the allow-list entry {pattern!r} names no dropped function")
    for name, path in sorted(dead):
        print(f"dropped: {name}    ({path})")
    if dead:
        print(f"{len(dead)} function(s) of the program's libraries are not in the program: remove them, or"
              f" name a test hook in {args.allow}")
        return 1
    print("every function of the program's libraries is in the program, or a test hook of the allow-list")
    return 0


if __name__ == "__main__":
    sys.exit(main())
