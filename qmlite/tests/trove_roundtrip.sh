#!/bin/sh
# trove_roundtrip.sh QMLITE TROVE BUILD_DIR: what qmlite shows of a queue
# in IBM MQ's forms gives trove the queue's messages back.
#   - `qmlite amqsbcg` lists the queue; trove's listing reader makes a
#     message file of the listing; it holds the messages trove unloads.
#   - `qmlite dmpmqlog` dumps the recovery log; trove's log mode rebuilds
#     the persistent messages put, from a dump file and through the pipe
#     (MQ_INSTALLATION_PATH names the build directory, whose bin/dmpmqlog
#     is qmlite).
set -e
# A program that runs away must not fill the disk: files up to 64 MB.
ulimit -f 131072
Q=$1
T=$2
B=$3
QMLITE_HOME=$(mktemp -d)
export QMLITE_HOME
export MQM_DLL_PATH="$B/lib"
W=$QMLITE_HOME/work
mkdir "$W"
trap 'rm -rf "$QMLITE_HOME"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

# A message file without its comment lines, and without the version-2
# descriptor lines that hold their defaults: a listing does not tell a
# version-1 descriptor from a version-2 one at its defaults.
messages() {
  grep -v -e '^\*' -e '^A VER 2$' -e '^A GRP 0*$' -e '^A MSQ 1$' -e '^A OFF 0$' \
    -e '^A MSF 0$' -e '^A ORL -1$' "$1"
}

"$Q" crtmqm QM1 >/dev/null
"$Q" strmqm QM1 >/dev/null
printf 'DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2)\nDEFINE QLOCAL(Q3)\nALTER QMGR LOGRECSZ(600)\n' |
  "$Q" runmqsc QM1 >/dev/null
printf 'first line\nsecond line\n' | "$Q" amqsput Q1 QM1 -P 1 -p 5
"$Q" amqsput Q1 QM1 -n 3 -s 5000 -P 1 -c corr -f MQSTR
"$Q" amqsput Q1 QM1 -n 1 -s 300 -P 0 -p 9
"$Q" amqsput Q1 QM1 -n 1 -s 0 -P 1

# Another queue's messages are in the log too; they must not come back.
"$Q" amqsput Q2 QM1 -n 2 -s 2000 -P 1

timeout 120 "$T" -m QM1 -iQ1 -f"$W/unloaded.trv" >"$W/out" 2>&1 || fail "unload: $(cat "$W/out")"

"$Q" amqsbcg Q1 QM1 >"$W/listing.txt"
timeout 120 "$T" -f"$W/listing.txt" -f"$W/listed.trv" >"$W/out" 2>&1 || fail "listing: $(cat "$W/out")"
messages "$W/listed.trv" >"$W/a"
messages "$W/unloaded.trv" >"$W/b"
cmp -s "$W/a" "$W/b" || fail "the listing's messages differ: $(diff "$W/a" "$W/b" | head -20)"

# The messages are consumed; the log still holds them. It holds the
# persistent ones only, as IBM MQ logs them.
"$Q" amqsget Q1 QM1 -w 0 >/dev/null
[ "$(printf 'DISPLAY QLOCAL(Q1) CURDEPTH\n' | "$Q" runmqsc QM1 | grep -c 'CURDEPTH(0)')" = 1 ] ||
  fail "Q1 was not emptied"
MQ_INSTALLATION_PATH="$B" timeout 120 "$T" -m QM1 -iQ1 -j'*' -f"$W/logged.trv" >"$W/out" 2>&1 || fail "log mode: $(cat "$W/out")"
"$Q" dmpmqlog -m QM1 -b >"$W/dump.txt"
timeout 120 "$T" -m QM1 -iQ1 -j"$W/dump.txt" -f"$W/dumped.trv" >"$W/out" 2>&1 || fail "dump file: $(cat "$W/out")"
# The unloaded messages without the non-persistent one: the same messages
# in the same order, as the priorities above make put order queue order.
persistent() { messages "$1" | awk 'BEGIN { RS = ""; ORS = "\n\n" } !/\nA PER 0\n/'; }
persistent "$W/unloaded.trv" >"$W/b"
for f in logged dumped; do
  persistent "$W/$f.trv" >"$W/a"
  cmp -s "$W/a" "$W/b" || fail "$f messages differ: $(diff "$W/a" "$W/b" | head -20)"
  [ "$(grep -c '^A VER' "$W/$f.trv")" = 6 ] || fail "$f: not the six persistent messages"
done
# The rebuilt messages go back onto a queue with all their context.
timeout 120 "$T" -m QM1 -oQ3 -f"$W/dumped.trv" >"$W/out" 2>&1 || fail "reload: $(cat "$W/out")"
timeout 120 "$T" -m QM1 -iQ3 -f"$W/restored.trv" >"$W/out" 2>&1 || fail "unload Q3: $(cat "$W/out")"
persistent "$W/restored.trv" >"$W/a"
cmp -s "$W/a" "$W/b" || fail "restored messages differ: $(diff "$W/a" "$W/b" | head -20)"
echo "trove round trip passed"
