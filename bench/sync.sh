#!/usr/bin/env bash
# The index-based sync pulling a generated tree from the file server into an
# empty folder (one pass of sync_bench, plain and with the transfer cipher),
# against `rclone sync` over the same server's WebDAV and, when syncthing is
# installed, two syncthing instances, and beside `cp -a` + `sync` of the same
# tree on the same disk (the limit a pull approaches). Prints each one's time and the bytes
# it moved over loopback, and the ratios (peer time / ours: above 1 means we
# are faster; ours bytes / peer bytes).
#   QL_BENCH_SYNC_FILES (default 10000) and QL_BENCH_SYNC_MIB (default 512,
#   at most 1024) size the tree.
# Everything runs in a private network namespace (root and unshare needed),
# so nothing leaves the machine and the loopback counters see only this run.
# Each destination is removed before the next one starts: at most twice the
# tree is on disk, and the whole work folder goes at the end.
set -euo pipefail
# shellcheck source=bench/served_port.sh
source "$(dirname "$0")/served_port.sh"
bin="${QL_BENCH_BIN:?run through scripts/bench.sh}"
files="${QL_BENCH_SYNC_FILES:-10000}"
mib="${QL_BENCH_SYNC_MIB:-512}"
if [ "$mib" -gt 1024 ]; then mib=1024; fi
if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null || ! command -v rclone >/dev/null; then
  echo "sync: skipped (needs root, unshare and rclone)"
  exit 0
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$bin/sync_bench" generate --dir="$work/src" --files="$files" --mib="$mib" >"$work/generate.txt"
bytes="$(awk '$1 == "bytes" { print $2 }' "$work/generate.txt")"

out="$(unshare -n bash -s "$work" "$bin" "$files" <<'INNER'
set -euo pipefail
work="$1"; bin="$2"; files="$3"
ip link set lo up
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
# /proc/net follows the namespace of the reader; /sys/class/net would show
# the host's loopback, which other programs use meanwhile.
tx() { awk -F'[: ]+' '$2 == "lo" { print $11 }' /proc/net/dev; }
now() { date +%s.%N; }
count() { find "$1" -type f -name '*.dat' | wc -l; }

mkdir -p "$work/srv"
"$bin/webdav_serve" --root "$work/src" --user u --password pw --port 0 --index-support "$work/srv" \
  --device d2 --scan >"$work/server.log" 2>&1 &
pids+=($!)
port="$(served_port "$work/server.log" 6000)"
url="http://127.0.0.1:$port/"

# name, then the command; prints "name seconds bytes"
measure() {
  local name="$1"; shift
  local b0 t0 t1 b1
  # What earlier steps wrote (the generated tree, the server's scan, the
  # last pull) is on the disk before the clock starts, so cp's own sync
  # flushes only its own copy.
  sync
  b0="$(tx)"; t0="$(now)"
  "$@" >"$work/$name.log" 2>&1
  t1="$(now)"; b1="$(tx)"
  echo "$name $(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }') $((b1 - b0))"
}
check() {
  local got
  got="$(count "$work/dst")"
  [ "$got" = "$files" ] || { echo "$1: $got of $files files arrived" >&2; exit 1; }
  rm -rf "$work/dst" "$work/sup"
}

# The limit on this disk: a local copy of the same tree, written out.
measure cp_sync bash -c 'cp -a "$1" "$2" && sync' cp "$work/src" "$work/dst"
check cp_sync
measure ours "$bin/sync_bench" pull --source="$url" --dest="$work/dst" --support="$work/sup" --enc=0
check ours
measure ours_enc "$bin/sync_bench" pull --source="$url" --dest="$work/dst" --support="$work/sup" --enc=1
check ours_enc
: >"$work/rclone.conf"
measure rclone rclone sync :webdav: "$work/dst" --config "$work/rclone.conf" --webdav-url "$url" \
  --webdav-user u --webdav-pass "$(rclone obscure pw)" --transfers 4 --checkers 8
check rclone

