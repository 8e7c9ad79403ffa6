#!/usr/bin/env bash
# HTTP over a WebRTC data channel (the peer bridge in front of the real file
# server, curl downloading one large file) against the raw data channel (the
# same bytes as body frames over a peer link), both over webrtcbin pairs on
# 127.0.0.1 in the same run. Prints both rates and the ratio http / raw
# (1 means the bridge costs nothing on top of the channel).
#   QL_BENCH_P2P_MIB (default 1024) sizes the download.
set -euo pipefail
bin="${QL_BENCH_BIN:?run through scripts/bench.sh}"
mib="${QL_BENCH_P2P_MIB:-1024}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

out="$("$bin/p2p_bench" --dir="$work" --mib="$mib")"
val() { awk -v k="$1" '$1 == k { print $2 }' <<<"$out"; }
ratio=$(awk -v a="$(val http_mib_per_s)" -v b="$(val raw_mib_per_s)" 'BEGIN { print a / b }')
printf 'p2p: %s MiB on 127.0.0.1: raw data channel %.1f MiB/s (%.1f s), HTTP over the bridge %.1f MiB/s (%.1f s), ratio %.2f (http / raw)\n' \
  "$(val mib)" "$(val raw_mib_per_s)" "$(val raw_seconds)" "$(val http_mib_per_s)" "$(val http_seconds)" "$ratio"
