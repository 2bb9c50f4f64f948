# The compressed message files' case of bench/run, which sources this file
# and calls compress_case with its helpers (new_qmgr, mqsc, timed, seconds,
# peak_kb, row, rows, log) and settings ($trove, $loop, $work, $files_mb)
# in place.
#
# files_mb MiB of 64 KiB messages, once of text (order records, as XML of
# a business application) and once of random bytes, are unloaded to a
# plain file and to a .trv.zst file: the zstd file's size against the plain
# one's, the compressed unload's rate against the plain unload's, its peak
# memory against that of an unload of a tenth of the queue (flat: it does
# not grow with the data), a .trv.gz file for comparison, reading each
# file back to -f null, and an append of one message onto each.

# Text records: a few thousand distinct names and numbers, as orders are.
compress_text_payload() { # BYTES
  awk -v total="$1" 'BEGIN {
    srand(11);
    split("ACME GLOBEX INITECH UMBRELLA HOOLI STARK WAYNE TYRELL", firm, " ");
    split("EUR USD GBP CHF JPY", cur, " ");
    for (n = 0; n < total; ) {
      line = sprintf("<order id=\"%08d\"><customer>%s-%04d</customer><item sku=\"SKU%06d\" qty=\"%d\"/><price currency=\"%s\">%d.%02d</price><status>%s</status></order>\n",
        n / 180, firm[1 + int(rand() * 8)], int(rand() * 5000), int(rand() * 200000),
        1 + int(rand() * 20), cur[1 + int(rand() * 5)], int(rand() * 10000), int(rand() * 100),
        rand() < 0.9 ? "CONFIRMED" : "PENDING");
      if (n + length(line) > total) line = substr(line, 1, total - n);
      printf "%s", line;
      n += length(line);
    }
  }'
}

compress_case() {
  local size=65536 total=$((files_mb * 1024 * 1024)) dir=$work/compress home=$work/qm-compress
  local n=$((total / size)) mb label payload
  mb=$(awk -v t="$((n * size))" 'BEGIN { print t / 1e6 }')
  label="$files_mb MiB in $size B msgs"
  mkdir -p "$dir"
  new_qmgr "$home" BENCH
  printf 'DEFINE QLOCAL(SRC) MAXDEPTH(%d)\n' "$n" | mqsc "$home" BENCH
  export QMLITE_HOME=$home
  mbs() { per_sec "$mb" "$1"; }
  for payload in text random; do
    log "compressed message files: $label, $payload"
    if [[ $payload == text ]]; then
      compress_text_payload $((n * size)) >"$dir/raw.bin"
    else
      head -c $((n * size)) /dev/urandom >"$dir/raw.bin"
    fi
    echo "CLEAR QLOCAL(SRC)" | mqsc "$home" BENCH
    "$loop" -m BENCH -q SRC -n "$n" -s "$size" -t 1000 -d "$dir/raw.bin" -o put >/dev/null
    local plain zst gz plain_read zst_read kb kb_tenth
    plain=$(timed "$trove" -m BENCH -iSRC -F "$dir/plain.trv")
    zst=$(timed "$trove" -m BENCH -iSRC -F "$dir/unload.trv.zst")
    gz=$(timed "$trove" -m BENCH -iSRC -F "$dir/unload.trv.gz")
    kb=$(peak_kb "$trove" -m BENCH -iSRC -F "$dir/unload.trv.zst")
    kb_tenth=$(peak_kb "$trove" -m BENCH -iSRC -r "#$((n / 10))" -F "$dir/tenth.trv.zst")
    plain_read=$(timed "$trove" -f "$dir/plain.trv" -f null)
    zst_read=$(timed "$trove" -f "$dir/unload.trv.zst" -f null)
    # An append of one message: onto a zstd file its check reads the
    # frames' headers, not the data.
    cp "$dir/unload.trv.zst" "$dir/append.trv.zst"
    cp "$dir/plain.trv" "$dir/append.trv"
    local zst_append plain_append
    zst_append=$(timed "$trove" -m BENCH -iSRC -r "#1" -aa -F "$dir/append.trv.zst")
    plain_append=$(timed "$trove" -m BENCH -iSRC -r "#1" -aa -F "$dir/append.trv")
    rm -f "$dir/append.trv.zst" "$dir/append.trv"
    "$trove" -f "$dir/unload.trv.zst" -F "$dir/back.trv" >/dev/null 2>&1
    cmp -s <(grep -v '^\*' "$dir/plain.trv") <(grep -v '^\*' "$dir/back.trv") ||
      { log "the zstd file did not read back as the plain one"; exit 1; }
    local p z g want
    p=$(stat -c %s "$dir/plain.trv") z=$(stat -c %s "$dir/unload.trv.zst") g=$(stat -c %s "$dir/unload.trv.gz")
    want=$([[ $payload == text ]] && echo 5 || echo 1.9)
    # Sizes: the ratio is how many times smaller the compressed file is.
    rows+=("| zstd file size, $label ($payload) | $(awk -v z="$z" 'BEGIN { printf "%.1f", z / 1048576 }') MiB | the plain file | $(awk -v p="$p" 'BEGIN { printf "%.1f", p / 1048576 }') MiB | $(ratio "$p" "$z") | $want | $(awk -v r="$(ratio "$p" "$z")" -v t="$want" 'BEGIN { print (r >= t) ? "met" : "missed" }') | | | |")
    rows+=("| gzip file size, $label ($payload) | $(awk -v g="$g" 'BEGIN { printf "%.1f", g / 1048576 }') MiB | the plain file | $(awk -v p="$p" 'BEGIN { printf "%.1f", p / 1048576 }') MiB | $(ratio "$p" "$g") | | | | | |")
    log "  sizes ($payload): plain $p, zstd $z, gzip $g"
    row "unload queue -> .trv.zst, $label ($payload)" "$(mbs "$zst")" MB/s "the same to a plain .trv" "$(mbs "$plain")" 0.8
    row "unload queue -> .trv.gz, $label ($payload)" "$(mbs "$gz")" MB/s "the same to a plain .trv" "$(mbs "$plain")" -
    row "read .trv.zst -> -f null, $label ($payload)" "$(mbs "$zst_read")" MB/s "read the plain .trv" "$(mbs "$plain_read")" -
    row "append 1 msg -> the .trv.zst (-a a), $label ($payload)" "$(awk -v s="$zst_append" 'BEGIN { printf "%.0f", s * 1000 }')" ms "the same onto the plain .trv" "$(awk -v s="$plain_append" 'BEGIN { printf "%.0f", s * 1000 }')" -
    rows+=("| peak memory, unload -> .trv.zst, $label ($payload) | $((kb / 1024)) MiB | a tenth of the queue | $((kb_tenth / 1024)) MiB | $(ratio "$kb" "$kb_tenth") | <= 1.10 | $(awk -v a="$kb" -v c="$kb_tenth" 'BEGIN { print (a / c <= 1.10) ? "met" : "missed" }') | | | |")
    log "  peak memory ($payload): $kb KiB, a tenth $kb_tenth KiB"
  done
  QMLITE_HOME=$home "$qmlite" endmqm -i BENCH >/dev/null 2>&1 || true
  unset QMLITE_HOME
  rm -rf "$home" "$dir"
}
