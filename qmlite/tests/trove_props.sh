#!/bin/sh
# trove_props.sh QMLITE TROVE DLOPEN_PROPS BUILD_DIR: a message whose
# properties were set through a message handle, unloaded by trove (as an
# MQRFH2) and loaded onto another queue, gives a handle-based getter the
# same property, type and body.
set -e
ulimit -f 131072
Q=$1
T=$2
P=$3
B=$4
QMLITE_HOME=$(mktemp -d)
export QMLITE_HOME
export MQM_DLL_PATH="$B/lib"
trap 'rm -rf "$QMLITE_HOME"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
"$Q" crtmqm QMP >/dev/null
"$Q" strmqm QMP >/dev/null
printf 'DEFINE QLOCAL(P1)\nDEFINE QLOCAL(P2)\n' | "$Q" runmqsc QMP >/dev/null
"$P" "$B/lib/libmqm_r.so" QMP P1 put || fail "put with a handle"
F=$QMLITE_HOME/props.trv
timeout 120 "$T" -m QMP -iP1 -f"$F" >"$QMLITE_HOME/out" 2>&1 || fail "unload: $(cat "$QMLITE_HOME/out")"
grep -q 'MQHRF2' "$F" || fail "the unloaded message has no MQRFH2: $(cat "$F")"
timeout 120 "$T" -m QMP -oP2 -f"$F" >"$QMLITE_HOME/out" 2>&1 || fail "load: $(cat "$QMLITE_HOME/out")"
"$P" "$B/lib/libmqm_r.so" QMP P2 get || fail "the loaded message's property"
echo "properties survive trove's unload and load"
