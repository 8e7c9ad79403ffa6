# Sourced by the benchmark scripts. served_port LOG [TENTHS]: waits up to
# TENTHS tenths of a second (default 100) for webdav_serve's "listening on"
# line in LOG and prints the port; a server that never says it stops the
# run with its log, instead of the run measuring 127.0.0.1 without a port.
served_port() {
  local log="$1" tries="${2:-100}" port=""
  for _ in $(seq 1 "$tries"); do
    port="$(awk '/listening on/ { print $3; exit }' "$log" 2>/dev/null)"
    [ -n "$port" ] && break
    sleep 0.1
  done
  if [ -z "$port" ]; then
    echo "the server did not start:" >&2
    cat "$log" >&2 || true
    exit 1
  fi
  echo "$port"
}
