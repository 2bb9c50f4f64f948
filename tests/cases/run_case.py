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
  terminal          the streams on a pseudo terminal that is trove's
                    controlling terminal ("stdin stdout stderr", or some of
                    them; the others are a pipe or /dev/null), in its usual
                    modes, optionally "rows=N" and "echo=off"; stdin is
                    typed ahead
  ignored-signals   signal names trove starts with ignored (SIGINT ...)
  under-sh          (empty) trove is run by a plain sh that traps SIGINT and
                    SIGQUIT and then prints "rc=STATUS", as a user's shell
                    sits between the terminal and the program; the status
                    is the shell's, signals still go to trove
  env               NAME=VALUE lines added to the clean environment
  file NAME         a file put in the working folder before anything runs
                    (NAME may name a folder in it too: dir/name)
  fixture NAME      the same from tests/fixtures/, whose path is the body
  setup             steps run before trove, each of which must succeed
  during            steps run beside trove while it runs (see below)
  status            the expected exit status (default 0)
  seconds           "MIN..MAX": bounds of trove's run time, either may be
                    left out; generous, never a measure of speed
  stdout, stderr    the whole expected output (absent: must be empty)
  screen            what the terminal shows at the end: its bytes replayed
                    on a model of a screen (a backspace moves left, a
                    carriage return to the margin), trailing blanks dropped
  never-shown       texts (one a line, with Python escapes such as \\b) that
                    none of trove's outputs may hold at any moment, on the
                    terminal before the screen erased them too
  never-in NAME     texts (as never-shown) that the file may not hold; it
                    must be there and not empty
  terminal-modes    the terminal's echo and line mode after the run, as
                    "echo on, line mode on"
  during-stdout     the whole standard output of the during steps
  expect-file NAME  the whole expected content of a file after the run
  no-file NAME      the file must not exist after the run
  same-body A B     message files A and B alike but for their '*' lines
  same-file A B     files A and B alike byte for byte
  after             steps run after trove (before the files are compared),
                    each of which must succeed
  after-stdout      the whole expected standard output of the after steps
  files             the working folder's names after everything ran, sorted,
                    one a line ("name/" a folder, "name -> target" a link),
                    the runner's own (.qmlite, .stdin) left out

A step is "qmlite ARGS" or "trove ARGS" (words as a POSIX shell splits them,
never run by one), optionally ending in "| sort" to sort the lines of its
standard output (messages that two queues interleave), "> FILE" to keep
that output and "2> FILE" its standard error; the lines under it indented
by two blanks are its standard input.  A step written after "! " must fail
instead (a run that leaves something behind), after "!N " end with status
N.  A step may also be one of the folder's own operations: "mkdir DIR",
"symlink TARGET NAME", "link EXISTING NAME", "copy FROM TO", "rename FROM
TO", "remove NAME", "mkfifo NAME", "hold FIFO" (opened for reading and
never read, until the case ends) or "sleep MS".

The during steps run in order while trove runs; besides the steps above:
  wait-depth QMGR QUEUE <= N   until the queue's CURDEPTH is at most N (or
                               ">= N" at least N)
  wait-output TEXT             until trove's standard error or terminal has
                               shown TEXT (the rest of the line, with Python
                               escapes such as \x03)
  wait-file NAME [TEXT]        until the file exists (and holds TEXT, one
                               word or quoted)
  wait-modes MODES             until the terminal's modes read as MODES
                               ("echo off, line mode off")
  signal NAME                  sends SIGINT, SIGTERM, SIGSTOP, ... to trove
  type TEXT                    types TEXT on trove's terminal (escapes as in
                               wait-output)
  save-cmdline FILE            writes trove's command line as the system
                               shows it now (/proc), one argument a line
  wait-exit SECONDS            until trove has ended, within SECONDS
Each wait gives up after a minute, which fails the case.  Signals that a
case sends are at their default action in trove; a section "ignored-signals"
(names) starts it with those ignored, as nohup and background jobs do.

