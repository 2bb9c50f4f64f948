#!/usr/bin/env python3
"""Runs one end-to-end case file and compares whole outputs.

    python3 tests/cases/run_case.py --trove BIN --qmlite BIN --lib DIR CASE

A case file is a few comment lines ('#') and then sections, each opened by a
line "--- NAME [ARGUMENT]" and holding the lines up to the next one.  A body
line starting with a backslash has it dropped ("\\--- x" is the text "--- x"),
and a line "--- noeol" ends the body above it without its last line end.

  args              trove's arguments, one per line (none: an empty line list)
  stdin             its standard input, through a pipe (none: empty input)
  stdin-kind        how it is given: pipe (the default), file, terminal (typed
                    ahead on a pseudo terminal), or closed (no descriptor 0)
  env               NAME=VALUE lines added to the clean environment
  file NAME         a file put in the working folder before anything runs
  fixture NAME      the same from tests/fixtures/, whose path is the body
  setup             steps run before trove, each of which must succeed
  status            the expected exit status (default 0)
  stdout, stderr    the whole expected output (absent: must be empty)
  expect-file NAME  the whole expected content of a file after the run
  no-file NAME      the file must not exist after the run
  same-body A B     message files A and B alike but for their '*' lines
  after             steps run after trove (before the files are compared),
                    each of which must succeed
  after-stdout      the whole expected standard output of the after steps

A step is "qmlite ARGS" or "trove ARGS" (words as a POSIX shell splits them,
never run by one), optionally ending in "> FILE" to keep its standard output;
the lines under it indented by two blanks are its standard input.  A step
written after "! " must fail instead (a run that leaves something behind).

Expected text may hold masks that stand for what changes from run to run:
{{date}} (Jan  2 2027), {{isodate}} (2027-01-02), {{time}} (12:34:56), {{n}}
(digits), {{hex}} (hex digits) and {{any}} (anything within the line).
@LIB@ anywhere in a case stands for the folder of qmlite's libraries.

Each case runs in a fresh folder: the working folder, QMLITE_HOME, HOME and
TMPDIR are in it, trove finds qmlite through MQM_DLL_PATH, and nothing else of
the caller's environment but PATH reaches the programs.  Exit status 0 when
every comparison holds, 1 with a diff of each one that does not, 77 (skip)
when the case needs qmlite and it is not built.
"""
import argparse
import difflib
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading

MASKS = {
    "date": r"[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}",
    "isodate": r"[0-9]{4}-[0-9]{2}-[0-9]{2}",
    "time": r"[0-9]{2}:[0-9]{2}:[0-9]{2}",
    "n": r"[0-9]+",
    "hex": r"[0-9A-Fa-f]+",
    "any": r".*",
}
MASK = re.compile(r"\{\{(" + "|".join(MASKS) + r")\}\}")
TIMEOUT = 120
FIXTURES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fixtures")


class CaseError(Exception):
    pass


def parse(path):
    """The case's sections as {name or (name, argument): text}."""
    sections, current, body = {}, None, []

    def close():
        if current is not None:
            if current in sections:
                raise CaseError("section %r appears twice" % (current,))
            sections[current] = "".join(body)

    with open(path, encoding="utf-8", newline="") as f:  # a CR is data
        for line in f:
            if line.rstrip("\r\n") == "--- noeol" and body:
                body[-1] = body[-1][:-1] if body[-1].endswith("\n") else body[-1]
            elif line.startswith("--- "):
                close()
                words = line[4:].split(None, 1)
                current = words[0] if len(words) == 1 else (words[0], words[1].strip())
                body = []
            elif current is None:
                if line.strip() and not line.startswith("#"):
                    raise CaseError("text before the first section: " + line.rstrip())
            else:
                body.append(line[1:] if line.startswith("\\") else line)
    close()
    return sections


def parse_steps(text):
    """[(argv, stdin text, output file or None)] of a setup or after section."""
    steps = []
    for line in text.splitlines(keepends=True):
        if line.startswith("  ") and steps:
            steps[-1][1].append(line[2:])
            continue
        words = shlex.split(line)
        if not words:
            continue
        out, fails = None, words[0] == "!"
        words = words[1:] if fails else words
        if len(words) >= 2 and words[-2] == ">":
            out, words = words[-1], words[:-2]
        if not words or words[0] not in ("qmlite", "trove"):
            raise CaseError("a step runs qmlite or trove: %r" % line.strip())
        steps.append((words, [], out, fails))
    return [(argv, "".join(lines), out, fails) for argv, lines, out, fails in steps]


