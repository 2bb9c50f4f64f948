#!/usr/bin/env bash
# run.sh QMLITE LIBDIR: IBM's Node.js binding of the MQI (npm package ibmmq,
# installed without its redistributable client) and the programs of
# cases.tsv run, in order, against a fresh queue manager QM1 set up by
# setup.mqsc, with LIBDIR first on the library path.  Each program's output
# and exit status, with dates and ids masked, must equal its file in
# expected/.  A row names a sample of the package (samples/...), a program
# here, or `mqsc` with one command for runmqsc.
#
# The package is installed once into a cache outside the build tree
# ($TROVE_COMPAT_CACHE, else /var/cache/trove-compat, else ~/.cache).
# Without node and npm, or when npm cannot install the package, the suite
# says why and exits 77, which ctest reports as skipped.
set -u
here=$(cd "$(dirname "$0")" && pwd)
qmlite=$(realpath "$1")
libdir=$(realpath "$2") # the programs run in their own directories
version=$(cat "$here/ibmmq.version")

skip() {
  echo "compat: SKIPPED: $*"
  exit 77
}

command -v node >/dev/null && command -v npm >/dev/null ||
  skip "node and npm are not installed (scripts/setup installs them)"

cache=${TROVE_COMPAT_CACHE:-/var/cache/trove-compat}
if ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/trove-compat
  mkdir -p "$cache" || skip "no writable cache directory for the npm package"
fi
pkg=$cache/ibmmq-$version
exec 9>"$cache/lock"
flock 9 # one install at a time
if [ ! -f "$pkg/node_modules/ibmmq/package.json" ]; then
  tmp=$(mktemp -d "$cache/install.XXXXXX")
  echo '{"private": true}' >"$tmp/package.json"
  echo "compat: installing ibmmq@$version from npm into $pkg"
  if ! (cd "$tmp" && MQIJS_NOREDIST=1 timeout 300 npm install --no-audit --no-fund \
    --loglevel=error "ibmmq@$version") </dev/null >"$tmp/npm.log" 2>&1; then
    tail -n 20 "$tmp/npm.log"
    rm -rf "$tmp"
    skip "npm could not install ibmmq@$version (is the npm registry reachable?)"
  fi
  rm -rf "$pkg"
  mv "$tmp" "$pkg"
fi
flock -u 9
binding=$pkg/node_modules/ibmmq
# npm installs a package for an older node with a warning only.
need=$(node -e '
  const want = /(\d+)\.(\d+)/.exec(require(process.argv[1]).engines.node || "0.0");
  const [major, minor] = process.versions.node.split(".").map(Number);
  const ok = major > +want[1] || (major == +want[1] && minor >= +want[2]);
  if (!ok) console.log(want[0]);' "$binding/package.json") || exit 1
[ -z "$need" ] || skip "node $(node --version) is older than the $need that ibmmq@$version needs"

home=$(mktemp -d)
out=$(mktemp -d)
trap 'rm -rf "$home" "$out"' EXIT
export QMLITE_HOME=$home LD_LIBRARY_PATH=$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export NODE_PATH=$pkg/node_modules TZ=UTC LC_ALL=C
# The binding's own search finds nothing before LD_LIBRARY_PATH: no
# redistributable client was installed.
unset MQIJS_PREFER_INSTALLED_LIBRARY
"$qmlite" crtmqm QM1 >/dev/null && "$qmlite" strmqm QM1 >/dev/null || exit 1
"$qmlite" runmqsc QM1 <"$here/setup.mqsc" >"$out/setup.log" || {
  cat "$out/setup.log"
  exit 1
}

# Dates and message ids differ from run to run.
mask() {
  sed -E -e 's/[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9]{4} [0-9:]{8} GMT[+-][0-9]{4} \([^)]*\)/<DATE>/g' \
    -e 's/\b[0-9a-f]{48}\b/<ID>/g'
}

passed=0
failed=0
while IFS=$'\t' read -r name script args; do
  [ -z "$name" ] || [ "${name#\#}" != "$name" ] && continue
  case $script in
  mqsc) # what a program left, as runmqsc shows it: the arguments are one command
    echo "$args" | timeout 60 "$qmlite" runmqsc QM1 >"$out/$name.raw" 2>&1
    status=$?
    ;;
  *)
    case $script in
    samples/*) path=$binding/$script ;;
    *) path=$here/$script ;;
    esac
    # shellcheck disable=SC2086 # the arguments are words of the table
    (cd "$(dirname "$path")" && timeout 60 node "$path" $args) </dev/null >"$out/$name.raw" 2>&1
    status=$?
    ;;
  esac
  mask <"$out/$name.raw" >"$out/$name.out"
  echo "exit $status" >>"$out/$name.out"
  if diff -u "$here/expected/$name.txt" "$out/$name.out" >"$out/$name.diff"; then
    echo "compat: $name: ok"
    passed=$((passed + 1))
  else
    echo "compat: $name: FAILED"
    cat "$out/$name.diff"
    failed=$((failed + 1))
  fi
done <"$here/cases.tsv"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