Expected text may hold masks that stand for what changes from run to run:
{{date}} (Jan  2 2027), {{isodate}} (2027-01-02), {{time}} (12:34:56), {{n}}
(digits), {{hex}} (hex digits) and {{any}} (anything within the line).  A
line that starts with {{?}} may be missing, and the lines that start with
{{?NAME}} may be missing together (a period more or less in a timed run);
the runner takes the choice of optional lines that matches.  A
number may also be bounded, {{3..11}}, and any mask named, {{n:moved}} or
{{3..11:moved}}: every place of one name, over all the outputs of the case,
must show the same text (blanks and thousands commas aside), so that a
count in the report agrees with the queue's depth.  A bounded number takes
the blanks a report pads it with, and its thousands commas.  A later step may use a bound value as {{=NAME}}
(the after steps run once the outputs are compared), so a case can resume
a run from the point its report named.
@LIB@ anywhere in a case stands for the folder of qmlite's libraries.

Each case runs in a fresh folder: the working folder, QMLITE_HOME, HOME and
TMPDIR are in it, trove finds qmlite through MQM_DLL_PATH, and nothing else of
the caller's environment but PATH reaches the programs.  Exit status 0 when
every comparison holds, 1 with a diff of each one that does not, 77 (skip)
when the case needs qmlite and it is not built.
"""
import argparse
import difflib
import fcntl
import os
import re
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

MASKS = {
    "date": r"[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}",
    "isodate": r"[0-9]{4}-[0-9]{2}-[0-9]{2}",
    "time": r"[0-9]{2}:[0-9]{2}:[0-9]{2}",
    "n": r"[0-9]+",
    "hex": r"[0-9A-Fa-f]+",
    "any": r".*",
}
# {{n}}, {{3..11}}, either named: {{n:moved}}
MASK = re.compile(r"\{\{(?:(" + "|".join(MASKS) + r")|([0-9]+)\.\.([0-9]+))(?::([A-Za-z0-9_-]+))?\}\}")
BOUND = re.compile(r"\{\{=([A-Za-z0-9_-]+)\}\}")
NUMBER = r" *[0-9][0-9,]*"  # as a report pads and groups it
TIMEOUT = 120
DIFF_LINES = 200  # of two message files, enough to see where they part
WAIT = 60  # seconds a during step waits for its condition
FIXTURES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fixtures")
RUNNER_OWN = {".qmlite", ".stdin"}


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


PROGRAMS = ("qmlite", "trove")
# The folder's own operations and their number of names.
FOLDER_STEPS = {"mkdir": 1, "symlink": 2, "link": 2, "copy": 2, "rename": 2, "remove": 1,
                "mkfifo": 1, "sleep": 1, "hold": 1}
# Steps only a during section knows: they act on the trove that runs.
DURING_STEPS = {"wait-depth", "wait-output", "wait-file", "wait-modes", "signal", "type",
                "save-cmdline", "wait-exit"}


def unescaped(text):
    """Text written with Python's escapes (\\x03, \\b, \\n)."""
    return text.encode("latin-1", "backslashreplace").decode("unicode_escape")


def escapes(section):
    return [unescaped(line) for line in section.splitlines() if line]


class Step:
    def __init__(self, words, want):
        self.words, self.want, self.stdin, self.out, self.err = words, want, [], None, None
        self.sort = False

    def __str__(self):
        return " ".join(self.words)


