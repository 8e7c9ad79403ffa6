#!/usr/bin/env bash
# File hash cache: hashes a generated tree cold and warm through the batch
# form and compares the cold rate with OpenSSL run in parallel over the same
# files (one process per core, as xargs -P runs it), measured in the same
# run; also reports the longest stall of the event loop during the cold pass.
#   QL_BENCH_HASH_FILES (default 20000), QL_BENCH_HASH_MIB (default 512;
#   2048 gives the 20,000 files / 2 GiB tree).
set -euo pipefail
bin="${QL_BENCH_BIN:?run through scripts/bench.sh}"
files="${QL_BENCH_HASH_FILES:-20000}"
mib="${QL_BENCH_HASH_MIB:-512}"
cores="$(nproc)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

out="$("$bin/fs_hash_bench" --dir="$work" --files="$files" --total-mib="$mib")"
val() { awk -v k="$1" '$1 == k { print $2 }' <<<"$out"; }

# The peer at its best: files handed out in small groups, so every core
# stays busy to the end (whole command lines of files would leave the large
# ones, listed first, to a few processes).
per=$(( files / (cores * 16) ))
[ "$per" -lt 1 ] && per=1
start=$(date +%s.%N)
tr '\n' '\0' <"$work/files.txt" | xargs -0 -P"$cores" -n "$per" openssl dgst -sha256 >/dev/null
peer=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')

mibs="$(val mib)"
ours_rate="$(val cold_mib_per_s)"
peer_rate=$(awk -v m="$mibs" -v s="$peer" 'BEGIN { print m / s }')
ratio=$(awk -v a="$ours_rate" -v b="$peer_rate" 'BEGIN { print a / b }')
stall="$(val cold_max_stall_ms)"
verdict() { if awk -v c="$1" 'BEGIN { exit !(c) }'; then echo met; else echo MISSED; fi; }
printf 'fs_hash: tree %s files, %s MiB (%s of 8 MiB and more); %s hashing threads, %s cores\n' \
  "$(val files)" "$mibs" "$(val large_files)" "$(val threads)" "$cores"
printf 'fs_hash: cold %.1f MiB/s, openssl dgst (xargs -P%s -n %s) %.1f MiB/s, ratio %.2f (ours / openssl; target >= 0.9: %s)\n' \
  "$ours_rate" "$cores" "$per" "$peer_rate" "$ratio" "$(verdict "$ratio >= 0.9")"
printf 'fs_hash: longest event-loop stall during the cold pass %.1f ms (target < 50 ms: %s)\n' \
  "$stall" "$(verdict "$stall < 50")"
printf 'fs_hash: warm pass %.2f us per file (%s files, none read)\n' "$(val warm_us_per_file)" "$(val files)"
printf 'fs_hash: cache limited to %s entries keeps %s after its save (the least recently used go); next pass %.2f s, against %.2f s cold (what emptying the whole cache would cost)\n' \
  "$(val over_limit_limit)" "$(val over_limit_kept)" "$(val over_limit_warm_seconds)" "$(val cold_seconds)"