def line_pattern(expected_line):
    parts = MASK.split(expected_line)
    # split keeps the mask names at odd positions
    return re.compile("".join(MASKS[p] if i % 2 else re.escape(p) for i, p in enumerate(parts)),
                      re.DOTALL)


def masked_actual(expected, actual):
    """The actual lines, each that its expected line's masks match replaced
    by that expected line, so that a diff shows only real differences."""
    want = expected.splitlines(keepends=True)
    got = actual.splitlines(keepends=True)
    return [w if i < len(want) and line_pattern(w).fullmatch(g) else g
            for i, (g, w) in enumerate(zip(got, want + [""] * len(got)))]


def compare(what, expected, actual):
    """A diff of expected against actual, or "" when they agree."""
    want = expected.splitlines(keepends=True)
    shown = masked_actual(expected, actual)
    if shown == want:
        return ""
    diff = difflib.unified_diff(want, shown, what + " expected", what + " actual")
    return "".join(l if l.endswith("\n") else l + "\n\\ no newline at end\n" for l in diff)


def escaped(text):
    body = "".join("\\" + l if l.startswith(("--- ", "\\")) else l
                   for l in text.splitlines(keepends=True))
    return body if body == "" or body.endswith("\n") else body + "\n--- noeol\n"


def rewrite(path, actual):
    """--update: the case file with its expected sections set to what ran,
    keeping every line that a mask still matches."""
    with open(path, encoding="utf-8", newline="") as f:
        lines = f.readlines()
    out, skipping, done = [], False, set()
    for line in lines:
        if line.rstrip("\r\n") == "--- noeol":
            if not skipping:
                out.append(line)
            continue
        if line.startswith("--- "):
            words = line[4:].split(None, 1)
            key = words[0] if len(words) == 1 else (words[0], words[1].strip())
            skipping = key in actual
            out.append(line)
            if skipping:
                out.append(escaped(actual[key]))
                done.add(key)
            continue
        if not skipping:
            out.append(line)
    for key, text in actual.items():
        if key not in done and text:
            out.append("--- %s\n%s" % (key if isinstance(key, str) else " ".join(key), escaped(text)))
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write("".join(out))


def compare_bodies(work, first, second):
    """Two message files alike but for their '*' lines (when and where each
    was written): the messages were carried over whole."""
    texts = []
    for name in (first, second):
        try:
            with open(os.path.join(work, name), encoding="utf-8", errors="replace", newline="") as f:
                texts.append("".join(l for l in f.readlines() if not l.startswith("*")))
        except OSError:
            return "file %s: expected, not made\n" % name
    if texts[0] == texts[1]:
        return ""
    return "".join(difflib.unified_diff(texts[0].splitlines(keepends=True),
                                        texts[1].splitlines(keepends=True), first, second))


class Runner:
    def __init__(self, args, work):
        self.programs = {"trove": os.path.abspath(args.trove),
                         "qmlite": os.path.abspath(args.qmlite)}
        self.work = work
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": work,
            "TMPDIR": work,
            "QMLITE_HOME": os.path.join(work, ".qmlite"),
            "MQM_DLL_PATH": os.path.abspath(args.lib),
        }
        os.makedirs(self.env["QMLITE_HOME"])

    def run(self, argv, stdin, kind="pipe"):
        """Status (128 + signal for a killed one), stdout and stderr of argv."""
        command = [self.programs[argv[0]]] + argv[1:]
        given, master, close_stdin = subprocess.PIPE, None, None
        if kind == "file":
            with open(os.path.join(self.work, ".stdin"), "w", encoding="utf-8") as f:
                f.write(stdin)
            given = open(os.path.join(self.work, ".stdin"), "rb")
        elif kind == "terminal":
            master, given = os.openpty()
        elif kind == "closed":
            given, close_stdin = subprocess.DEVNULL, lambda: os.close(0)
        elif kind != "pipe":
            raise CaseError("stdin-kind is pipe, file, terminal or closed, not %r" % kind)
        try:
            p = subprocess.Popen(command, stdin=given, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, env=self.env, cwd=self.work,
                                 start_new_session=True, preexec_fn=close_stdin)
            if master is not None:
                os.close(given)
                # Typed ahead, as a user may; from a thread, since a terminal
                # holds only a line or so until the program reads.
                typing = threading.Thread(target=os.write, args=(master, stdin.encode()), daemon=True)
                typing.start()
            out, err = p.communicate(stdin.encode() if kind == "pipe" else None, timeout=TIMEOUT)
        except OSError as e:
            raise CaseError("cannot run %s: %s" % (command[0], e.strerror))
        except subprocess.TimeoutExpired:
            p.kill()
            p.communicate()
            raise CaseError("%s did not end within %d s" % (" ".join(argv), TIMEOUT))
        finally:
            if master is not None:
                os.close(master)
            if kind == "file":
                given.close()
        status = p.returncode if p.returncode >= 0 else 128 - p.returncode
        return status, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")

    def steps(self, section, text):
        outputs = []
        for argv, stdin, out, fails in parse_steps(text):
            status, stdout, stderr = self.run(argv, stdin)
            if (status != 0) != fails:
                raise CaseError("%s step %s with status %d: %s\n%s%s"
                                % (section, "succeeded" if fails else "failed", status,
                                   " ".join(argv), stdout, stderr))
            if out:
                with open(os.path.join(self.work, out), "w", encoding="utf-8") as f:
                    f.write(stdout)
            else:
                outputs.append(stdout)
        return "".join(outputs)