def parse_steps(text, during=False):
    """The steps of a setup, during or after section."""
    steps = []
    for line in text.splitlines(keepends=True):
        if line.startswith("  ") and steps:
            steps[-1].stdin.append(line[2:])
            continue
        if not line.strip():
            continue
        verb = line.split(None, 1)[0]
        if verb in ("wait-output", "type"):  # the rest of the line is text, not words
            rest = line.rstrip("\r\n").split(None, 1)
            text_arg = rest[1] if len(rest) > 1 else ""
            steps.append(Step([verb, unescaped(text_arg)], 0))
            if not during:
                raise CaseError("%s is a step of a during section" % verb)
            continue
        words = shlex.split(line)
        want = 0
        if words[0].startswith("!"):
            digits = words[0][1:]
            if digits and not digits.isdigit():
                raise CaseError("a step's status is '!' or '!N': %r" % line.strip())
            want = int(digits) if digits else "fail"
            words = words[1:]
        step = Step(words, want)
        while len(words) >= 2 and words[-2] in (">", "2>"):
            setattr(step, "out" if words[-2] == ">" else "err", words[-1])
            words = words[:-2]
        if words[-2:] == ["|", "sort"]:
            step.sort, words = True, words[:-2]
        step.words = words
        known = words and (words[0] in PROGRAMS or words[0] in FOLDER_STEPS or
                           (during and words[0] in DURING_STEPS))
        if not known:
            raise CaseError("not a step%s: %r" % (" here" if words and words[0] in DURING_STEPS
                                                  else "", line.strip()))
        if words[0] in FOLDER_STEPS and len(words) != 1 + FOLDER_STEPS[words[0]]:
            raise CaseError("%s takes %d names: %r" % (words[0], FOLDER_STEPS[words[0]], line.strip()))
        steps.append(step)
    for step in steps:
        step.stdin = "".join(step.stdin)
    return steps


def line_pattern(expected_line):
    """The regular expression of an expected line, and for each of its
    groups the (low, high) bounds or None and the name or None."""
    regex, checks, at = [], [], 0
    for m in MASK.finditer(expected_line):
        regex.append(re.escape(expected_line[at:m.start()]))
        kind, low, high, name = m.groups()
        regex.append("(" + (MASKS[kind] if kind else NUMBER) + ")")
        checks.append(((int(low), int(high)) if low is not None else None, name))
        at = m.end()
    regex.append(re.escape(expected_line[at:]))
    return re.compile("".join(regex), re.DOTALL), checks


def normal(value):
    return value.replace(" ", "").replace(",", "")


def line_matches(expected_line, actual_line, names):
    """Whether the actual line is what the expected one and its masks allow;
    the names it binds first are added to names."""
    pattern, checks = line_pattern(expected_line)
    m = pattern.fullmatch(actual_line)
    if not m:
        return False
    bound = {}
    for value, (bounds, name) in zip(m.groups(), checks):
        if bounds and not bounds[0] <= int(normal(value)) <= bounds[1]:
            return False
        if name:
            seen = names.get(name, bound.get(name))
            if seen is not None and seen != normal(value):
                return False
            bound[name] = normal(value)
    names.update(bound)
    return True


OPTIONAL = re.compile(r"\{\{\?([A-Za-z0-9_-]*)\}\}")
MAX_OPTIONAL = 10  # groups of optional lines; the choices tried are 2 to this power


def masked_actual(expected, actual, names):
    """The expected lines as they apply (optional ones dropped where the run
    did without them), and the actual lines, each that its expected line's
    masks match replaced by that expected line, so that a diff shows only
    real differences."""
    want = expected.splitlines(keepends=True)
    got = actual.splitlines(keepends=True)
    groups, plain = [], []
    for i, w in enumerate(want):
        m = OPTIONAL.match(w)
        plain.append(w[m.end():] if m else w)
        if m:  # {{?}} alone, {{?NAME}} with every line of that name
            key = m.group(1) or i
            if key not in [k for k, _ in groups]:
                groups.append((key, []))
            dict(groups)[key].append(i)
    if len(groups) > MAX_OPTIONAL:
        raise CaseError("more than %d optional groups in one output" % MAX_OPTIONAL)
    # Each choice of optional groups, all kept first; the first that matches
    # the run whole is the one, else all of them kept for the diff.
    variants = []
    for dropped in range(2 ** len(groups)):
        drop = {i for b, (_, lines) in enumerate(groups) if dropped >> b & 1 for i in lines}
        lines = [w for i, w in enumerate(plain) if i not in drop]
        if len(lines) == len(got):
            variants.append(lines)
    for lines in variants:
        trial = dict(names)
        if all(line_matches(w, g, trial) for w, g in zip(lines, got)):
            names.update(trial)
            return lines, lines
    return plain, [w if i < len(plain) and line_matches(w, g, names) else g
                   for i, (g, w) in enumerate(zip(got, plain + [""] * len(got)))]


