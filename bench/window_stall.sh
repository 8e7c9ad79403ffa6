#!/usr/bin/env bash
# The window's responsiveness while the file server on its thread is busy: a
# 5 ms timer on the GUI thread of window_stall_bench records its longest
# lateness while `wrk` (32 connections, Basic auth) asks the file server in
# that process for a 4 KiB file, then while an index sync pull of a generated
# tree runs there. Prints both stalls and whether each is under 50 ms.
#   QL_BENCH_SYNC_FILES (default 10000), QL_BENCH_SYNC_MIB (default 512, at
#   most 1024) size the pulled tree; QL_BENCH_STALL_SECONDS (default 10) is
#   how long wrk runs.
# Everything runs in a private network namespace (root and unshare needed).
set -euo pipefail
# shellcheck source=bench/served_port.sh
source "$(dirname "$0")/served_port.sh"
bin="${QL_BENCH_BIN:?run through scripts/bench.sh}"
files="${QL_BENCH_SYNC_FILES:-10000}"
mib="${QL_BENCH_SYNC_MIB:-512}"
seconds="${QL_BENCH_STALL_SECONDS:-10}"
if [ "$mib" -gt 1024 ]; then mib=1024; fi
if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null; then
  echo "window: skipped (needs root and unshare)"
  exit 0
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$bin/sync_bench" generate --dir="$work/src" --files="$files" --mib="$mib" >/dev/null
mkdir -p "$work/served"
head -c 4096 /dev/urandom >"$work/served/probe.bin"

out="$(unshare -n bash -s "$work" "$bin" "$seconds" <<'INNER'
set -euo pipefail
work="$1"; bin="$2"; seconds="$3"
ip link set lo up
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
mkdir -p "$work/srv"
"$bin/webdav_serve" --root "$work/src" --user u --password pw --port 0 --index-support "$work/srv" \
  --device d2 --scan >"$work/server.log" 2>&1 &
pids+=($!)
port="$(served_port "$work/server.log" 6000)"
QT_QPA_PLATFORM=offscreen "$bin/window_stall_bench" --serve="$work/served" --probe=/probe.bin \
  --source="http://127.0.0.1:$port/" --dest="$work/dst" --support="$work/sup" --seconds="$seconds" 2>"$work/bench.log"
INNER
)"
val() { awk -v k="$1" '$1 == k { print $2 }' <<<"$out"; }
under() { awk -v a="$1" 'BEGIN { print (a < 50) ? "yes" : "no" }'; }
if [ -n "$(val wrk_max_stall_ms)" ]; then
  printf 'window: longest stall while wrk hammers the file server: %.1f ms (under 50 ms: %s), %.0f requests/s\n' \
    "$(val wrk_max_stall_ms)" "$(under "$(val wrk_max_stall_ms)")" "$(val wrk_requests_per_s)"
else
  echo "window: wrk comparison skipped (wrk not installed)"
fi
printf 'window: longest stall while a sync pulls %s files: %.1f ms (under 50 ms: %s), pull %.2f s\n' \
  "$files" "$(val pull_max_stall_ms)" "$(under "$(val pull_max_stall_ms)")" "$(val pull_seconds)"
