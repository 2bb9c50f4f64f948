#!/usr/bin/env python3
"""Cases of check_globals.py on a small objdump listing: what counts as a
writable global, and both ways the check fails."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_globals  # noqa: E402

LISTING = """
In archive libtrovecore.a:

a.cpp.o:     file format elf64-x86-64

SYMBOL TABLE:
0000000000000000 l     O .bss\t0000000000000008 (anonymous namespace)::g_state
0000000000000000 g     O .data\t0000000000000010 g_console
0000000000000000 l     O .data.rel.ro\t0000000000000438 (anonymous namespace)::kOptions
0000000000000000 g     O .rodata\t0000000000000020 kTable
0000000000000000 l     F .text\t00000000000001d0 (anonymous namespace)::Helper()
0000000000000000 w     O .bss._ZGVZ1fvE1x\t0000000000000008 guard variable for f()::x
0000000000000000  w    O .data.rel.local.DW.ref.__gxx_personality_v0\t0000000000000008 .hidden DW.ref.__gxx_personality_v0

b.cpp.o:     file format elf64-x86-64

SYMBOL TABLE:
0000000000000000 l     O .bss._ZZ1fvE1x\t0000000000000004 f()::x
0000000000000000 l     O .data.rel.local\t0000000000000004 kBindings
"""

EXPECTED = {
    ("a.cpp.o", "(anonymous namespace)::g_state"),
    ("a.cpp.o", "g_console"),
    ("b.cpp.o", "f()::x"),
    ("b.cpp.o", "kBindings"),
}


def main():
    failures = []
    found = check_globals.writable_objects(LISTING)
    if found != EXPECTED:
        failures.append("found %s, expected %s" % (sorted(found), sorted(EXPECTED)))
    cases = [
        (EXPECTED, 0, "everything listed passes"),
        (EXPECTED - {("b.cpp.o", "f()::x")}, 1, "an unlisted global fails"),
        (EXPECTED | {("c.cpp.o", "gone")}, 1, "a listed global that is gone fails"),
        ((EXPECTED | {("c.cpp.o", "gone")}) - {("a.cpp.o", "g_console")}, 2, "both are reported"),
    ]
    for allowed, count, what in cases:
        errors = check_globals.check(EXPECTED, allowed)
        if len(errors) != count:
            failures.append("%s: %d errors %s" % (what, len(errors), errors))
    for f in failures:
        print(f)
    print("%d passed, %d failed" % (len(cases) + 1 - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