def compare(what, want, shown):
    """A diff of the expected lines against the masked actual ones, or ""
    when they agree."""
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
    diff = list(difflib.unified_diff(texts[0].splitlines(keepends=True),
                                     texts[1].splitlines(keepends=True), first, second))
    shown = DIFF_LINES if len(diff) > DIFF_LINES + 1 else len(diff)
    return "".join(diff[:shown]) + ("(%d lines more)\n" % (len(diff) - shown) if shown < len(diff) else "")


def compare_bytes(work, first, second):
    """Two files alike byte for byte."""
    data = []
    for name in (first, second):
        try:
            with open(os.path.join(work, name), "rb") as f:
                data.append(f.read())
        except OSError:
            return "file %s: expected, not made\n" % name
    if data[0] == data[1]:
        return ""
    at = next((i for i, (a, b) in enumerate(zip(*data)) if a != b), min(map(len, data)))
    return "files %s and %s differ at byte %d (%d and %d bytes)\n" % (
        first, second, at, len(data[0]), len(data[1]))


def screen(text):
    """The lines a terminal shows for text: a backspace moves left, a
    carriage return to the margin, a line feed to the next line; other
    characters overwrite what is under the cursor."""
    lines, col = [[]], 0
    for c in text:
        line = lines[-1]
        if c == "\b":
            col = max(0, col - 1)
        elif c == "\r":
            col = 0
        elif c == "\n":
            lines.append([])
            col = 0
        else:
            line.extend(" " * (col + 1 - len(line)))
            line[col] = c
            col += 1
    shown = ["".join(l).rstrip(" ") + "\n" for l in lines]
    if shown[-1] == "\n":
        shown.pop()
    return "".join(shown)


def listing(work):
    """The folder's names, sorted: "name/" a folder, "name -> target" a link."""
    names = []
    for top, dirs, files in os.walk(work):
        rel = os.path.relpath(top, work)
        if rel == ".":
            dirs[:] = [d for d in dirs if d not in RUNNER_OWN]
            files = [f for f in files if f not in RUNNER_OWN]
        for name in dirs + files:
            path = os.path.join(top, name)
            shown = os.path.normpath(os.path.join(rel, name))
            if os.path.islink(path):
                names.append("%s -> %s" % (shown, os.readlink(path)))
            elif os.path.isdir(path):
                names.append(shown + "/")
            else:
                names.append(shown)
        dirs[:] = [d for d in dirs if not os.path.islink(os.path.join(top, d))]
    return "".join(n + "\n" for n in sorted(names))


def signal_number(name):
    try:
        return int(getattr(signal, name if name.startswith("SIG") else "SIG" + name))
    except AttributeError:
        raise CaseError("no signal %r" % name)


class Collector(threading.Thread):
    """Reads a descriptor to its end (a terminal's master ends with EIO once
    every slave is closed)."""

    def __init__(self, fd):
        super().__init__(daemon=True)
        self.fd, self.data, self.lock = fd, bytearray(), threading.Lock()
        self.start()

    def run(self):
        while True:
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                return
            with self.lock:
                self.data += chunk

    def text(self):
        with self.lock:
            return self.data.decode("utf-8", "replace")


