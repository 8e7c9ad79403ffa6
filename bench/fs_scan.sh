#!/usr/bin/env bash
# Folder scan: scans a generated tree of QL_BENCH_SCAN_FILES files (default
# 50,000) cold and warm and reports files per second; when syncthing is
# installed (scripts/packages.d/fsindex.txt) and this runs as root, syncthing
# scans the same tree in a network namespace of its own (loopback only) and
# the rates are given as ratios.
set -euo pipefail
bin="${QL_BENCH_BIN:?run through scripts/bench.sh}"
files="${QL_BENCH_SCAN_FILES:-50000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

out="$("$bin/fs_scan_bench" --dir="$work" --files="$files")"
val() { awk -v k="$1" '$1 == k { print $2 }' <<<"$out"; }
printf 'fs_scan: %s files; cold %.0f files/s (%.2f s, every file hashed), warm %.0f files/s (%.2f s)\n' \
  "$files" "$(val cold_files_per_s)" "$(val cold_seconds)" "$(val warm_files_per_s)" "$(val warm_seconds)"

if ! command -v syncthing >/dev/null || [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null; then
  echo "fs_scan: syncthing comparison skipped (needs syncthing, root and unshare)"
  exit 0
fi

# syncthing in a private network namespace: nothing it does can leave the
# machine. Prints "cold S" and "warm S".
peer="$(unshare -n bash -s "$work" "$files" <<'INNER'
set -euo pipefail
work="$1"; files="$2"
ip link set lo up
home="$work/st-home"
export STNOUPGRADE=1 STNODEFAULTFOLDER=1 STNORESTART=1
syncthing generate --home="$home" --no-default-folder >/dev/null 2>&1
syncthing serve --home="$home" --no-browser --gui-address=http://127.0.0.1:8384 --gui-apikey=bench \
  --logfile="$work/st.log" >/dev/null 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
api() { curl -s -H 'X-API-Key: bench' "$@"; }
for _ in $(seq 1 200); do api http://127.0.0.1:8384/rest/system/ping >/dev/null && break; sleep 0.1; done
api -X PATCH http://127.0.0.1:8384/rest/config/options \
  -d '{"globalAnnounceEnabled":false,"localAnnounceEnabled":false,"relaysEnabled":false,"natEnabled":false,"urAccepted":-1,"crashReportingEnabled":false}' >/dev/null
start=$(date +%s.%N)
api -X POST http://127.0.0.1:8384/rest/config/folders \
  -d "{\"id\":\"bench\",\"path\":\"$work/tree\",\"type\":\"sendonly\",\"fsWatcherEnabled\":false,\"rescanIntervalS\":3600}" >/dev/null
while :; do
  s="$(api 'http://127.0.0.1:8384/rest/db/status?folder=bench' | tr -d ' \n' || true)"
  if grep -q '"state":"idle"' <<<"$s" && grep -q "\"localFiles\":$files," <<<"$s"; then break; fi
  sleep 0.05
done
echo "cold $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')"
start=$(date +%s.%N)
api -X POST 'http://127.0.0.1:8384/rest/db/scan?folder=bench' >/dev/null
echo "warm $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')"
INNER
)"
pval() { awk -v k="$1" '$1 == k { print $2 }' <<<"$peer"; }
cold_peer="$(pval cold)"; warm_peer="$(pval warm)"
printf 'fs_scan: syncthing cold %.0f files/s (%.2f s), warm %.0f files/s (%.2f s)\n' \
  "$(awk -v n="$files" -v s="$cold_peer" 'BEGIN { print n / s }')" "$cold_peer" \
  "$(awk -v n="$files" -v s="$warm_peer" 'BEGIN { print n / s }')" "$warm_peer"
printf 'fs_scan: ratio (ours / syncthing, files per second): cold %.2f, warm %.2f\n' \
  "$(awk -v a="$cold_peer" -v b="$(val cold_seconds)" 'BEGIN { print a / b }')" \
  "$(awk -v a="$warm_peer" -v b="$(val warm_seconds)" 'BEGIN { print a / b }')"
