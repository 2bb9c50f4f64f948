#!/usr/bin/env python3
"""Fails when a committed MQI header differs from what gen_mqi.py makes now.

    python3 mqi/gen/check_generated.py FACTS_DIR

Runs the generator into a temporary folder and compares every file it writes
with the one of the same name in mqi/, printing a diff of each difference.
Exits 77 (a skip) when FACTS_DIR does not hold the fact tables.
"""
import difflib
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MQI = os.path.dirname(HERE)


def main():
    facts = sys.argv[1]
    if not os.path.isfile(os.path.join(facts, "reason-codes.tsv")):
        print("no fact tables in %s: nothing to compare" % facts)
        return 77
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([sys.executable, os.path.join(HERE, "gen_mqi.py"), facts, out], check=True)
        stale = 0
        for name in sorted(os.listdir(out)):
            with open(os.path.join(out, name), encoding="utf-8") as f:
                fresh = f.read().splitlines(keepends=True)
            committed_path = os.path.join(MQI, name)
            committed = []
            if os.path.exists(committed_path):
                with open(committed_path, encoding="utf-8") as f:
                    committed = f.read().splitlines(keepends=True)
            if fresh != committed:
                stale += 1
                sys.stdout.writelines(difflib.unified_diff(committed, fresh, "mqi/" + name, "generated"))
        if stale:
            print("%d generated file(s) out of date: run python3 mqi/gen/gen_mqi.py %s" % (stale, facts))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