class Live:
    """trove running, with its outputs collected as they come."""

    def __init__(self, runner, argv, stdin, kind, terminal, ignored, under_sh):
        self.runner, self.master, self.collectors, self.status = runner, None, {}, None
        self.under_sh = under_sh
        words = terminal.split()
        on_tty = {w for w in words if "=" not in w}
        if on_tty - {"stdin", "stdout", "stderr"} or not {w for w in words if "=" in w} <= \
                {w for w in words if w.startswith("rows=")} | {"echo=off"}:
            raise CaseError("terminal names stdin, stdout and stderr, rows=N and echo=off: %r"
                            % terminal.strip())
        rows = [int(w[5:]) for w in words if w.startswith("rows=")]
        slave = None
        if on_tty:
            self.master, slave = os.openpty()
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows[0] if rows else 24, 200, 0, 0))
            if "echo=off" in words:
                modes = termios.tcgetattr(slave)
                modes[3] &= ~termios.ECHO
                termios.tcsetattr(slave, termios.TCSANOW, modes)
        if "stdin" in on_tty:
            given, typed = slave, stdin
        else:
            given, typed = runner.stdin(stdin, kind), None
        controlling = 0 if "stdin" in on_tty else 1 if "stdout" in on_tty else 2
        defaults = [signal.SIGINT, signal.SIGTERM, signal.SIGQUIT, signal.SIGHUP, signal.SIGTSTP]
        ignore = [signal_number(n) for n in ignored.split()]

        def prepare():
            for sig in defaults:
                signal.signal(sig, signal.SIG_DFL)
            for sig in ignore:
                signal.signal(sig, signal.SIG_IGN)
            if kind == "closed" and "stdin" not in on_tty:
                os.close(0)
            if on_tty:
                fcntl.ioctl(controlling, termios.TIOCSCTTY, 0)

        self.started = time.monotonic()
        try:
            command = [runner.programs["trove"]] + argv[1:]
            if under_sh:  # the shell's traps keep it alive through a typed Ctrl-C
                command = ["/bin/sh", "-c", 'trap : INT QUIT; "$@"; echo "rc=$?"', "sh"] + command
            self.p = subprocess.Popen(
                command, env=runner.env, cwd=runner.work,
                stdin=given, stdout=slave if "stdout" in on_tty else subprocess.PIPE,
                stderr=slave if "stderr" in on_tty else subprocess.PIPE,
                start_new_session=True, preexec_fn=prepare)
        except OSError as e:
            raise CaseError("cannot run trove: %s" % e.strerror)
        finally:
            if slave is not None:
                os.close(slave)
            if kind == "file" and given not in (None, slave):
                given.close()
        for name, stream in (("stdout", self.p.stdout), ("stderr", self.p.stderr)):
            if stream is not None:
                self.collectors[name] = Collector(stream.fileno())
        if self.master is not None:
            self.collectors["screen"] = Collector(self.master)
        if typed:
            # From a thread: a terminal holds only a line or so until read.
            threading.Thread(target=os.write, args=(self.master, typed.encode()), daemon=True).start()
        elif self.p.stdin is not None:
            threading.Thread(target=self.feed, args=(stdin.encode(),), daemon=True).start()

    def modes(self):
        lflag = termios.tcgetattr(self.master)[3]
        return "echo %s, line mode %s" % ("on" if lflag & termios.ECHO else "off",
                                          "on" if lflag & termios.ICANON else "off")

    def trove_pid(self):
        """trove's process: under sh the shell's child, once it has one."""
        if not self.under_sh:
            return self.p.pid
        try:
            with open("/proc/%d/task/%d/children" % (self.p.pid, self.p.pid)) as f:
                children = f.read().split()
        except OSError:
            children = []
        return int(children[0]) if children else None

    def feed(self, data):
        try:
            self.p.stdin.write(data)
            self.p.stdin.close()
        except OSError:  # trove ended before it read its input
            pass

    def output(self, name):
        c = self.collectors.get(name)
        return c.text() if c else ""

    def wait(self, seconds):
        try:
            self.p.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return False
        if self.status is None:
            self.seconds = time.monotonic() - self.started
            self.status = self.p.returncode if self.p.returncode >= 0 else 128 - self.p.returncode
        return True

    def finish(self):
        """Status, seconds and outputs once trove has ended."""
        if not self.wait(TIMEOUT):
            self.kill()
            raise CaseError("trove did not end within %d s" % TIMEOUT)
        try:  # what it left running would hold its outputs open
            os.killpg(self.p.pid, signal.SIGKILL)
        except OSError:
            pass
        for c in self.collectors.values():
            c.join(10)
        modes = None
        if self.master is not None:
            modes = self.modes() + "\n"
            os.close(self.master)
            self.master = None
        return modes

    def kill(self):
        if self.p.poll() is None:
            try:
                os.killpg(self.p.pid, signal.SIGKILL)
            except OSError:
                self.p.kill()
            self.p.wait()
        if self.master is not None:
            os.close(self.master)
            self.master = None


