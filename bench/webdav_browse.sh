#!/usr/bin/env bash
# The remote folder browser's transfers (webdav_browse_bench: the save and
# drop code) against `rclone copy` over WebDAV, both talking to the
# project's file server (webdav_serve) on 127.0.0.1 in the same run: a
# 1 GiB file and a 10,000-file tree, each downloaded and uploaded. Prints
# each time and the ratio rclone time / ours (above 1: ours is faster).
#   QL_BENCH_BROWSE_MIB (default 1024) sizes the large file,
#   QL_BENCH_BROWSE_FILES (default 10000) the tree.
set -euo pipefail
# shellcheck source=bench/served_port.sh
source "$(dirname "$0")/served_port.sh"
bin="${QL_BENCH_BIN:?run through scripts/bench.sh}"
mib="${QL_BENCH_BROWSE_MIB:-1024}"
files="${QL_BENCH_BROWSE_FILES:-10000}"
if ! command -v rclone >/dev/null; then
  echo "webdav_browse: skipped (needs rclone)"
  exit 0
fi
work="$(mktemp -d)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

root="$work/root"
src="$work/src"
mkdir -p "$root" "$src/tree"
head -c $((mib * 1024 * 1024)) /dev/urandom >"$src/big.bin"
python3 - "$src/tree" "$files" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = os.path.join(root, "d%02d" % (i % 100))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%05d.bin" % i), "wb") as f:
        f.write(os.urandom(2048))
PY
cp -r "$src/big.bin" "$src/tree" "$root/"

"$bin/webdav_serve" --root "$root" --user u --password p --port 0 >"$work/ours.log" 2>&1 &
pids+=($!)
port=$(served_port "$work/ours.log")
url="http://127.0.0.1:$port"
remote=":webdav,url='$url',vendor=other,user=u,pass='$(rclone obscure p)':"

secs() { awk '$1 == "seconds" {print $2}'; }
# A peer run that fails stops the benchmark instead of giving a time.
timed() {
  local s
  s=$(date +%s.%N)
  "$@" >"$work/peer.log" 2>&1 || { echo "webdav_browse: failed: $*" >&2; cat "$work/peer.log" >&2; exit 1; }
  awk -v a="$s" -v b="$(date +%s.%N)" 'BEGIN {print b - a}'
}
count() { find "$1" -type f | wc -l; }
# A transfer that ends early would give a time too: the large file must
# arrive whole.
whole() { [ "$(stat -c %s "$1" 2>/dev/null)" = $((mib * 1024 * 1024)) ] || { echo "webdav_browse: $2 is short" >&2; exit 1; }; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
fresh() { rm -rf "$work/dl"; mkdir -p "$work/dl"; }

fresh; o_get_big=$("$bin/webdav_browse_bench" save "$url/" big.bin "$work/dl" u p | secs)
whole "$work/dl/big.bin" "our large download"
fresh; r_get_big=$(timed rclone copy "${remote}big.bin" "$work/dl")
whole "$work/dl/big.bin" "rclone's large download"
fresh; o_get_tree=$("$bin/webdav_browse_bench" save "$url/" tree "$work/dl" u p | secs)
[ "$(count "$work/dl")" = "$files" ] || { echo "webdav_browse: our tree download is short" >&2; exit 1; }
fresh; r_get_tree=$(timed rclone copy "${remote}tree" "$work/dl/tree")
[ "$(count "$work/dl")" = "$files" ] || { echo "webdav_browse: rclone's tree download is short" >&2; exit 1; }
fresh
o_put_big=$("$bin/webdav_browse_bench" upload "$url/" "$src/big.bin" u p | secs)
whole "$root/big.bin" "our large upload"
rm -rf "$root/big.bin"
r_put_big=$(timed rclone copy "$src/big.bin" "${remote}")
whole "$root/big.bin" "rclone's large upload"
mkdir -p "$root/up-ours"
o_put_tree=$("$bin/webdav_browse_bench" upload "$url/up-ours/" "$src/tree" u p | secs)
r_put_tree=$(timed rclone copy "$src/tree" "${remote}up-rclone/tree")
[ "$(count "$root/up-ours")" = "$files" ] && [ "$(count "$root/up-rclone")" = "$files" ] ||
  { echo "webdav_browse: a tree upload is short" >&2; exit 1; }

printf 'webdav_browse: %s MiB download %.2f s; ratio rclone/ours %s\n' "$mib" "$o_get_big" "$(ratio "$r_get_big" "$o_get_big")"
printf 'webdav_browse: %s-file tree download %.2f s; ratio rclone/ours %s\n' "$files" "$o_get_tree" "$(ratio "$r_get_tree" "$o_get_tree")"
printf 'webdav_browse: %s MiB upload %.2f s; ratio rclone/ours %s\n' "$mib" "$o_put_big" "$(ratio "$r_put_big" "$o_put_big")"
printf 'webdav_browse: %s-file tree upload %.2f s; ratio rclone/ours %s\n' "$files" "$o_put_tree" "$(ratio "$r_put_tree" "$o_put_tree")"
