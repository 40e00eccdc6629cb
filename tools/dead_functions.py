#!/usr/bin/env python3
"""Lists the functions of the program's own libraries that its link drops, and fails on any that the
allow-list does not name, and on any allowed hook that no test names.

The program is linked with a section per function and --gc-sections, so a function that nothing in the
program reaches is not in it, and an object file that nothing needs is not linked at all. This script
compares the global functions defined in the libraries' object files (strong text symbols: inline
functions and template instantiations are weak and not looked at) with the symbols of the linked
program. A function whose own copy is dropped because the compiler has put its body into each of its
callers is in use when one of those callers is: the object's debug information (DW_TAG_inlined_subroutine)
tells.

usage: dead_functions.py --program PROGRAM --allow ALLOW_LIST [--allow ...] --objects LIST_FILE
                         --sources ROOT [--skip FOLDER ...]

LIST_FILE names one object file per line. An allow-list holds one entry per line, matched against the
demangled name (ABI tags such as "[abi:cxx11]" left out); "#" starts a remark:
  - a name with its parameters, e.g. "gf_keptRange()" or "FeedStatus::realTrafficText() const": that
    function;
  - a name alone, e.g. "gf_setSimAddress": every overload of it;
  - a pattern (fnmatch "*" or "?" in the name) for a family of functions that is truly generated, e.g.
    "RecordingUi::*": only below a fixed class or namespace ("Name::" before the first wildcard), and
    only with a remark that gives the reason. Any other pattern is too broad and fails the check.
Every entry that covers a dropped function must be named by a test: the function's own name (a
pattern: the last name of its fixed scope) must occur as a word in a C or C++ source of the folders or
files of the latest "named in:" line before it (paths under ROOT, separated by blanks; "named in: tests"
at the top of each list), or a hook so named must call it (a reset that resets the parts of its module
through theirs). FOLDERs given with --skip (under ROOT) are never searched.
"""

import argparse
import fnmatch
import os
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


ABI_TAG = re.compile(r"\[abi:[^\]]*\]")
WILDCARD = re.compile(r"[*?]")
SCOPED_FAMILY = re.compile(r"^(?:[A-Za-z_]\w*::)+$")
QUALIFIERS = re.compile(r"(?:\s+(?:const|volatile|&&|&))+$")
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inl")


class Entry:
    """One line of an allow-list."""

    def __init__(self, text, reason, where, named_in):
        self.text = text
        self.reason = reason
        self.where = where  # "file:line"
        self.named_in = named_in  # paths under the source root
        # A wildcard in the name makes a pattern; in the parameters alone a "*" is a pointer.
        wildcard = WILDCARD.search(text.split("(", 1)[0])
        self.pattern = bool(wildcard)
        self.problem = None
        if self.pattern:
            scope = text[:wildcard.start()]
            if not SCOPED_FAMILY.match(scope):
                self.problem = (f"the pattern {text!r} is too broad: name the functions, or only a family "
                                f"below a fixed class or namespace (\"Name::...*\")")
            elif not reason:
                self.problem = (f"the pattern {text!r} gives no reason: say in a remark why the family is"
                                f" allowed")
            self.word = scope[:-2].rsplit("::", 1)[-1] if not self.problem else None
        else:
            self.word = last_name(function_name(text))

    def matches(self, full, name):
        """Whether the entry covers the dropped function (full: demangled with parameters, name: without)."""
        if self.problem:
            return False
        if self.pattern:
            return fnmatch.fnmatchcase(full, self.text)
        return full == self.text if "(" in self.text else name == self.text


def function_name(demangled_name):
    """The qualified name without its parameters, qualifiers and ABI tags."""
    text = QUALIFIERS.sub("", ABI_TAG.sub("", demangled_name).strip())
    if not text.endswith(")"):
        return text
    depth = 0
    for i in range(len(text) - 1, -1, -1):
        if text[i] == ")":
            depth += 1
        elif text[i] == "(":
            depth -= 1
            if depth == 0:
                return text[:i]
    return text


def last_name(qualified):
    """The last name of a qualified name, template arguments left out ("A::b<int>" -> "b")."""
    depth = 0
    for i in range(len(qualified) - 1, -1, -1):
        c = qualified[i]
        if c == ">":
            depth += 1
        elif c == "<":
            depth -= 1
        elif c == ":" and depth == 0 and i > 0 and qualified[i - 1] == ":":
            qualified = qualified[i + 1:]
            break
    return qualified.split("<", 1)[0].strip()


def deleting_destructor_of_kept(name, kept):
    """Whether the function is the deleting destructor ("D0") of a class whose other destructor the program
    holds: the compiler makes that copy for a delete through a pointer to the class, and it is dropped when
    the program destroys its objects without one."""
    if not name.endswith("D0Ev"):
        return False
    stem = name[:-len("D0Ev")]
    return stem + "D1Ev" in kept or stem + "D2Ev" in kept


def read_allow_list(path):
    entries = []
    named_in = ["tests"]
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            text, _, remark = line.partition("#")
            text = text.strip()
            if not text:
                continue
            if text.startswith("named in:"):
                named_in = text[len("named in:"):].split()
                continue
            entries.append(Entry(ABI_TAG.sub("", text), remark.strip(), f"{path}:{number}", named_in))
    return entries


def words_in_sources(root, places, skip):
    """The words (identifiers, destructors with their "~") of the C and C++ sources at the places under
    root, leaving out the skipped folders."""
    skipped = [os.path.normpath(os.path.join(root, s)) for s in skip]
    files = []
    for place in places:
        path = os.path.normpath(os.path.join(root, place))
        if os.path.isfile(path):
            files.append(path)
            continue
        for folder, subfolders, names in os.walk(path):
            subfolders[:] = [d for d in subfolders if os.path.join(folder, d) not in skipped]
            files += [os.path.join(folder, n) for n in names if n.endswith(SOURCE_SUFFIXES)]
    words = set()
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            words.update(re.findall(r"~?[A-Za-z_]\w*", f.read()))
    return words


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