def until(what, condition):
    deadline = time.monotonic() + WAIT
    while not condition():
        if time.monotonic() > deadline:
            raise CaseError("during: %s, not within %d s" % (what, WAIT))
        time.sleep(0.01)


class Runner:
    def __init__(self, args, work):
        self.programs = {"trove": os.path.abspath(args.trove),
                         "qmlite": os.path.abspath(args.qmlite)}
        self.work = work
        self.held = []
        self.names = {}  # the values of the named masks, as the outputs bound them
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": work,
            "TMPDIR": work,
            "QMLITE_HOME": os.path.join(work, ".qmlite"),
            "MQM_DLL_PATH": os.path.abspath(args.lib),
        }
        os.makedirs(self.env["QMLITE_HOME"])

    def bound(self, name):
        if name not in self.names:
            raise CaseError("{{=%s}}: no output has shown that name yet" % name)
        return self.names[name]

    def path(self, name):
        return os.path.join(self.work, name)

    def stdin(self, text, kind):
        """What a program is given as standard input for a non-terminal kind."""
        if kind == "file":
            with open(self.path(".stdin"), "w", encoding="utf-8") as f:
                f.write(text)
            return open(self.path(".stdin"), "rb")
        if kind == "closed":
            return subprocess.DEVNULL
        if kind == "pipe":
            return subprocess.PIPE
        raise CaseError("stdin-kind is pipe, file, terminal or closed, not %r" % kind)

    def run(self, argv, stdin, kind="pipe"):
        """Status (128 + signal for a killed one), stdout and stderr of argv."""
        command = [self.programs[argv[0]]] + argv[1:]
        given, master, close_stdin = subprocess.PIPE, None, None
        if kind == "terminal":
            master, given = os.openpty()
        else:
            given = self.stdin(stdin, kind)
            close_stdin = (lambda: os.close(0)) if kind == "closed" else None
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

    def depth(self, qmgr, queue):
        status, out, _ = self.run(["qmlite", "runmqsc", qmgr], "DISPLAY QLOCAL(%s) CURDEPTH\n" % queue)
        m = re.search(r"CURDEPTH\(([0-9]+)\)", out)
        return int(m.group(1)) if status == 0 and m else None

    def folder_step(self, words):
        verb, names = words[0], [self.path(w) for w in words[1:]]
        try:
            if verb == "mkdir":
                os.makedirs(names[0])
            elif verb == "symlink":
                os.symlink(words[1], names[1])
            elif verb == "link":
                os.link(names[0], names[1])
            elif verb == "copy":
                shutil.copyfile(names[0], names[1])
            elif verb == "rename":
                os.rename(names[0], names[1])
            elif verb == "remove":
                os.remove(names[0])
            elif verb == "mkfifo":
                os.mkfifo(names[0], 0o600)
            elif verb == "hold":  # a reader that is there but never reads
                self.held.append(os.open(names[0], os.O_RDONLY | os.O_NONBLOCK))
            elif verb == "sleep":
                time.sleep(int(words[1]) / 1000)
        except OSError as e:
            raise CaseError("%s: %s" % (" ".join(words), e.strerror))

    def file_holds(self, name, texts):
        try:
            with open(self.path(name), "rb") as f:
                body = f.read()
        except OSError:
            return False
        return all(t.encode() in body for t in texts)

    def during_step(self, words, live):
        verb, words_arg = words[0], words[-1]
        if verb == "wait-depth":
            if len(words) != 5 or words[3] not in ("<=", ">=") or not words[4].isdigit():
                raise CaseError("wait-depth QMGR QUEUE <= N, or >= N: %r" % " ".join(words))
            n = int(words[4])
            ok = (lambda d: d is not None and d <= n) if words[3] == "<=" else \
                 (lambda d: d is not None and d >= n)
            until(" ".join(words), lambda: ok(self.depth(words[1], words[2])))
        elif verb == "wait-output":
            until("wait-output %r" % words[1],
                  lambda: any(words[1] in live.output(k) for k in ("stdout", "stderr", "screen")))
        elif verb == "wait-file":
            if len(words) not in (2, 3):
                raise CaseError("wait-file NAME [TEXT]: %r" % " ".join(words))
            until(" ".join(words), lambda: self.file_holds(words[1], words[2:]))
        elif verb == "signal":
            pid = [None]

            def started():
                pid[0] = live.trove_pid()
                return pid[0] is not None
            until("trove started under sh", started)
            os.kill(pid[0], signal_number(words[1]))
        elif verb == "wait-modes":
            if live.master is None:
                raise CaseError("wait-modes needs a terminal section")
            until(" ".join(words), lambda: live.modes() == " ".join(words[1:]))
        elif verb == "type":
            if live.master is None:
                raise CaseError("type needs a terminal section")
            os.write(live.master, words[1].encode())
        elif verb == "save-cmdline":  # what ps shows of trove's command line now
            with open("/proc/%d/cmdline" % live.trove_pid(), "rb") as f:
                words = f.read().split(b"\0")
            with open(self.path(words_arg), "w", encoding="utf-8", errors="replace") as f:
                f.write("".join(w.decode("utf-8", "replace") + "\n" for w in words[1:] if w))
        elif verb == "wait-exit":
            if not live.wait(float(words[1])):
                raise CaseError("during: trove did not end within %s s" % words[1])

    def steps(self, section, text, live=None):
        outputs = []
        text = BOUND.sub(lambda m: self.bound(m.group(1)), text)
        for step in parse_steps(text, live is not None):
            if step.words[0] in FOLDER_STEPS:
                self.folder_step(step.words)
                continue
            if step.words[0] in DURING_STEPS:
                self.during_step(step.words, live)
                continue
            status, stdout, stderr = self.run(step.words, step.stdin)
            if not (status != 0 if step.want == "fail" else status == step.want):
                raise CaseError("%s step %s with status %d: %s\n%s%s"
                                % (section, {0: "failed", "fail": "succeeded"}.get(step.want, "ended"), status,
                                   step, stdout, stderr))
            if step.sort:
                stdout = "".join(sorted(stdout.splitlines(keepends=True)))
            for name, text_out in ((step.out, stdout), (step.err, stderr)):
                if name:
                    with open(self.path(name), "w", encoding="utf-8") as f:
                        f.write(text_out)
            if not step.out:
                outputs.append(stdout)
        return "".join(outputs)


