#!/usr/bin/env bash
# completion_test.sh TROVE_COMPLETION QMLITE_COMPLETION BIN_DIR: loads the
# generated completion scripts into this bash and completes command lines
# as bash would (COMP_WORDS, COMP_CWORD), comparing every answer whole.
set -uo pipefail
set -f # completion words are no patterns
trove_completion=$1
qmlite_completion=$2
export PATH=$(cd "$3" && pwd):$PATH
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export QMLITE_HOME=$tmp/home
mkdir "$QMLITE_HOME"
for qm in QM1 QMB; do
  qmlite crtmqm $qm >/dev/null && qmlite strmqm $qm >/dev/null || { echo "FAIL: $qm"; exit 1; }
done
printf 'DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(ORDERS)\nDEFINE QALIAS(ORDERS.A) TARGET(ORDERS)\n' |
  qmlite runmqsc QM1 >/dev/null || { echo "FAIL: queues of QM1"; exit 1; }
printf 'DEFINE QLOCAL(Q2)\n' | qmlite runmqsc QMB >/dev/null || { echo "FAIL: queues of QMB"; exit 1; }

. "$trove_completion" || { echo "FAIL: $trove_completion does not load"; exit 1; }
. "$qmlite_completion" || { echo "FAIL: $qmlite_completion does not load"; exit 1; }
[[ $(complete -p trove) == "complete -F _trove trove" ]] || { echo "FAIL: trove not registered"; exit 1; }
[[ $(complete -p qmlite) == "complete -F _qmlite qmlite" ]] || { echo "FAIL: qmlite not registered"; exit 1; }

mkdir "$tmp/work" && cd "$tmp/work" && touch in.trv input.txt orders.trv && mkdir dir

failures=0
# check EXPECTED WORD...: completes the last word of the command line WORD...
check() {
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "_$1" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  # Bash sorts what it shows; the words are compared as sets.
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' ')
  expected=$(printf '%s\n' $expected | LC_ALL=C sort | paste -sd' ')
  if [[ $got != "$expected" ]]; then
    echo "FAIL: '$*' completes to '$got'; expected '$expected'"
    failures=$((failures + 1))
  fi
}

# Sub-letters, in the order of the usage text.
check "-da -dA -dc -dC -dH -di -dk -dK -dM -dN -dp -dr -ds -dt -dT -dw" trove -d
check "a A c C H i k K M N p r s t T w" trove -d ""
check "-dAa -dAA -dAc -dAC -dAH -dAi -dAk -dAK -dAM -dAN -dAp -dAr -dAs -dAt -dAT -dAw" trove -dA
check "-qda -qdA -qdc -qdC -qdH -qdi -qdk -qdK -qdM -qdN -qdp -qdr -qds -qdt -qdT -qdw" trove -qd
check "-CA -CI -Ca -Ci -Cd -Cn -Ct" trove -C
check "" trove -CA
check "-Oa -OB -Oe -OF -OI -Or" trove -m QM1 -O
check "-va -vd -vr -vs -vt" trove -v
check "-Gi: -Gr: -Gt:" trove -G
check "-Ac: -Ae: -Af: -Ap: -Ar: -At:" trove -A
check "-gx -gm -gc -gg" trove -g
check "-gxm -gxc -gxg" trove -gx
check "" trove -gm
check "-La -Ls -Lm" trove -L
check "-n1 -nB -nd: -ne: -nF -ni -nn -ns: -np: -nq: -nW -n!" trove -n
check "" trove -nd:
# Options, long options; a value that is no sub-letter is left alone.
check "-a -A -b -c -C -d -D -e -E -f -F -g -G -h -H -i -I -l -j -k -K -L -m -n -o -O -p -P -q -r -R -s -S -\$ -t -T -u -U -v -w -x -X -z --help --version" trove -
check "--help --version" trove --
check "--version" trove --v
check "" trove -iQ
check "" trove -i ""
# Queue managers from qmlite's home, in either argument form.
check "QM1 QMB" trove -m ""
check "QMB" trove -iQ1 -m QMB -m QMB -oQ2 -m QMB
check "-mQM1 -mQMB" trove -mQM
check "-qmQM1 -qmQMB" trove -qmQ
# Queue names of the queue manager named last before the word.
check "ORDERS ORDERS.A Q1" trove -m QM1 -i ""
check "-IORDERS -IORDERS.A" trove -mQM1 -IOR
check "Q2" trove -qmQMB -o ""
check "Q2" trove -m QM1 -iQ1 -m QMB -o ""
check "SYSTEM.DEAD.LETTER.QUEUE" trove -m QM1 -i SYSTEM.DEAD
check "" trove -i "" # no -m, and no default queue manager
# File names: after -f and -F, and for a word that is no option.
check "in.trv input.txt" trove -m QM1 -oQ1 -f in
check "-Forders.trv" trove -iQ1 -For
check "dir" trove -f d
check "in.trv input.txt" trove in
# qmlite: its commands, their options, and queue manager names where the
# command's row reads one: an operand at that place or an option's value.
check "crtmqm strmqm endmqm dltmqm dspmq runmqsc amqsput amqsget amqsbcg strmqcsv endmqcsv dmpmqlog compact" qmlite ""
check "strmqm strmqcsv" qmlite str
check "QM1 QMB" qmlite strmqm ""
check "QMB" qmlite runmqsc QMB
check "QM1 QMB" qmlite compact ""
check "" qmlite dspmq ""
check "QM1 QMB" qmlite dspmq -m ""
check "QM1" qmlite dmpmqlog -m QM1
check "-c -w -i -p" qmlite endmqm -
check "-n -w -r -t -u -k" qmlite amqsget Q1 QM1 -
check "" qmlite amqsput ""
check "QM1 QMB" qmlite amqsput Q1 ""
check "QM1 QMB" qmlite amqsput -n 5 Q1 -s 10 ""
check "" qmlite amqsput Q1 -n ""
check "" qmlite amqsget Q1 QM1 ""
check "-m -b -s -e -f" qmlite dmpmqlog -b -
check "" qmlite nosuch ""

# Without qmlite in use there is no queue manager to offer.
(
  failures=0
  unset QMLITE_HOME
  HOME=$tmp/nohome
  check "" trove -m ""
  exit "$failures"
) || failures=$((failures + 1))

if ((failures > 0)); then
  echo "$failures completion case(s) failed"
  exit 1
fi
echo "completion: all cases passed"
