#!/usr/bin/env python3
"""Checks that the build itself keeps the layers of trove and qmlite: a
wrong-way include fails to compile.

    python3 tests/layers/check_build_layers.py REPO_ROOT BUILD_DIR

For every pair of trove folders, and of qmlite folders, (L, M) it
preprocesses, with the compile command the build uses for a source of L
(from BUILD_DIR's compile_commands.json), a file that includes every
header of M. That must
succeed exactly when M is L itself or named in L's row of the Layers table
(docs/architecture.md); a header of M that includes something L may not see
fails too, as it would in a real source of L. Sources that the Known
violations list opens to another folder are not used as the model.
"""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

# The trees whose folders are libraries, and how a source names a header of
# a folder: trove's as "files/x.h", qmlite's as "qmlite/core/x.h".
TREES = ("trove/", "qmlite/")


def include_name(folder):
    return folder if folder.startswith("qmlite/") else folder.split("/", 1)[1]


def model_commands(root, build, graph, allowed):
    """{folder: compile arguments of one of its sources without a listed violation}."""
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    opened = {path for path, _ in allowed}
    models = {}
    for entry in entries:
        path = os.path.relpath(entry["file"], root)
        if path in opened or check_layers.subsystem(path) not in graph:
            continue
        folder = check_layers.subsystem(path)
        if folder.startswith(TREES) and folder not in models:
            models[folder] = (entry["directory"], shlex.split(entry["command"]))
    return models


def preprocess_args(args, source):
    """args with its output, input and dependency-file options replaced."""
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
        elif a in ("-o", "-c", "-MF", "-MT", "-MQ"):
            skip = True
        elif a not in ("-MD", "-MMD") and not a.endswith((".cpp", ".cc")):
            out.append(a)
    return out + ["-E", "-o", os.devnull, source]


def sees(model, probe):
    directory, args = model
    run = subprocess.run(preprocess_args(args, probe), cwd=directory, capture_output=True)
    return run.returncode == 0


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: check_build_layers.py REPO_ROOT BUILD_DIR")
    root, build = (os.path.abspath(a) for a in sys.argv[1:])
    graph, allowed = check_layers.read_doc(root)
    folders = sorted(name for name in graph if name.startswith(TREES))
    models = model_commands(root, build, graph, allowed)
    errors = ["%s: no compile command without a listed violation" % name
              for name in folders if name not in models]
    with tempfile.TemporaryDirectory() as tmp:
        probes = {}
        for name in folders:
            folder = os.path.join(root, name)
            headers = sorted(h for h in os.listdir(folder) if h.endswith(".h"))
            if not headers:
                continue
            probes[name] = os.path.join(tmp, name.replace("/", "_") + ".cpp")
            with open(probes[name], "w", encoding="utf-8") as f:
                f.writelines('#include "%s/%s"\n' % (include_name(name), h) for h in headers)
        pairs = [(user, used) for user in sorted(models) for used in sorted(probes)
                 if user.split("/")[0] == used.split("/")[0]]
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            seen = list(pool.map(lambda p: sees(models[p[0]], probes[p[1]]), pairs))
    for (user, used), visible in zip(pairs, seen):
        may = used == user or used in graph[user]
        if may and not visible:
            errors.append("%s cannot compile the headers of %s, which its row names" % (user, used))
        elif visible and not may:
            errors.append("%s compiles with the headers of %s, which its row does not name"
                          % (user, used))
    for e in errors:
        print(e)
    print("%d folder pairs checked" % len(pairs))
    return 1 if errors or not pairs else 0


if __name__ == "__main__":
    sys.exit(main())
