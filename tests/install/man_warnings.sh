#!/usr/bin/env bash
# man_warnings.sh DOCS_DIR: every manual page in DOCS_DIR formats without a
# warning from man, groff or tbl. Skipped (77) where man is not installed.
set -euo pipefail
docs=$1
command -v man >/dev/null || { echo "man is not installed (scripts/setup installs man-db)"; exit 77; }
export MANWIDTH=80 LC_ALL=C.UTF-8
status=0
for page in "$docs"/*.[1-9]; do
  warnings=$(man --warnings -l "$page" 2>&1 >/dev/null || true)
  if [ -n "$warnings" ]; then
    echo "$page:"
    echo "$warnings"
    status=1
  else
    echo "$page: no warnings"
  fi
done
exit $status
