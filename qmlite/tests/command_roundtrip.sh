#!/bin/sh
# command_roundtrip.sh QMLITE: the administrator's round trip through the
# qmlite command, and its error lines naming the reason.
set -e
Q=$1
QMLITE_HOME=$(mktemp -d)
export QMLITE_HOME
E=$QMLITE_HOME/err.txt
trap 'rm -rf "$QMLITE_HOME"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

"$Q" crtmqm QM1 >/dev/null
"$Q" strmqm QM1 >/dev/null
echo "DEFINE QLOCAL(Q1) MAXDEPTH(10)" | "$Q" runmqsc QM1 >/dev/null

# runmqsc's closing lines: syntax errors (at parsing or in an attribute)
# are counted as such, and do not make a valid command "not processed";
# either kind of error gives exit status 10.
status=0
printf 'FOO BAR\nDISPLAY QLOCAL(Q1) NOSUCH\nDISPLAY QLOCAL(Q1) MAXDEPTH\n' |
  "$Q" runmqsc QM1 >"$E" || status=$?
[ "$status" = 10 ] || fail "runmqsc with syntax errors exited $status"
cat >"$QMLITE_HOME/want.txt" <<'END'
Starting MQSC for queue manager QM1.

     1 : FOO BAR
AMQ8405E: Syntax error: FOO BAR is not supported.
     2 : DISPLAY QLOCAL(Q1) NOSUCH
AMQ8405E: Syntax error: unknown attribute NOSUCH.
     3 : DISPLAY QLOCAL(Q1) MAXDEPTH
AMQ8409I: Display Queue details.
   QUEUE(Q1)                               TYPE(QLOCAL)
   MAXDEPTH(10)
3 MQSC commands read.
2 commands have a syntax error.
All valid MQSC commands were processed.
END
diff "$QMLITE_HOME/want.txt" "$E" || fail "runmqsc closing lines"
status=0
printf 'ALTER QLOCAL(Q1) TRIGGER(YES)\nDEFINE QLOCAL(Q1)\n' | "$Q" runmqsc QM1 >"$E" || status=$?
[ "$status" = 10 ] || fail "runmqsc with a failed command exited $status"
tail -n 3 "$E" >"$QMLITE_HOME/got.txt"
printf '%s\n' "2 MQSC commands read." "1 command has a syntax error." \
  "One or more valid MQSC commands could not be processed." >"$QMLITE_HOME/want.txt"
diff "$QMLITE_HOME/want.txt" "$QMLITE_HOME/got.txt" || fail "runmqsc closing lines"
printf 'first line\nsecond line\n' | "$Q" amqsput Q1 QM1
depth=$(echo "DISPLAY QLOCAL(*) CURDEPTH" | "$Q" runmqsc QM1 | grep -A1 'QUEUE(Q1)' | grep -o 'CURDEPTH([0-9]*)')
[ "$depth" = "CURDEPTH(2)" ] || fail "depth after two puts: $depth"
got=$("$Q" amqsget Q1 QM1 -w 0 2>/dev/null)
[ "$got" = "$(printf 'first line\nsecond line')" ] || fail "amqsget returned: $got"

# Eleven messages on a queue of depth 10: the put of the eleventh fails.
if "$Q" amqsput Q1 QM1 -n 11 -s 10 2>"$E"; then fail "put beyond MAXDEPTH succeeded"; fi
grep -q 'RC(2053) MQRC_Q_FULL' "$E" || fail "error line: $(cat "$E")"

if "$Q" amqsget NOSUCH QM1 -w 0 2>"$E"; then fail "get from unknown queue succeeded"; fi
grep -q 'RC(2085) MQRC_UNKNOWN_OBJECT_NAME' "$E" || fail "error line: $(cat "$E")"

# The command server's switch, and the log dump called by its own name.
"$Q" strmqcsv QM1 | grep -q '^AMQ8027I' || fail "strmqcsv"
"$Q" endmqcsv QM1 >/dev/null || fail "endmqcsv"
echo "DEFINE QLOCAL(LOGGED)" | "$Q" runmqsc QM1 >/dev/null
echo "kept" | "$Q" amqsput LOGGED QM1 -P 1
ln -s "$(cd "$(dirname "$Q")" && pwd)/$(basename "$Q")" "$QMLITE_HOME/dmpmqlog"
"$QMLITE_HOME/dmpmqlog" -m QM1 -b >"$E"
grep -q '^LogRecdType     : AQM Put Message (259)$' "$E" || fail "dmpmqlog: $(head "$E")"
grep -q '^QueueName       : LOGGED$' "$E" || fail "dmpmqlog: $(head "$E")"
if "$Q" dmpmqlog -m QM1 -s 1:2 2>"$E"; then fail "dmpmqlog took a bad LSN"; fi

"$Q" endmqm -i QM1 >/dev/null
if "$Q" strmqcsv QM1 2>"$E"; then fail "strmqcsv on an ended queue manager"; fi
"$Q" dspmq | grep -q 'QMNAME(QM1) *STATUS(Ended normally)' || fail "dspmq: $("$Q" dspmq)"
if "$Q" amqsget Q1 QM1 -w 0 2>"$E"; then fail "get from an ended queue manager succeeded"; fi
grep -q 'RC(2059)' "$E" || fail "error line: $(cat "$E")"

"$Q" dltmqm QM1 >/dev/null
[ -z "$("$Q" dspmq)" ] || fail "queue manager still listed"
echo "command round trip passed"
