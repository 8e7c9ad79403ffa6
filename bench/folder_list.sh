#!/usr/bin/env bash
# Folder browser listing: lists and sorts a generated folder of
# QL_BENCH_LIST_FILES entries (default 20,000) and takes one poll signature,
# with the event loop's longest stall meanwhile; GNU find prints the same
# names, sizes and times of the same folder (and sort orders them) in the
# same run, and the times are given as ratios.
set -euo pipefail
bin="${QL_BENCH_BIN:?run through scripts/bench.sh}"
files="${QL_BENCH_LIST_FILES:-20000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

out="$("$bin/folder_list_bench" --dir="$work" --files="$files")"
val() { awk -v k="$1" '$1 == k { print $2 }' <<<"$out"; }
folder="$(val folder)"
start=$(date +%s.%N)
find "$folder" -mindepth 1 -maxdepth 1 -printf '%f|%s|%T@;\n' | LC_ALL=C sort -f >/dev/null
peer="$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')"
printf 'folder_list: %s entries; list+sort %.3f s, one poll %.3f s, longest loop stall %.1f ms; find -printf | sort %.3f s\n' \
  "$(val entries)" "$(val list_sort_seconds)" "$(val poll_seconds)" "$(val max_stall_ms)" "$peer"
printf 'folder_list: ratio (ours / find): list+sort %.2f, poll %.2f\n' \
  "$(awk -v a="$(val list_sort_seconds)" -v b="$peer" 'BEGIN { print a / b }')" \
  "$(awk -v a="$(val poll_seconds)" -v b="$peer" 'BEGIN { print a / b }')"
