#!/usr/bin/env bash
# Folder browser thumbnails: QL_BENCH_THUMB_PHOTOS photos (default 2,000,
# 1600 x 1200 JPEGs made by ffmpeg), shown in a grid of tiles that is
# scrolled a screen at a time, each screen once its tiles show their
# pictures: thumbnails per second and the event loop's longest stall. In the
# same run ffmpeg scales the same photos to 260 px wide JPEGs (one process
# over the whole sequence, its own threads), and the rates are given as a
# ratio.
set -euo pipefail
bin="${QL_BENCH_BIN:?run through scripts/bench.sh}"
photos="${QL_BENCH_THUMB_PHOTOS:-2000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/photos" "$work/peer"
ffmpeg -loglevel error -f lavfi -i "testsrc2=size=1600x1200:rate=25" -frames:v "$photos" -q:v 3 \
  "$work/photos/photo_%05d.jpg"

out="$("$bin/folder_thumbs_bench" --dir="$work/photos")"
val() { awk -v k="$1" '$1 == k { print $2 }' <<<"$out"; }
start=$(date +%s.%N)
ffmpeg -loglevel error -i "$work/photos/photo_%05d.jpg" -vf scale=260:-1 -q:v 4 "$work/peer/t_%05d.jpg"
peer_seconds="$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')"
peer_rate="$(awk -v n="$photos" -v s="$peer_seconds" 'BEGIN { print n / s }')"
printf 'folder_thumbs: %s photos, %s screens; %s thumbnails in %.2f s = %.1f per s, longest loop stall %.1f ms; ffmpeg scale=260 %.1f per s\n' \
  "$(val photos)" "$(val screens)" "$(val decoded)" "$(val seconds)" "$(val thumbs_per_s)" "$(val max_stall_ms)" "$peer_rate"
printf 'folder_thumbs: ratio (ours / ffmpeg): thumbnails per s %.2f\n' \
  "$(awk -v a="$(val thumbs_per_s)" -v b="$peer_rate" 'BEGIN { print a / b }')"
