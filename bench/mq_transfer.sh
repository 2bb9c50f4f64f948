#!/usr/bin/env bash
# Queue unload (queue -> file) and load (file -> queue) rates of trove
# against a plain loop of MQI calls on qmlite, measured in one run on the
# same messages. The loop is the limit trove can reach.
#
#   bench/mq_transfer.sh [BUILD_DIR] [COUNT] [SIZE]
#
# BUILD_DIR needs trove, qmlite and qmlite_mqi_loop (-DTROVE_BENCH=ON).
# trove's time is the whole process (start, connect, transfer, report);
# the loop reports the time of its MQI loop alone. Both put in batches of
# 200 under syncpoint, persistent messages.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
count=${2:-100000}
size=${3:-1024}
qmlite=$build/bin/qmlite
loop=$build/bin/qmlite_mqi_loop
trove=$build/trove/trove
for tool in "$qmlite" "$loop" "$trove"; do
  [[ -x $tool ]] || { echo "missing $tool" >&2; exit 1; }
done

QMLITE_HOME=$(mktemp -d)
export QMLITE_HOME MQM_DLL_PATH=$build/lib
trap 'rm -rf "$QMLITE_HOME"' EXIT
cd "$QMLITE_HOME"
"$qmlite" crtmqm BENCH >/dev/null
"$qmlite" strmqm BENCH >/dev/null
depth=$((count * 2))
printf 'DEFINE QLOCAL(SRC) MAXDEPTH(%d)\nDEFINE QLOCAL(DST) MAXDEPTH(%d)\nDEFINE QLOCAL(LOOP) MAXDEPTH(%d)\n' \
  "$depth" "$depth" "$depth" | "$qmlite" runmqsc BENCH >/dev/null

now_ns() { date +%s%N; }
# Seconds of the loop's own measurement from its result line.
loop_seconds() { sed -n 's/.* seconds=\([0-9.]*\) .*/\1/p'; }
rate() { awk -v n="$count" -v s="$1" 'BEGIN { printf "%.0f", n / s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
run_trove() { # prints the seconds of one trove run
  local start end
  start=$(now_ns)
  "$trove" "$@" >/dev/null 2>"$QMLITE_HOME/trove.err" || { cat "$QMLITE_HOME/trove.err" >&2; exit 1; }
  end=$(now_ns)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }'
}

"$loop" -q SRC -m BENCH -n "$count" -s "$size" -t 200 -o put >/dev/null
loop_put=$("$loop" -q LOOP -m BENCH -n "$count" -s "$size" -t 200 -o put | loop_seconds)
loop_browse=$("$loop" -q SRC -m BENCH -n "$count" -o browse | loop_seconds)
unload=$(run_trove -m BENCH -iSRC -F "$QMLITE_HOME/src.trv")
load=$(run_trove -m BENCH -oDST -f "$QMLITE_HOME/src.trv")

echo "messages: $count x $size bytes"
printf '%-8s trove %8s s %8s msg/s   loop %-6s %8s s %8s msg/s   trove/loop %s\n' \
  unload "$unload" "$(rate "$unload")" browse "$loop_browse" "$(rate "$loop_browse")" \
  "$(ratio "$(rate "$unload")" "$(rate "$loop_browse")")" \
  load "$load" "$(rate "$load")" put "$loop_put" "$(rate "$loop_put")" \
  "$(ratio "$(rate "$load")" "$(rate "$loop_put")")"
