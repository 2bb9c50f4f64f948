#!/usr/bin/env python3
"""Checks the include graph of trove/ and qmlite/ against docs/architecture.md.

    python3 tests/layers/check_layers.py REPO_ROOT [--list]

Every `#include "..."` is resolved to a file of the repository and mapped to
its subsystem (trove/X, qmlite/X, mqi, or trove for main.cpp).  An edge
between two subsystems passes when the "Layers" table lets the first include
the second, or when the "Known violations" list names that file and header.
The test fails on any other edge, on a header it cannot find, on a folder the
table does not declare, on a cycle in the declared graph, and on a listed
violation that no longer exists or that the table allows: the list only
shrinks.  The line numbers in the list are where each include stood when it
was listed; matching is by file and header, so edits above it do not matter.
--list prints today's violations in the list's own form.
"""
import os
import re
import sys

DOC = "docs/architecture.md"
SCANNED = ("trove", "qmlite")
SKIPPED = ("qmlite/tests",)  # tests sit above everything and are no layer
SOURCES = (".h", ".cpp", ".c", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
LAYER_ROW = re.compile(r"^\|\s*`([^`]+)`\s*\|[^|]*\|([^|]*)\|\s*$")
VIOLATION = re.compile(r"^- `([^`:]+):(\d+)` includes `([^`]+)`")


def subsystem(path):
    parts = path.split("/")
    if parts[0] == "mqi":
        return "mqi"
    return parts[0] if len(parts) == 2 else parts[0] + "/" + parts[1]


def read_doc(root):
    """The declared graph {subsystem: set of allowed} and the violation list."""
    graph, allowed, section = {}, {}, None
    with open(os.path.join(root, DOC), encoding="utf-8") as f:
        for line in f:
            if line.startswith("## "):
                section = line[3:].strip()
            elif section == "Layers" and LAYER_ROW.match(line):
                m = LAYER_ROW.match(line)
                graph[m.group(1)] = set(re.findall(r"`([^`]+)`", m.group(2)))
            elif section == "Known violations" and VIOLATION.match(line):
                m = VIOLATION.match(line)
                allowed[(m.group(1), m.group(3))] = int(m.group(2))
    return graph, allowed


def resolve(root, where, header):
    """The repository path of an included header, as the compilers find it."""
    for candidate in (os.path.join(where, header), os.path.join("trove", header), header):
        candidate = os.path.normpath(candidate)
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def scan(root):
    """Yields (file, line, header, resolved path or None) for each include."""
    for top in SCANNED:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            rel = os.path.relpath(folder, root)
            dirs[:] = sorted(d for d in dirs if os.path.join(rel, d) not in SKIPPED)
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(rel, name)
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    for number, text in enumerate(f, 1):
                        m = INCLUDE.match(text)
                        if m:
                            yield path, number, m.group(1), resolve(root, rel, m.group(1))


def cycle(graph):
    """One cycle of the declared graph as a list of subsystems, or None."""
    state = {}

    def visit(node, stack):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt, stack)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def check(root, listing):
    graph, allowed = read_doc(root)
    errors, seen, violations = [], {}, []
    if not graph:
        return ["%s has no Layers table" % DOC]
    loop = cycle(graph)
    if loop:
        errors.append("the declared graph has a cycle: " + " -> ".join(loop))
    for name, uses in sorted(graph.items()):
        errors += ["%s may include %s, which the table does not declare" % (name, u)
                   for u in sorted(uses - graph.keys())]
    for path, number, header, target in scan(root):
        source = subsystem(path)
        if source not in graph:
            errors.append("%s:%d: subsystem %s is not in the Layers table" % (path, number, source))
            continue
        if target is None:
            errors.append("%s:%d: cannot find \"%s\" in the repository" % (path, number, header))
            continue
        dest = subsystem(target)
        if dest == source or dest in graph[source]:
            continue
        violations.append("- `%s:%d` includes `%s`" % (path, number, header))
        key = (path, header)
        seen[key] = number
        if key not in allowed:
            errors.append("%s:%d: %s may not include %s (\"%s\"); see %s"
                          % (path, number, source, dest, header, DOC))
    for (path, header), number in sorted(allowed.items()):
        if (path, header) not in seen:
            errors.append("listed violation %s:%d \"%s\" is gone or now allowed: remove it from %s"
                          % (path, number, header, DOC))
    if listing:
        print("\n".join(violations))
    return errors


def main():
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and sys.argv[2] != "--list"):
        sys.exit("usage: check_layers.py REPO_ROOT [--list]")
    errors = check(sys.argv[1], len(sys.argv) == 3)
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
