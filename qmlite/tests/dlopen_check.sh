#!/bin/sh
# dlopen_check.sh QMLITE DLOPEN_CHECK LIBRARY: a fresh home, a queue, the check.
set -e
QMLITE_HOME=$(mktemp -d)
export QMLITE_HOME
trap 'rm -rf "$QMLITE_HOME"' EXIT
"$1" crtmqm QMDL >/dev/null
"$1" strmqm QMDL >/dev/null
echo "DEFINE QLOCAL(DL.Q)" | "$1" runmqsc QMDL >/dev/null
"$2" "$3" QMDL DL.Q
