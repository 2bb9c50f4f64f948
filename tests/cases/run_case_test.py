#!/usr/bin/env python3
"""The case runner against cases that must fail, and the ones that must pass.

    python3 tests/cases/run_case_test.py

"trove" is /bin/sh here, so a case's arguments choose its output exactly; each
case is run by run_case.py and its exit status and report are compared with
the expected ones.
"""
import os
import subprocess
import sys
import tempfile

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run_case.py")

# printf's output: "one\ntwo 12:34:56\n" on stdout, "bad\n" on stderr, status 3.
SCRIPT = "--- args\n-c\nprintf 'one\\ntwo 12:34:56\\n'; echo bad >&2; echo data > made; exit 3\n"
GOOD = SCRIPT + "--- status\n3\n--- stdout\none\ntwo {{time}}\n--- stderr\nbad\n"

CASES = [
    # (what, case text, expected status, text the report must hold)
    ("whole outputs and masks that agree pass", GOOD, 0, ""),
    ("a file made and compared passes", GOOD + "--- expect-file made\ndata\n", 0, ""),
    ("another status fails", GOOD.replace("status\n3", "status\n0"), 1,
     "status: expected 0, actual 3\n"),
    ("a changed line fails with a diff", GOOD.replace("one\n", "One\n"), 1,
     "--- stdout expected\n+++ stdout actual\n@@ -1,2 +1,2 @@\n-One\n+one\n two {{time}}\n"),
    ("a mask that does not match fails", GOOD.replace("two {{time}}", "two {{hex}}"), 1,
     "-two {{hex}}\n+two 12:34:56\n"),
    ("a line more than expected fails", GOOD.replace("one\ntwo {{time}}\n", "one\n"), 1,
     "+two 12:34:56\n"),
    ("an output expected empty fails when it is not", GOOD.replace("--- stderr\nbad\n", ""), 1,
     "+bad\n"),
    ("a file expected but not made fails", GOOD + "--- expect-file other\ndata\n", 1,
     "file other: expected, not made\n"),
    ("a file made that must not be fails", GOOD + "--- no-file made\n", 1,
     "file made: exists, expected none\n"),
    ("a file's content is compared whole", GOOD + "--- expect-file made\ndata\nmore\n", 1,
     "-more\n"),
    ("an output without its last line end passes where the case says so",
     "--- args\n-c\nprintf x\n--- stdout\nx\n--- noeol\n", 0, ""),
    ("and fails where it does not", "--- args\n-c\nprintf x\n--- stdout\nx\n", 1,
     "-x\n+x\n\\ no newline at end\n"),
    ("input through a pipe is no terminal", "--- args\n-c\ntty\n--- status\n1\n"
     "--- stdout\nnot a tty\n", 0, ""),
    ("input from a file is a regular file", "--- args\n-c\ntest -f /dev/stdin && cat\n"
     "--- stdin\nabc\n--- stdin-kind\nfile\n--- stdout\nabc\n", 0, ""),
    ("input on a terminal is one", "--- args\n-c\ntty && head -n 1\n--- stdin\nabc\n"
     "--- stdin-kind\nterminal\n--- stdout\n/dev/pts/{{n}}\nabc\n", 0, ""),
    ("closed input has no descriptor 0",
     "--- args\n-c\n[ -e /proc/self/fd/0 ] && echo open || echo closed\n"
     "--- stdin-kind\nclosed\n--- stdout\nclosed\n", 0, ""),
    ("more input than a pipe holds arrives whole", "--- args\n-c\ncat\n--- stdin\n%s\n"
     "--- stdout\n%s\n" % ("x" * 200000, "x" * 200000), 0, ""),
    ("the environment is clean but for the case's own",
     "--- args\n-c\necho \"$PROBE|$SHELL_PROBE\" $HOME\n--- env\nPROBE=seen\n"
     "--- stdout\nseen| {{any}}/trove_case{{any}}\n", 0, ""),
    ("a step that must fail and does passes", "--- setup\n! trove -c 'exit 4'\n" + GOOD, 0, ""),
    ("a step that must fail but succeeds stops the case",
     "--- setup\n! trove -c 'exit 0'\n" + GOOD, 1, "setup step succeeded with status 0"),
    ("message files alike but for '*' lines are the same body",
     "--- args\n-c\nprintf '* 1\\nX 41\\n' > a; printf '* 2\\nX 41\\n' > b\n--- same-body a b\n", 0, ""),
    ("and differ when a message does",
     "--- args\n-c\nprintf 'X 41\\n' > a; printf 'X 42\\n' > b\n--- same-body a b\n", 1, "-X 41\n+X 42\n"),
    ("files alike byte for byte are the same file",
     "--- args\n-c\nprintf 'ab' > a; printf 'ab' > b\n--- same-file a b\n", 0, ""),
    ("and a byte that differs is found",
     "--- args\n-c\nprintf 'abc' > a; printf 'abd' > b\n--- same-file a b\n", 1,
     "files a and b differ at byte 2 (3 and 3 bytes)\n"),
    ("as is a file cut short",
     "--- args\n-c\nprintf 'abc' > a; printf 'ab' > b\n--- same-file a b\n", 1,
     "files a and b differ at byte 2 (3 and 2 bytes)\n"),
    ("a step's output sorted",
     "--- after\ntrove -c 'printf \"b\\na\\n\"' | sort\n--- after-stdout\na\nb\n--- args\n-c\n:\n",
     0, ""),
    ("a value bound by an output is used by a later step",
     "--- args\n-c\necho 'resume at 7'\n--- stdout\nresume at {{n:at}}\n"
     "--- after\ntrove -c 'echo from {{=at}}'\n--- after-stdout\nfrom 7\n", 0, ""),
    ("a step naming a value no output bound stops the case",
     "--- args\n-c\n:\n--- after\ntrove -c 'echo {{=at}}'\n", 1, "no output has shown that name"),
    ("a text erased from the screen was still shown",
     "--- args\n-c\nprintf 'busy\\b\\b\\b\\b    \\rdone\\n'\n--- terminal\nstdout\n"
     "--- screen\ndone\n--- never-shown\nbusy\n", 1, "never-shown: 'busy' is in screen"),
    ("a backspace written is found (a body line's first backslash is dropped)",
     "--- args\n-c\nprintf 'x\\b\\n'\n--- stdout\nx\b\n--- never-shown\n\\\\b\n", 1,
     "never-shown: '\\x08' is in stdout"),
    ("and a backspace never written passes",
     "--- args\n-c\necho done\n--- stdout\ndone\n--- never-shown\n\\\\b\n", 0, ""),
    ("with echo off the typing is not shown",
     "--- args\n-c\necho ask; read x; echo got $x\n--- terminal\nstdin stdout echo=off\n"
     "--- during\nwait-output ask\ntype abc\\n\n--- screen\nask\ngot abc\n", 0, ""),
    ("under sh the signal reaches the program and the shell reports its status",
     "--- args\n-c\necho ready; sleep 30\n--- under-sh\n--- terminal\nstdout\n"
     "--- during\nwait-output ready\nsignal SIGTERM\n--- screen\nready\nrc=143\n"
     "--- stderr\nTerminated\n", 0, ""),
    ("the modes a program sets are waited for",
     "--- args\n-c\nstty -echo -icanon; echo set; sleep 1; stty echo icanon\n--- terminal\nstdin stdout\n"
     "--- during\nwait-modes echo off, line mode off\n--- screen\nset\n"
     "--- terminal-modes\necho on, line mode on\n", 0, ""),
    ("an optional line may be there",
     "--- args\n-c\nprintf 'a\\nb\\nc\\n'\n--- stdout\na\n{{?}}b\nc\n", 0, ""),
    ("or missing",
     "--- args\n-c\nprintf 'a\\nc\\n'\n--- stdout\na\n{{?}}b\nc\n", 0, ""),
    ("but a line other than it fails",
     "--- args\n-c\nprintf 'a\\nx\\nc\\n'\n--- stdout\na\n{{?}}b\nc\n", 1, "-b\n+x\n"),
    ("as does a required line missing",
     "--- args\n-c\nprintf 'b\\nc\\n'\n--- stdout\na\n{{?}}b\nc\n", 1, "-a\n"),
    ("with the optional line dropped, the lines after it still match",
     "--- args\n-c\nprintf 'n 1\\nn 2\\n'\n--- stdout\n{{?}}n {{n:x}}\nn {{n:x}}\nn 2\n", 0, ""),
    ("optional lines of one name go together",
     "--- args\n-c\nprintf 'a\\n'\n--- stdout\na\n{{?p}}b\n{{?p}}c\n", 0, ""),
    ("so that one of them alone fails",
     "--- args\n-c\nprintf 'a\\nc\\n'\n--- stdout\na\n{{?p}}b\n{{?p}}c\n", 1, "-b\n"),
    ("a text a file must not hold",
     "--- args\n-c\necho 'pw=x' > t\n--- never-in t\npw=x\n", 1, "never-in t: 'pw=x' is there"),
    ("and a file that holds none of them passes, but must be there",
     "--- args\n-c\necho ok > t\n--- never-in t\npw=x\n--- never-in u\npw=x\n", 1,
     "file u: expected, not made"),
    ("the command line of the running program",
     "--- args\n-c\necho go >&2; sleep 30\n--- during\nwait-output go\nsave-cmdline c.txt\n"
     "signal SIGKILL\n--- status\n137\n--- stderr\ngo\n"
     "--- expect-file c.txt\n-c\necho go >&2; sleep 30\n", 0, ""),
    ("an unknown section fails", GOOD + "--- stdot\n", 1, "unknown section 'stdot'"),
    ("a named mask agrees with itself across outputs",
     "--- args\n-c\necho 'read 7'; echo 'put 7' >&2\n--- stdout\nread {{n:m}}\n"
     "--- stderr\nput {{n:m}}\n", 0, ""),
    ("and fails where its values differ",
     "--- args\n-c\necho 'read 7'; echo 'put 8' >&2\n--- stdout\nread {{n:m}}\n"
     "--- stderr\nput {{n:m}}\n", 1, "-put {{n:m}}\n+put 8\n"),
    ("padding and thousands commas do not make a value differ",
     "--- args\n-c\necho 'a  1,234'; echo 'b 1234'\n--- stdout\na{{0..9999:x}}\n"
     "b {{n:x}}\n", 0, ""),
    ("a bounded number within its bounds passes",
     "--- args\n-c\necho 'n=3,000'\n--- stdout\nn={{1..3000}}\n", 0, ""),
    ("and fails outside them", "--- args\n-c\necho n=12\n--- stdout\nn={{3..11}}\n", 1,
     "-n={{3..11}}\n+n=12\n"),
    ("a step's exact status and standard error are kept",
     "--- setup\n!3 trove -c 'echo out; echo err >&2; exit 3' > o 2> e\n"
     "--- args\n-c\ncat o e\n--- stdout\nout\nerr\n", 0, ""),
    ("another status of a step stops the case",
     "--- setup\n!2 trove -c 'exit 3'\n" + GOOD, 1, "setup step ended with status 3"),
    ("the folder's steps and its listing",
     "--- setup\nmkdir d\nsymlink ../x d/l\nmkfifo f\ntrove -c 'echo a > x'\nlink x y\n"
     "copy x z\nrename z w\nremove y\n--- args\n-c\n:\n"
     "--- files\nd/\nd/l -> ../x\nf\nw\nx\n", 0, ""),
    ("a listing with a name more fails", "--- args\n-c\ntouch extra\n--- files\n", 1,
     "+extra\n"),
    ("a signal sent once the output shows a text ends the run",
     "--- args\n-c\necho ready >&2; sleep 30\n--- during\nwait-output ready\n"
     "signal SIGTERM\nwait-exit 20\n--- status\n143\n--- stderr\nready\n", 0, ""),
    ("an ignored signal stays ignored",
     "--- args\n-c\necho ready >&2; sleep 1; echo alive\n--- ignored-signals\nSIGINT\n"
     "--- during\nwait-output ready\nsignal SIGINT\n--- stdout\nalive\n--- stderr\nready\n",
     0, ""),
    ("a run that outlasts wait-exit fails",
     "--- args\n-c\nsleep 5\n--- during\nwait-exit 0.2\n", 1, "did not end within 0.2 s"),
    ("a file that appears is waited for, and the steps' outputs compared",
     "--- args\n-c\nsleep 0.3; echo x > made; sleep 0.3\n--- during\nwait-file made\n"
     "trove -c 'cat made'\n--- during-stdout\nx\n--- expect-file made\nx\n", 0, ""),
    ("a text in a file is waited for: the step after it sees the whole line",
     "--- args\n-c\necho part > made; sleep 0.3; echo '* End' >> made; sleep 0.3\n"
     "--- during\nwait-file made '* End'\ntrove -c 'cat made'\n"
     "--- during-stdout\npart\n* End\n", 0, ""),
    ("seconds outside their bounds fail", "--- args\n-c\nsleep 0.3\n--- seconds\n..0.1\n",
     1, "seconds: expected ..0.1, actual"),
    ("and within them pass", "--- args\n-c\nsleep 0.3\n--- seconds\n0.2..60\n", 0, ""),
    ("a terminal that is the controlling one, its screen and its modes",
     "--- args\n-c\ntty >/dev/null && echo yes; printf 'ab\\bc\\rX'; echo >/dev/tty\n"
     "--- terminal\nstdin stdout stderr\n--- screen\nyes\nXc\n"
     "--- terminal-modes\necho on, line mode on\n", 0, ""),
    ("typed on the terminal during the run, with its echo",
     "--- args\n-c\necho ask; read x; echo got $x\n--- terminal\nstdin stdout\n"
     "--- during\nwait-output ask\ntype abc\\n\n--- screen\nask\nabc\ngot abc\n", 0, ""),
    ("a terminal of few rows",
     "--- args\n-c\nstty size\n--- terminal\nstdin stdout rows=10\n--- screen\n10 200\n", 0, ""),
    ("the streams not on the terminal stay pipes",
     "--- args\n-c\necho out; echo err >&2\n--- terminal\nstderr\n--- stdout\nout\n"
     "--- screen\nerr\n", 0, ""),
    ("a during step unknown elsewhere is refused in setup",
     "--- setup\nsignal SIGINT\n" + GOOD, 1, "not a step here"),
    ("a setup step that fails stops the case", "--- setup\ntrove -c 'exit 4'\n" + GOOD, 1,
     "setup step failed with status 4"),
]


