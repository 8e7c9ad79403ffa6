#!/usr/bin/env bash
# File hash cache: hashes a generated tree cold and warm and compares the cold
# rate with sha256sum over the same files, measured in the same run.
#   QL_BENCH_HASH_FILES (default 20000), QL_BENCH_HASH_MIB (default 512;
#   2048 gives the 20,000 files / 2 GiB tree).
set -euo pipefail
bin="${QL_BENCH_BIN:?run through scripts/bench.sh}"
files="${QL_BENCH_HASH_FILES:-20000}"
mib="${QL_BENCH_HASH_MIB:-512}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

out="$("$bin/fs_hash_bench" --dir="$work" --files="$files" --total-mib="$mib")"
val() { awk -v k="$1" '$1 == k { print $2 }' <<<"$out"; }

start=$(date +%s.%N)
tr '\n' '\0' <"$work/files.txt" | xargs -0 sha256sum >/dev/null
peer=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')

mibs="$(val mib)"
ours_rate="$(val cold_mib_per_s)"
peer_rate=$(awk -v m="$mibs" -v s="$peer" 'BEGIN { print m / s }')
printf 'fs_hash: tree %s files, %s MiB (%s of 8 MiB and more)\n' "$(val files)" "$mibs" "$(val large_files)"
printf 'fs_hash: cold %.1f MiB/s, sha256sum %.1f MiB/s, ratio %.2f (ours / sha256sum)\n' \
  "$ours_rate" "$peer_rate" "$(awk -v a="$ours_rate" -v b="$peer_rate" 'BEGIN { print a / b }')"
printf 'fs_hash: warm pass %.2f us per file (%s files, none read)\n' "$(val warm_us_per_file)" "$(val files)"
printf 'fs_hash: cache limited to %s entries keeps %s after its save (the least recently used go); next pass %.2f s, against %.2f s cold (what emptying the whole cache would cost)\n' \
  "$(val over_limit_limit)" "$(val over_limit_kept)" "$(val over_limit_warm_seconds)" "$(val cold_seconds)"
