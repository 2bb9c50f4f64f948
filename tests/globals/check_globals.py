#!/usr/bin/env python3
"""Checks that trove keeps no state in writable globals but the listed ones.

    python3 tests/globals/check_globals.py LIBRARY [ALLOWED]

The run's state lives in the run context. What may live outside it is
program-wide: the terminal and signal state, the allocator's lock, the
loaded MQ library, constant tables built at start. Each such value is
named, with why, in ALLOWED (default: program_wide.txt beside this script)
as "<object file> <symbol>". The check reads the symbol table of LIBRARY
(objdump -t -C) and fails on any writable data object (.bss, .data, but
not .data.rel.ro) that the list does not name, and on a listed one that is
gone: the list only shrinks. Compiler-made objects (guard variables,
personality references, sanitizer indicators) are skipped.
"""
import os
import re
import subprocess
import sys

# addr, flags, section, size, name: "0000 l     O .bss\t0000000000000008 name"
ROW = re.compile(r"^[0-9a-f]+ (.{7}) (\S+)\t[0-9a-f]+ (?:\.hidden )?(.+)$")
MEMBER = re.compile(r"^(\S+):\s+file format ")
COMPILER_MADE = ("guard variable for ", "DW.ref.", "__odr_asan", "__asan", "__ubsan", "__sancov")


def writable_objects(listing):
    """(object file, symbol) of each writable data object in objdump -t -C text."""
    member, found = None, set()
    for line in listing.splitlines():
        m = MEMBER.match(line)
        if m:
            member = m.group(1)
            continue
        m = ROW.match(line)
        if not m or "O" not in m.group(1):
            continue
        section, name = m.group(2), m.group(3).strip()
        if not section.startswith((".bss", ".data")) or section.startswith(".data.rel.ro"):
            continue
        if name.startswith(COMPILER_MADE):
            continue
        found.add((member, name))
    return found


def read_allowed(path):
    """{(object file, symbol)}; '#' starts a comment, blank lines are skipped."""
    allowed = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                obj, symbol = line.split(" ", 1)
                allowed.add((obj, symbol.strip()))
    return allowed


def check(found, allowed):
    errors = ["%s: %s is a writable global: keep it in the run context, or name it with why in "
              "tests/globals/program_wide.txt if it is truly program-wide" % key
              for key in sorted(found - allowed)]
    errors += ["%s: %s is listed in tests/globals/program_wide.txt but is gone: remove it" % key
               for key in sorted(allowed - found)]
    return errors


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: check_globals.py LIBRARY [ALLOWED]")
    allowed_path = sys.argv[2] if len(sys.argv) == 3 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "program_wide.txt")
    listing = subprocess.run(["objdump", "-t", "-C", sys.argv[1]], check=True,
                             capture_output=True, text=True).stdout
    found = writable_objects(listing)
    if not found:
        sys.exit("no data objects read from %s" % sys.argv[1])
    errors = check(found, read_allowed(allowed_path))
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
