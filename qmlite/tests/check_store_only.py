#!/usr/bin/env python3
"""Checks that the storage module is qmlite's only user of SQLite.

    python3 qmlite/tests/check_store_only.py REPO_ROOT

The storage module is qmlite/core/store*; no other file of qmlite/ (its
tests aside) may name the SQLite API (sqlite3..., SQLITE_...) or the
module's own view of it (store_sql.h, its statements and binding helpers).
"""
import os
import re
import sys

PATTERN = re.compile(
    r"sqlite3|SQLITE_|store_sql\.h|\bSql::|\bStmt\(|\bExec\(|\bStepDone\(|\bSqlReason\("
    r"|\bColumn(Text|Blob)\(|\bBind(Blob|Null)?\(")


def offences(root):
    found = []
    qmlite = os.path.join(root, "qmlite")
    for dirpath, dirs, files in os.walk(qmlite):
        rel = os.path.relpath(dirpath, root)
        if rel == os.path.join("qmlite", "tests"):
            dirs[:] = []
            continue
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            if rel == os.path.join("qmlite", "core") and name.startswith("store"):
                continue
            path = os.path.join(dirpath, name)
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    if PATTERN.search(line):
                        found.append("%s:%d: %s" % (os.path.relpath(path, root), number,
                                                    line.strip()))
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check_store_only.py REPO_ROOT")
    found = offences(os.path.abspath(sys.argv[1]))
    for line in found:
        print(line)
    if found:
        print("SQLite used outside qmlite/core/store*: move the statement into the storage module")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
