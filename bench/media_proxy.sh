#!/usr/bin/env bash
# The local media proxy's delivered rate (curl through the proxy in front of
# the file server with its transfer cipher on, 1 GiB by default) as a ratio
# to `openssl enc -d -aes-256-ctr` decrypting the same encrypted body from a
# file, both measured in the same run.
#   QL_BENCH_MEDIA_MIB (default 1024) sizes the file.
set -euo pipefail
# shellcheck source=bench/served_port.sh
source "$(dirname "$0")/served_port.sh"
bin="${QL_BENCH_BIN:?run through scripts/bench.sh}"
mib="${QL_BENCH_MEDIA_MIB:-1024}"
work="$(mktemp -d)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

mkdir -p "$work/root"
head -c $((mib * 1024 * 1024)) /dev/urandom >"$work/root/big.mp4"
"$bin/webdav_serve" --root "$work/root" --user u --password p --port 0 >"$work/ours.log" 2>&1 &
pids+=($!)
port=$(served_port "$work/ours.log")
origin="http://127.0.0.1:$port/"

"$bin/media_proxy_bench" "$origin" u p "${origin}big.mp4" >"$work/proxy.out" &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/proxy.out" ] && break; sleep 0.1; done
read -r local key <"$work/proxy.out"

# The same encrypted body the proxy receives: a nonce, then the ciphertext.
curl -s -o "$work/body.enc" -u u:p "${origin}big.mp4?enc=1"
iv=$(head -c 16 "$work/body.enc" | od -An -tx1 | tr -d ' \n')
tail -c +17 "$work/body.enc" >"$work/cipher.bin"
rm "$work/body.enc"

# Both sides must turn the body into the file itself (the proxy through its
# cipher, openssl with the key and nonce read here), or the rates compare
# different work; a short or failed answer would still give a rate.
mib1=1048576
cmp -s <(curl -s -r 0-$((mib1 - 1)) "$local") <(head -c $mib1 "$work/root/big.mp4") ||
  { echo "media_proxy: the proxy's bytes differ from the file" >&2; exit 1; }
cmp -s <(head -c $mib1 "$work/cipher.bin" | openssl enc -d -aes-256-ctr -K "$key" -iv "$iv") \
  <(head -c $mib1 "$work/root/big.mp4") ||
  { echo "media_proxy: openssl's bytes differ from the file" >&2; exit 1; }

read -r code size ours < <(curl -s -o /dev/null -w '%{http_code} %{size_download} %{speed_download}\n' "$local")
[ "$code" = 200 ] && [ "$size" = $((mib * 1024 * 1024)) ] ||
  { echo "media_proxy: the proxy answered $code with $size bytes" >&2; exit 1; }
start=$(date +%s.%N)
openssl enc -d -aes-256-ctr -K "$key" -iv "$iv" -in "$work/cipher.bin" -out /dev/null
end=$(date +%s.%N)
awk -v o="$ours" -v s="$start" -v e="$end" -v b=$((mib * 1024 * 1024)) 'BEGIN {
  p = b / (e - s)
  printf "media_proxy: through the proxy %.0f MB/s, openssl enc -d %.0f MB/s, ratio %.2f (ours / openssl)\n", o/1e6, p/1e6, o/p
}'