def run_case(args, sections, actual):
    with tempfile.TemporaryDirectory(prefix="trove_case") as work:
        runner = Runner(args, work)
        for entry in sections.get("env", "").splitlines():
            name, equals, value = entry.partition("=")
            if not equals:
                raise CaseError("env line without '=': " + entry)
            runner.env[name] = value
        for key, text in sections.items():
            if isinstance(key, tuple) and key[0] == "file":
                with open(os.path.join(work, key[1]), "w", encoding="utf-8", newline="") as f:
                    f.write(text)
            elif isinstance(key, tuple) and key[0] == "fixture":
                shutil.copyfile(os.path.join(FIXTURES, text.strip()), os.path.join(work, key[1]))
        runner.steps("setup", sections.get("setup", ""))
        argv = ["trove"] + sections.get("args", "").splitlines()
        status, stdout, stderr = runner.run(argv, sections.get("stdin", ""),
                                            sections.get("stdin-kind", "pipe").strip())
        report = []
        want_status = int(sections.get("status", "0").strip())
        if status != want_status:
            report.append("status: expected %d, actual %d\n" % (want_status, status))
        actual["status"] = "%d\n" % status

        def check(key, what, text):
            report.append(compare(what, sections.get(key, ""), text))
            actual[key] = "".join(masked_actual(sections.get(key, ""), text))

        check("stdout", "stdout", stdout)
        check("stderr", "stderr", stderr)
        if "after" in sections:  # before the files: the steps may make or change them
            check("after-stdout", "after-stdout", runner.steps("after", sections["after"]))
        for key, text in sections.items():
            if not isinstance(key, tuple):
                continue
            path = os.path.join(work, key[1])
            if key[0] == "expect-file":
                if not os.path.isfile(path):
                    report.append("file %s: expected, not made\n" % key[1])
                else:
                    with open(path, encoding="utf-8", errors="replace", newline="") as f:
                        check(key, key[1], f.read())
            elif key[0] == "no-file" and os.path.exists(path):
                report.append("file %s: exists, expected none\n" % key[1])
            elif key[0] == "same-body":
                report.append(compare_bodies(work, *key[1].split()))
        return "".join(report)


KNOWN = {"args", "stdin", "stdin-kind", "env", "setup", "status", "stdout", "stderr", "after", "after-stdout"}
KNOWN_NAMED = {"file", "fixture", "expect-file", "no-file", "same-body"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trove", required=True)
    parser.add_argument("--qmlite", required=True)
    parser.add_argument("--lib", required=True)
    parser.add_argument("--update", action="store_true",
                        help="rewrite the case's expected outputs with what ran (by hand only)")
    parser.add_argument("case")
    args = parser.parse_args()
    try:
        sections = {key: text.replace("@LIB@", args.lib) for key, text in parse(args.case).items()}
        for key in sections:
            if (key not in KNOWN) if isinstance(key, str) else (key[0] not in KNOWN_NAMED):
                raise CaseError("unknown section %r" % (key,))
        needs_qmlite = "setup" in sections or "after" in sections
        if needs_qmlite and not (os.path.exists(args.qmlite) and
                                 os.path.exists(os.path.join(args.lib, "libmqm_r.so"))):
            print("qmlite is not built: case skipped")
            return 77
        actual = {}
        report = run_case(args, sections, actual)
    except CaseError as e:
        print("%s: %s" % (args.case, e))
        return 1
    if report and args.update:
        rewrite(args.case, actual)
        print("%s: updated\n%s" % (args.case, report), end="")
        return 0
    if report:
        print("%s:\n%s" % (args.case, report), end="")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