RELOCATIONS = re.compile(r"^RELOCATION RECORDS FOR \[\.text\.(?:(?:unlikely|hot|startup)\.)?([^\]]+)\]")
ADDEND = re.compile(r"[-+]0x[0-9a-f]+$")
TEXT_SECTION = re.compile(r"^\.text\.(?:(?:unlikely|hot|startup)\.)?")


def called_functions(functions, paths):
    """caller -> the symbols its code refers to (mangled names), for the functions of the objects, from
    the relocations of their sections (a section per function). A body the compiler has copied into its
    caller is not seen here."""
    sections = []
    for f in functions:
        sections += ["-j", f".text.{f}", "-j", f".text.unlikely.{f}"]
    out = subprocess.run(["objdump", "--reloc", *sections, *paths], capture_output=True, text=True,
                         errors="replace").stdout
    calls = {}
    current = None
    for line in out.splitlines():
        m = RELOCATIONS.match(line)
        if m:
            current = calls.setdefault(m[1], set())
            continue
        fields = line.split()
        if current is not None and len(fields) == 3 and fields[1].startswith("R_"):
            # A call within the object may name the callee's section instead of its symbol.
            current.add(TEXT_SECTION.sub("", ADDEND.sub("", fields[2])))
    return calls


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
    parser.add_argument("--allow", required=True, action="append")
    parser.add_argument("--objects", required=True)
    parser.add_argument("--sources", required=True, help="the source tree the allow-lists' paths are in")
    parser.add_argument("--skip", action="append", default=[], help="a folder under --sources not searched")
    args = parser.parse_args()

    with open(args.objects, encoding="utf-8") as f:
        objects = [line.strip() for line in f if line.strip()]
    allow = [entry for path in args.allow for entry in read_allow_list(path)]

    # A copy made for a call with known arguments (".constprop.0", ".isra.0", ".part.0") stands for its
    # function.
    kept = set()
    for name, _, _ in symbols([args.program]):
        kept.add(name)
        kept.add(name.split(".", 1)[0])

    dropped = {}  # mangled name -> object file
    for name, kind, path in symbols(objects):
        if kind == "T" and name not in kept and not deleting_destructor_of_kept(name, kept):
            dropped.setdefault(name, path)
    mangled = sorted(dropped)
    names = {m: ABI_TAG.sub("", d) for m, d in zip(mangled, demangled(mangled))}

    covered = {}  # id(entry) -> the dropped functions it covers
    suspects = {}  # object -> [mangled]
    for name in mangled:
        full = names[name]
        short = function_name(full)
        matches = [e for e in allow if e.matches(full, short)]
        for entry in matches:
            covered.setdefault(id(entry), []).append(name)
        if not matches:
            suspects.setdefault(dropped[name], []).append(name)
    dead = []
    for path, functions in sorted(suspects.items()):
        callers = inlined_callers(path)
        dead += [(names[f], path) for f in functions if not in_use_by_inlining(f, callers, kept)]

    # A hook is driven by a test when a test names it, or when a driven hook calls it (a reset that
    # resets the parts of its module through theirs).
    words = {}  # the "named in" places -> the words found there
    driven = set()
    for entry in allow:
        if entry.problem or id(entry) not in covered:
            continue
        places = tuple(entry.named_in)
        if places not in words:
            words[places] = words_in_sources(args.sources, places, args.skip)
        if entry.word in words[places]:
            driven.update(covered.get(id(entry), []))
    hooks = {f for functions in covered.values() for f in functions}

    def drive_callees(calls):
        pending = list(driven)
        while pending:
            for callee in calls.get(pending.pop(), ()):
                if callee in hooks and callee not in driven:
                    driven.add(callee)
                    pending.append(callee)

    if hooks - driven:
        drive_callees(called_functions(sorted(hooks), sorted({dropped[f] for f in hooks})))
    if hooks - driven:
        # A hook's body the compiler has copied into its caller: the caller's object tells.
        calls = {}
        for path in sorted({dropped[f] for f in hooks - driven}):
            for callee, holders in inlined_callers(path).items():
                for holder in holders:
                    calls.setdefault(holder, set()).add(callee)
        drive_callees(calls)
    unnamed = []
    for entry in allow:
        if entry.problem:
            continue
        functions = covered.get(id(entry), [])
        if not all(f in driven for f in functions):
            unnamed.append(entry)

    for entry in allow:
        if not entry.problem and id(entry) not in covered:
            print(f"note: the allow-list entry {entry.text!r} names no dropped function ({entry.where})")
    problems = [e for e in allow if e.problem]
    for entry in problems:
        print(f"{entry.problem} ({entry.where})")
    for entry in unnamed:
        print(f"not named by a test: {entry.text} ({entry.where}): no source in {' '.join(entry.named_in)}"
              f" names {entry.word!r}, nor does a hook that one names call it; a hook that no test drives is"
              f" dead: remove it, or test through it")
    for name, path in sorted(dead):
        print(f"dropped: {name}    ({path})")
    if dead:
        print(f"{len(dead)} function(s) of the program's libraries are not in the program: remove them, or"
              f" name a test hook in {' '.join(args.allow)}")
    if dead or problems or unnamed:
        return 1
    print("every function of the program's libraries is in the program, or a test hook of the allow-list")
    return 0


if __name__ == "__main__":
    sys.exit(main())
