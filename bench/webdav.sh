#!/usr/bin/env bash
# The file server against rclone's WebDAV server and nginx (static files), all
# on 127.0.0.1 in the same run: 1 GiB GET, 4 KiB GETs over 32 connections
# (wrk; nginx also with Basic auth on every core), PROPFIND depth 1 of a
# 10,000-entry folder, 1 GiB PUT. Prints each measure as a ratio ours / peer
# (higher is better for ours) and the file server's peak RSS growth during the
# 1 GiB transfers.
#   QL_BENCH_WEBDAV_MIB (default 1024) sizes the large file.
set -euo pipefail
bin="${QL_BENCH_BIN:?run through scripts/bench.sh}"
mib="${QL_BENCH_WEBDAV_MIB:-1024}"
work="$(mktemp -d)"
chmod 755 "$work"  # nginx workers drop root and must read the files
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

root="$work/root"
mkdir -p "$root/many"
head -c $((mib * 1024 * 1024)) /dev/urandom >"$work/big.bin"
cp "$work/big.bin" "$root/big.bin"
head -c 4096 /dev/urandom >"$root/small.bin"
(cd "$root/many" && seq -w 1 10000 | xargs touch)
auth="Basic $(printf 'u:p' | base64)"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

"$bin/webdav_serve" --root "$root" --user u --password p --port 0 >"$work/ours.log" 2>&1 &
ours_pid=$!
pids+=("$ours_pid")
rport=$(free_port)
rclone serve webdav "$root" --addr "127.0.0.1:$rport" --user u --pass p >"$work/rclone.log" 2>&1 &
pids+=($!)
nport=$(free_port)
cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx.err;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx_body;
  proxy_temp_path $work/nginx_proxy;
  fastcgi_temp_path $work/nginx_fcgi;
  uwsgi_temp_path $work/nginx_uwsgi;
  scgi_temp_path $work/nginx_scgi;
  sendfile on;
  server { listen 127.0.0.1:$nport; root $root; }
}
CONF
nginx -c "$work/nginx.conf" &
pids+=($!)
# The same files behind Basic auth on every core: the peer for the small GETs
# of a server that checks every request's login on all its threads.
aport=$(free_port)
printf 'u:%s\n' "$(openssl passwd -apr1 p)" >"$work/htpasswd"
sed -e "s/^worker_processes 1;/worker_processes auto;/" -e "s|^pid .*|pid $work/nginx-auth.pid;|" \
  -e "s|error_log .*|error_log $work/nginx-auth.err;|" \
  -e "s|listen 127.0.0.1:$nport; root $root;|listen 127.0.0.1:$aport; root $root; auth_basic q; auth_basic_user_file $work/htpasswd;|" \
  "$work/nginx.conf" >"$work/nginx-auth.conf"
nginx -c "$work/nginx-auth.conf" &
pids+=($!)

for _ in $(seq 1 100); do
  grep -q "listening on" "$work/ours.log" && curl -s -o /dev/null "http://127.0.0.1:$rport/" && curl -s -o /dev/null "http://127.0.0.1:$nport/small.bin" &&
    curl -s -o /dev/null -u u:p "http://127.0.0.1:$aport/small.bin" && break
  sleep 0.1
done
oport=$(awk '/listening on/ {print $3}' "$work/ours.log")
ours="http://127.0.0.1:$oport"
rcl="http://127.0.0.1:$rport"
ngx="http://127.0.0.1:$nport"
ngx_auth="http://127.0.0.1:$aport"

rss() { awk -v k="$1:" '$1 == k {print $2}' "/proc/$ours_pid/status"; }
get_rate() { curl -s -o /dev/null -H "Authorization: $auth" -w '%{speed_download}' "$1/big.bin"; }
put_rate() { curl -s -o /dev/null -H "Authorization: $auth" -H 'Expect:' -T "$work/big.bin" -w '%{speed_upload}' "$1/up-$2.bin"; }
small_rps() { wrk -t4 -c32 -d5s -H "Authorization: $auth" "$1/small.bin" | awk '/Requests\/sec/ {print $2}'; }
propfind_time() {
  local total=0
  for _ in 1 2 3; do
    t=$(curl -s -o /dev/null -X PROPFIND -H 'Depth: 1' -H "Authorization: $auth" -w '%{time_total}' "$1/many/")
    total=$(awk -v a="$total" -v b="$t" 'BEGIN {print a + b}')
  done
  echo "$total"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

base_rss=$(rss VmRSS)
o_get=$(get_rate "$ours"); r_get=$(get_rate "$rcl"); n_get=$(get_rate "$ngx")
o_put=$(put_rate "$ours" ours); r_put=$(put_rate "$rcl" rclone)
peak_rss=$(rss VmHWM)
o_small=$(small_rps "$ours"); r_small=$(small_rps "$rcl"); n_small=$(small_rps "$ngx"); a_small=$(small_rps "$ngx_auth")
o_pf=$(propfind_time "$ours"); r_pf=$(propfind_time "$rcl")

printf 'webdav: %s MiB GET %.0f MB/s; ratio to rclone %s, to nginx %s (targets: >= 1 and >= 0.8)\n' "$mib" \
  "$(awk -v a="$o_get" 'BEGIN {print a / 1e6}')" "$(ratio "$o_get" "$r_get")" "$(ratio "$o_get" "$n_get")"
printf 'webdav: 4 KiB GETs, 32 connections %s req/s; ratio to rclone %s, to nginx %s, to nginx with Basic auth on all cores %s\n' \
  "$o_small" "$(ratio "$o_small" "$r_small")" "$(ratio "$o_small" "$n_small")" "$(ratio "$o_small" "$a_small")"
printf 'webdav: PROPFIND depth 1 of 10,000 entries %.3f s for 3; ratio to rclone %s (time of rclone / ours)\n' \
  "$o_pf" "$(ratio "$r_pf" "$o_pf")"
printf 'webdav: %s MiB PUT %.0f MB/s; ratio to rclone %s\n' "$mib" \
  "$(awk -v a="$o_put" 'BEGIN {print a / 1e6}')" "$(ratio "$o_put" "$r_put")"
printf 'webdav: peak RSS %s KiB, growth over the large transfers %s KiB (target < 65536)\n' \
  "$peak_rss" "$((peak_rss - base_rss))"
