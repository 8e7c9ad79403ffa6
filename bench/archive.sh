#!/usr/bin/env bash
# Archive listing: the archive browser's reader against `bsdtar -tf` (the
# same libarchive, its own command-line tool) on a ZIP of
# QL_BENCH_ARCHIVE_ENTRIES entries (default 100,000) and a .tar.xz of
# QL_BENCH_ARCHIVE_MIB MiB (default 1024) of incompressible data, measured in
# the same run, each with its peak memory.
set -euo pipefail
bin="${QL_BENCH_BIN:?run through scripts/bench.sh}"
entries="${QL_BENCH_ARCHIVE_ENTRIES:-100000}"
mib="${QL_BENCH_ARCHIVE_MIB:-1024}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The ZIP: many small entries in a few hundred folders.
python3 - "$work/many.zip" "$entries" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as z:
    for i in range(int(sys.argv[2])):
        z.writestr("d%03d/file-%06d.txt" % (i % 300, i), b"x")
PY
# The .tar.xz: 4 MiB pieces of random data (xz cannot shrink them, so the
# listing decompresses the whole amount).
mkdir "$work/big"
for i in $(seq 1 $(( mib / 4 ))); do head -c 4M /dev/urandom > "$work/big/part-$i.bin"; done
tar -C "$work" -cf - big | xz -0 -T4 > "$work/big.tar.xz"
rm -rf "$work/big"

# seconds and peak KiB of one command, from GNU time.
measure() {
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$work/out" 2>/dev/null
  cat "$work/time"
}
line() {
  local name="$1" archive="$2"
  read -r ours_s ours_kib < <(measure "$bin/archive_list_bench" "$archive")
  read -r peer_s peer_kib < <(measure bsdtar -tf "$archive")
  local ours_n peer_n
  ours_n=$("$bin/archive_list_bench" "$archive" | awk '$1 == "entries" { print $2 }')
  peer_n=$(bsdtar -tf "$archive" | wc -l)
  awk -v n="$name" -v os="$ours_s" -v ok="$ours_kib" -v ps="$peer_s" -v pk="$peer_kib" -v on="$ours_n" -v pn="$peer_n" 'BEGIN {
    printf "archive_list: %s: %d entries in %.2f s, peak %.1f MiB; bsdtar -tf %d entries in %.2f s, peak %.1f MiB; time ratio %.2f, memory ratio %.2f (ours / bsdtar)\n",
      n, on, os, ok / 1024, pn, ps, pk / 1024, (ps > 0 ? os / ps : 0), (pk > 0 ? ok / pk : 0)
  }'
}
line "zip of $entries entries" "$work/many.zip"
line "tar.xz of $mib MiB" "$work/big.tar.xz"