if command -v syncthing >/dev/null; then
  export STNOUPGRADE=1 STNODEFAULTFOLDER=1 STNORESTART=1
  declare -A id
  for n in a b; do
    id[$n]="$(syncthing generate --home="$work/st-$n" --no-default-folder 2>&1 | awk '/Device ID:/ { print $NF }')"
  done
  for n in a b; do
    p=$([ "$n" = a ] && echo 22001 || echo 22002)
    sed -i -e "s#<listenAddress>default</listenAddress>#<listenAddress>tcp://127.0.0.1:$p</listenAddress>#" \
      -e 's#<globalAnnounceEnabled>true#<globalAnnounceEnabled>false#' \
      -e 's#<localAnnounceEnabled>true#<localAnnounceEnabled>false#' \
      -e 's#<relaysEnabled>true#<relaysEnabled>false#' -e 's#<natEnabled>true#<natEnabled>false#' \
      -e 's#<startBrowser>true#<startBrowser>false#' -e 's#<urAccepted>0#<urAccepted>-1#' \
      -e 's#<crashReportingEnabled>true#<crashReportingEnabled>false#' "$work/st-$n/config.xml"
  done
  syncthing serve --home="$work/st-a" --no-browser --gui-address=http://127.0.0.1:8384 --gui-apikey=bench \
    --logfile="$work/st-a.log" >/dev/null 2>&1 &
  pids+=($!)
  syncthing serve --home="$work/st-b" --no-browser --gui-address=http://127.0.0.1:8385 --gui-apikey=bench \
    --logfile="$work/st-b.log" >/dev/null 2>&1 &
  pids+=($!)
  api() { curl -s -H 'X-API-Key: bench' "$@"; }
  for g in 8384 8385; do
    for _ in $(seq 1 300); do api "http://127.0.0.1:$g/rest/system/ping" >/dev/null && break; sleep 0.1; done
  done
  api -X POST http://127.0.0.1:8384/rest/config/devices \
    -d "{\"deviceID\":\"${id[b]}\",\"addresses\":[\"tcp://127.0.0.1:22002\"]}" >/dev/null
  api -X POST http://127.0.0.1:8385/rest/config/devices \
    -d "{\"deviceID\":\"${id[a]}\",\"addresses\":[\"tcp://127.0.0.1:22001\"]}" >/dev/null
  folder() {  # gui port, path, type, other device
    api -X POST "http://127.0.0.1:$1/rest/config/folders" -d "{\"id\":\"bench\",\"path\":\"$2\",\"type\":\"$3\",
      \"devices\":[{\"deviceID\":\"$4\"}],\"fsWatcherEnabled\":false,\"rescanIntervalS\":3600}" >/dev/null
  }
  status() { api "http://127.0.0.1:$1/rest/db/status?folder=bench" | tr -d ' \n' || true; }
  # The sender indexes its tree first; the timing starts when the receiver
  # is given the folder.
  folder 8384 "$work/src" sendonly "${id[b]}"
  until status 8384 | grep -q "\"state\":\"idle\"" && status 8384 | grep -q "\"localFiles\":$files,"; do sleep 0.1; done
  st_pull() {
    folder 8385 "$work/dst" receiveonly "${id[a]}"
    until s="$(status 8385)"; grep -q "\"state\":\"idle\"" <<<"$s" && grep -q "\"localFiles\":$files," <<<"$s" &&
      grep -q "\"needFiles\":0," <<<"$s"; do
      sleep 0.05
    done
  }
  measure syncthing st_pull
  count_ok="$(count "$work/dst")"
  [ "$count_ok" = "$files" ] || { echo "syncthing: $count_ok of $files files arrived" >&2; exit 1; }
  rm -rf "$work/dst"
fi
INNER
)"
val() { awk -v k="$1" -v f="$2" '$1 == k { print $f }' <<<"$out"; }
printf 'sync: %s files, %s MiB, pulled from the file server into an empty folder\n' "$files" \
  "$(awk -v b="$bytes" 'BEGIN { printf "%.0f", b / 1048576 }')"
for n in cp_sync ours ours_enc rclone syncthing; do
  [ -n "$(val "$n" 2)" ] || continue
  printf 'sync: %-9s %7.2f s, %8.1f MiB over loopback\n' "$n" "$(val "$n" 2)" \
    "$(awk -v b="$(val "$n" 3)" 'BEGIN { print b / 1048576 }')"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf 'sync: speed vs cp -a + sync (its time / ours, target at least 0.5): plain %s, encrypted %s\n' \
  "$(ratio "$(val cp_sync 2)" "$(val ours 2)")" "$(ratio "$(val cp_sync 2)" "$(val ours_enc 2)")"
printf 'sync: ratio vs rclone sync (its time / ours): plain %s, encrypted %s; bytes ours / rclone %s\n' \
  "$(ratio "$(val rclone 2)" "$(val ours 2)")" "$(ratio "$(val rclone 2)" "$(val ours_enc 2)")" \
  "$(ratio "$(val ours 3)" "$(val rclone 3)")"
if [ -n "$(val syncthing 2)" ]; then
  printf 'sync: ratio vs syncthing (its time / ours): plain %s, encrypted %s; bytes ours / syncthing %s\n' \
    "$(ratio "$(val syncthing 2)" "$(val ours 2)")" "$(ratio "$(val syncthing 2)" "$(val ours_enc 2)")" \
    "$(ratio "$(val ours 3)" "$(val syncthing 3)")"
else
  echo "sync: syncthing comparison skipped (not installed)"
fi
