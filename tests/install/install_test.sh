#!/usr/bin/env bash
# install_test.sh CMAKE BUILD_DIR: installs the build into a temporary prefix
# and runs the installed trove against the installed qmlite: a queue unloaded
# to a file, loaded into a second queue, and unloaded again gives the same
# messages, descriptors included.
set -euo pipefail
cmake=$1
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" || {
  cat "$tmp/install.log"; fail "cmake --install"; }

for f in bin/trove bin/qmlite lib/qmlite/libqmlite.so share/man/man1/trove.1 share/man/man1/qmlite.1 \
         share/doc/trove/file-format.md share/bash-completion/completions/trove \
         share/bash-completion/completions/qmlite; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
for link in libmqm_r.so libmqic_r.so; do
  [ -L "$prefix/lib/qmlite/$link" ] || fail "lib/qmlite/$link is not a link"
  [ "$(readlink "$prefix/lib/qmlite/$link")" = libqmlite.so ] || fail "$link does not point at libqmlite.so"
done

# Only the installed files from here on.
unset MQIC_DLL_PATH MQ_INSTALLATION_PATH LD_LIBRARY_PATH OSTRA_TROVE_PARMS TROVE_TRACE
export QMLITE_HOME=$tmp/home MQM_DLL_PATH=$prefix/lib/qmlite
mkdir "$QMLITE_HOME"
qmlite=$prefix/bin/qmlite
trove=$prefix/bin/trove
cd "$tmp"

"$qmlite" crtmqm QMI >/dev/null
"$qmlite" strmqm QMI >/dev/null
printf 'DEFINE QLOCAL(SRC)\nDEFINE QLOCAL(DST)\n' | "$qmlite" runmqsc QMI >/dev/null
printf 'first message\nsecond "quoted" ~message~\n' | "$qmlite" amqsput SRC QMI >/dev/null
"$qmlite" amqsput SRC QMI -n 3 -s 700 -p 4 -P 1 >/dev/null

MQACCESS_DEBUG=1 "$trove" -m QMI -iSRC -Fsrc.trv </dev/null >out.txt 2>err.txt ||
  { cat out.txt err.txt; fail "unload of SRC"; }
grep -q "Loading '$prefix/lib/qmlite/libmqm_r.so'" out.txt ||
  { cat out.txt; fail "trove did not load the installed library"; }
"$trove" -m QMI -oDST -fsrc.trv </dev/null 2>err.txt || { cat err.txt; fail "load of DST"; }
grep -q "Written - Files:   0  Messages:      5" err.txt || { cat err.txt; fail "5 messages not written"; }
"$trove" -m QMI -iDST -Fdst.trv </dev/null 2>err.txt || { cat err.txt; fail "unload of DST"; }

# The same messages and descriptors; the headers differ (queue name, time),
# and so do the end lines, whose checksums cover the headers.
body() { sed '1,/^$/d;/^\* End   = /d' "$1"; }
[ "$(grep -c '^A MSI' src.trv)" -eq 5 ] || fail "src.trv does not hold 5 messages"
diff <(body src.trv) <(body dst.trv) || fail "the messages changed on the round trip"
echo "install round trip: 5 messages through $prefix"