def run(work, path, *extra):
    return subprocess.run([sys.executable, RUNNER, "--trove", "/bin/sh", "--qmlite", "/bin/sh",
                           "--lib", work, *extra, path], capture_output=True, text=True)


# --update takes the new output and keeps the masks that still match.
def update_keeps_masks(work, path):
    with open(path, "w", encoding="utf-8") as f:
        f.write(GOOD.replace("one\n", "One\n").replace("--- stderr\nbad\n", ""))
    updated = run(work, path, "--update")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    again = run(work, path)
    if updated.returncode == 0 and again.returncode == 0 and text == GOOD:
        return True
    print("FAIL: --update\n%s%s--- case now:\n%s" % (updated.stdout, again.stdout, text))
    return False


# --update of an output that gained its last line end drops the "--- noeol".
def update_drops_a_stale_noeol(work, path):
    case = "--- args\n-c\necho x\n--- stdout\nx\n--- noeol\n"
    with open(path, "w", encoding="utf-8") as f:
        f.write(case)
    updated = run(work, path, "--update")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if updated.returncode == 0 and run(work, path).returncode == 0 and "noeol" not in text:
        return True
    print("FAIL: --update with a stale noeol\n%s--- case now:\n%s" % (updated.stdout, text))
    return False


def main():
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "t.case")
        open(os.path.join(work, "libmqm_r.so"), "w").close()  # "qmlite is built"
        for what, text, want_status, want_report in CASES:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            p = run(work, path)
            if p.returncode != want_status or want_report not in p.stdout:
                failed += 1
                print("FAIL: %s\n  status %d, report:\n%s" % (what, p.returncode, p.stdout))
        failed += not update_keeps_masks(work, path)
        failed += not update_drops_a_stale_noeol(work, path)
    print("%d passed, %d failed" % (len(CASES) + 2 - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
