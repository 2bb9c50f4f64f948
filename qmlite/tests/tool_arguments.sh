#!/bin/sh
# tool_arguments.sh QMLITE: the qmlite command's grammar as a user meets it:
# the list of commands, each usage line, the rows printed for the shell
# completion, and what a refused command line leaves untouched. Every
# output is compared whole.
set -e
Q=$1
QMLITE_HOME=$(mktemp -d)
export QMLITE_HOME
T=$QMLITE_HOME
trap 'rm -rf "$T"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

# expect STATUS WANT_FILE ARGS...: runs qmlite with ARGS and compares its
# exit status and its standard output followed by its standard error with
# WANT_FILE.
expect() {
  want_status=$1 want=$2
  shift 2
  status=0
  "$Q" "$@" </dev/null >"$T/out.txt" 2>"$T/err.txt" || status=$?
  cat "$T/out.txt" "$T/err.txt" >"$T/got.txt"
  [ "$status" = "$want_status" ] || fail "qmlite $* exited $status, not $want_status"
  diff -u "$want" "$T/got.txt" || fail "qmlite $* printed otherwise"
}

cat >"$T/list.txt" <<'END'
usage: qmlite COMMAND [ARGS]
  crtmqm [-q] QMNAME          create a queue manager (-q: the default)
  strmqm [QMNAME]             start it
  endmqm [-c|-w|-i|-p] [QMNAME] end it (controlled, wait, immediate)
  dltmqm QMNAME               delete an ended queue manager
  dspmq [-m QMNAME]           show queue managers and their status
  runmqsc [QMNAME]            run MQSC commands from standard input
  amqsput Q [QMNAME] [options] put lines, or generated messages
  amqsget Q [QMNAME] [options] get messages (destructive)
  amqsbcg Q [QMNAME]          browse messages
  strmqcsv [QMNAME]           start the command server
  endmqcsv [QMNAME]           stop the command server
  dmpmqlog [-m QMNAME] [-b|-s LSN] [-e LSN] [-f DIRECTORY] dump the log
  compact [QMNAME]            give free space back to the file system
END
expect 36 "$T/list.txt"
expect 36 "$T/list.txt" nosuch QM1
expect 36 "$T/list.txt" --commands extra

# Each command's usage line, for a wrong option, a missing value and a
# wrong number of operands.
usage() { echo "usage: qmlite $1" >"$T/usage.txt"; }
usage "crtmqm [-q] QMNAME"
for args in "crtmqm" "crtmqm -x QM1" "crtmqm A B" "crtmqm -qq A" "crtmqm -q"; do
  expect 36 "$T/usage.txt" $args
done
usage "endmqm [-c|-w|-i|-p] [QMNAME]"
for args in "endmqm -x" "endmqm A B" "endmqm -m A"; do expect 36 "$T/usage.txt" $args; done
usage "dltmqm QMNAME"
for args in "dltmqm" "dltmqm A B" "dltmqm -q A"; do expect 36 "$T/usage.txt" $args; done
usage "dspmq [-m QMNAME]"
for args in "dspmq -x" "dspmq -m" "dspmq QM1"; do expect 36 "$T/usage.txt" $args; done
for c in strmqm runmqsc compact; do
  usage "$c [QMNAME]"
  expect 36 "$T/usage.txt" $c A B
done
for c in strmqcsv endmqcsv; do
  usage "$c [QMNAME]"
  expect 36 "$T/usage.txt" $c A B
  expect 36 "$T/usage.txt" $c -m A
done
usage "amqsput Q [QMNAME] [-n count] [-s size] [-p priority] [-P 0|1] [-f format] [-m msgid] [-c correlid] [-C default|none|setid|setall] [-i userid] [-a applname] [-e expiry] [-t batch] [-u user -k password]"
for args in "amqsput" "amqsput Q1 QM1 X" "amqsput Q1 -n" "amqsput Q1 -C bad" "amqsput Q1 -w 5" "amqsput Q1 -n5"; do
  expect 36 "$T/usage.txt" $args
done
usage "amqsget Q [QMNAME] [-n max] [-w seconds] [-r rate] [-t batch] [-u user -k password]"
for args in "amqsget" "amqsget Q1 QM1 -s 10" "amqsget Q1 -w"; do expect 36 "$T/usage.txt" $args; done
usage "amqsbcg Q [QMNAME]"
for args in "amqsbcg" "amqsbcg Q1 -n 1"; do expect 36 "$T/usage.txt" $args; done
usage "dmpmqlog [-m QMNAME] [-b|-s LSN] [-e LSN] [-f DIRECTORY]"
for args in "dmpmqlog X" "dmpmqlog -b -s 1:2" "dmpmqlog -s" "dmpmqlog -s zz" "dmpmqlog -e 1:x" "dmpmqlog -q"; do
  expect 36 "$T/usage.txt" $args
done

# The rows the shell completion reads.
cat >"$T/rows.txt" <<'END'
crtmqm QMNAME -q
strmqm QMNAME
endmqm QMNAME -c -w -i -p
dltmqm QMNAME
dspmq -m=QMNAME
runmqsc QMNAME
amqsput Q QMNAME -n=count -s=size -p=priority -P=0|1 -f=format -m=msgid -c=correlid -C=default|none|setid|setall -i=userid -a=applname -e=expiry -t=batch -u=user -k=password
amqsget Q QMNAME -n=max -w=seconds -r=rate -t=batch -u=user -k=password
amqsbcg Q QMNAME
strmqcsv QMNAME
endmqcsv QMNAME
dmpmqlog -m=QMNAME -b -s=LSN -e=LSN -f=DIRECTORY
compact QMNAME
END
expect 0 "$T/rows.txt" --commands

# Options go before, between or after the operands; a value may be empty
# or look like an option.
"$Q" crtmqm QM1 -q >/dev/null
"$Q" strmqm >/dev/null
echo "DEFINE QLOCAL(Q1)" | "$Q" runmqsc QM1 >/dev/null
"$Q" amqsput -n 2 Q1 -s 3 QM1 -f '' || fail "amqsput with options between operands"
printf '%s\n' -n | "$Q" amqsput Q1 -m -x || fail "amqsput with a value that looks like an option"
# A refused command line does nothing: the three messages stay.
expect 36 "$T/list.txt" -x
usage "amqsget Q [QMNAME] [-n max] [-w seconds] [-r rate] [-t batch] [-u user -k password]"
expect 36 "$T/usage.txt" amqsget Q1 QM1 -w 0 -s 10
expect 36 "$T/usage.txt" amqsget Q1 QM1 -w 0 -n
printf '0xx\n1xx\n-n\nno more messages\n' >"$T/got3.txt"
expect 0 "$T/got3.txt" amqsget -w 0 Q1
# The last of endmqm's modes counts: -c after -i ends it controlled,
# which a later strmqm finds ended.
"$Q" endmqm -i -c QM1 >/dev/null || fail "endmqm -i -c"
"$Q" dspmq -m QM1 | grep -q 'STATUS(Ended' || fail "endmqm -i -c did not end QM1"
echo "tool arguments: all cases passed"