def run_case(args, sections, actual):
    with tempfile.TemporaryDirectory(prefix="trove_case") as work:
        runner = Runner(args, work)
        try:
            return run_in(runner, work, sections, actual)
        finally:
            for fd in runner.held:
                os.close(fd)


def run_in(runner, work, sections, actual):
    for entry in sections.get("env", "").splitlines():
        name, equals, value = entry.partition("=")
        if not equals:
            raise CaseError("env line without '=': " + entry)
        runner.env[name] = value
    for key, text in sections.items():
        if isinstance(key, tuple) and key[0] == "file":
            os.makedirs(os.path.dirname(os.path.join(work, key[1])), exist_ok=True)
            with open(os.path.join(work, key[1]), "w", encoding="utf-8", newline="") as f:
                f.write(text)
        elif isinstance(key, tuple) and key[0] == "fixture":
            shutil.copyfile(os.path.join(FIXTURES, text.strip()), os.path.join(work, key[1]))
    runner.steps("setup", sections.get("setup", ""))
    argv = ["trove"] + sections.get("args", "").splitlines()
    kind = sections.get("stdin-kind", "pipe").strip()
    terminal = sections.get("terminal", "")
    stdin = sections.get("stdin", "")
    report, names = [], runner.names

    def check(key, what, text):
        want, shown = masked_actual(sections.get(key, ""), text, names)
        report.append(compare(what, want, shown))
        actual[key] = "".join(shown)

    simple = not any(k in sections for k in ("terminal", "during", "ignored-signals", "under-sh"))
    if simple:
        started = time.monotonic()
        status, stdout, stderr = runner.run(argv, stdin, kind)
        seconds, outputs, modes = time.monotonic() - started, {"stdout": stdout, "stderr": stderr}, None
        raw = outputs
    else:
        if kind == "terminal":
            raise CaseError("a terminal section takes the place of stdin-kind terminal")
        live = Live(runner, argv, stdin, kind, terminal, sections.get("ignored-signals", ""),
                    "under-sh" in sections)
        try:
            check("during-stdout", "during-stdout", runner.steps("during", sections.get("during", ""), live))
            modes = live.finish()
        finally:
            live.kill()
        status, seconds = live.status, live.seconds
        raw = {k: live.output(k) for k in ("stdout", "stderr", "screen")}
        outputs = dict(raw, screen=screen(raw["screen"]))
    want_status = int(sections.get("status", "0").strip())
    if status != want_status:
        report.append("status: expected %d, actual %d\n" % (want_status, status))
    actual["status"] = "%d\n" % status
    if "seconds" in sections:
        low, _, high = sections["seconds"].strip().partition("..")
        if (low and seconds < float(low)) or (high and seconds > float(high)):
            report.append("seconds: expected %s, actual %.1f\n" % (sections["seconds"].strip(), seconds))

    for key in ("stdout", "stderr", "screen"):
        if key != "screen" or terminal:
            check(key, key, outputs.get(key, ""))
    for text in escapes(sections.get("never-shown", "")):
        where = [k for k in ("stdout", "stderr", "screen") if text in raw.get(k, "")]
        if where:
            report.append("never-shown: %r is in %s\n" % (text, " and ".join(where)))
    for key, body in sections.items():
        if isinstance(key, tuple) and key[0] == "never-in":
            try:
                with open(runner.path(key[1]), encoding="utf-8", errors="replace") as f:
                    held = f.read()
            except OSError:
                report.append("file %s: expected, not made\n" % key[1])
                continue
            if not held:
                report.append("file %s: empty, expected some content\n" % key[1])
            for text in escapes(body):
                if text in held:
                    report.append("never-in %s: %r is there\n" % (key[1], text))
    if "terminal-modes" in sections:
        check("terminal-modes", "terminal-modes", modes or "")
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
        elif key[0] == "no-file" and os.path.lexists(path):
            report.append("file %s: exists, expected none\n" % key[1])
        elif key[0] == "same-body":
            report.append(compare_bodies(work, *key[1].split()))
        elif key[0] == "same-file":
            report.append(compare_bytes(work, *key[1].split()))
    if "files" in sections:
        check("files", "files", listing(work))
    return "".join(report)


KNOWN = {"args", "stdin", "stdin-kind", "terminal", "ignored-signals", "under-sh", "env", "setup", "during",
         "status", "seconds", "stdout", "stderr", "screen", "terminal-modes", "never-shown",
         "during-stdout",
         "after", "after-stdout", "files"}
KNOWN_NAMED = {"file", "fixture", "expect-file", "no-file", "same-body", "same-file", "never-in"}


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
        needs_qmlite = any(s in sections for s in ("setup", "after", "during"))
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
