#!/usr/bin/env python3
"""The include-graph check against small trees that each break one rule.

    python3 tests/layers/check_layers_test.py

Each case lays out a repository in a temporary folder (a doc with the Layers
table and the Known violations list, and a few sources), runs the check, and
compares the whole list of errors with the expected one.
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

DOC = """# Architecture
## Layers
| Subsystem | Holds | May include |
|---|---|---|
| `trove/engine` | loop | `trove/files`, `mqi` |
| `trove/files` | formats | `mqi` |
| `mqi` | MQI | |
## Known violations
%s
"""

BASE = {
    "trove/engine/loop.cpp": '#include "files/writer.h"\n#include "mqi/mqi.h"\n#include <vector>\n',
    "trove/files/writer.h": "#pragma once\n",
    "trove/files/writer.cpp": '#include "writer.h"\n',
    "mqi/mqi.h": "#pragma once\n",
}

UPWARD = "- `trove/files/writer.cpp:2` includes `engine/loop.h`"

CASES = [
    # (name, doc's violation lines, files changed or added, expected errors)
    ("a tree that keeps the layers passes", "", {}, []),
    ("an include pointing up fails, naming file, line and header", "",
     {"trove/engine/loop.h": "", "trove/files/writer.cpp": '#include "writer.h"\n#include "engine/loop.h"\n'},
     ['trove/files/writer.cpp:2: trove/files may not include trove/engine ("engine/loop.h"); '
      "see docs/architecture.md"]),
    ("a listed violation passes, even after it moved down a line", UPWARD,
     {"trove/engine/loop.h": "",
      "trove/files/writer.cpp": '#include "writer.h"\n\n#include "engine/loop.h"\n'}, []),
    ("a listed violation that is gone must be struck from the list", UPWARD, {},
     ['listed violation trove/files/writer.cpp:2 "engine/loop.h" is gone or now allowed: '
      "remove it from docs/architecture.md"]),
    ("a second upward include in a file with a listed one still fails", UPWARD,
     {"trove/engine/loop.h": "", "trove/engine/step.h": "",
      "trove/files/writer.cpp": '#include "engine/loop.h"\n#include "engine/step.h"\n'},
     ['trove/files/writer.cpp:2: trove/files may not include trove/engine ("engine/step.h"); '
      "see docs/architecture.md"]),
    ("a header that is not in the repository fails", "",
     {"trove/files/writer.cpp": '#include "generated.h"\n'},
     ['trove/files/writer.cpp:1: cannot find "generated.h" in the repository']),
    ("a folder the table does not declare fails", "",
     {"trove/extra/tool.cpp": '#include "files/writer.h"\n'},
     ["trove/extra/tool.cpp:1: subsystem trove/extra is not in the Layers table"]),
]


def lay_out(root, violations, changes):
    files = dict(BASE)
    files.update(changes)
    files["docs/architecture.md"] = DOC % violations
    for path, text in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as f:
            f.write(text)


def run_case(violations, changes, doc=None):
    with tempfile.TemporaryDirectory() as root:
        lay_out(root, violations, changes)
        if doc is not None:
            with open(os.path.join(root, "docs/architecture.md"), "w", encoding="utf-8") as f:
                f.write(doc)
        return check_layers.check(root, False)


def main():
    failed = 0
    cycle_doc = DOC.replace("| `trove/files` | formats | `mqi` |",
                            "| `trove/files` | formats | `trove/engine`, `mqi` |") % ""
    cases = CASES + [
        ("a cycle in the declared graph fails", None, None,
         ["the declared graph has a cycle: trove/engine -> trove/files -> trove/engine"]),
    ]
    for name, violations, changes, expected in cases:
        if changes is None:
            got = run_case("", {}, cycle_doc)
        else:
            got = run_case(violations, changes)
        if got != expected:
            failed += 1
            print("FAIL: %s\n  expected %r\n  got      %r" % (name, expected, got))
    print("%d passed, %d failed" % (len(cases) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
