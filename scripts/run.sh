#!/usr/bin/env bash
# Installs what is missing, builds the release programs and runs them: the
# helper service in console mode as the invoking user (socket in the user's
# runtime folder, data in the user's state folder), then the desktop host.
# Quitting the host (or Ctrl-C) stops the helper too.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
build="${QL_RUN_BUILD_DIR:-build/release}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQL_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)"

runtime="${XDG_RUNTIME_DIR:-}"
if [ -z "$runtime" ] || [ ! -d "$runtime" ]; then
  runtime="$root/build/run-state/runtime"
  mkdir -p "$runtime" && chmod 700 "$runtime"
fi
state="${XDG_STATE_HOME:-$HOME/.local/state}/quilvpn"
mkdir -p "$state/helper" && chmod 700 "$state" "$state/helper"
export QUILVPN_HELPER_SOCKET="${QUILVPN_HELPER_SOCKET:-$runtime/quilvpn-helper.sock}"
export QUILVPN_DATA_DIR="${QUILVPN_DATA_DIR:-$state/helper}"

echo "run: helper service in console mode, socket $QUILVPN_HELPER_SOCKET, data $QUILVPN_DATA_DIR"
"$build/bin/quilvpn_helper" console &
helper=$!
trap 'kill "$helper" 2>/dev/null; wait "$helper" 2>/dev/null || true' EXIT
# The host opens the socket on its first helper command; give the helper a
# moment to bind it so that first command does not race the start-up.
for _ in $(seq 50); do
  [ -S "$QUILVPN_HELPER_SOCKET" ] && break
  kill -0 "$helper" 2>/dev/null || { echo "run: the helper service ended" >&2; exit 1; }
  sleep 0.1
done
echo "run: desktop host (quit from the tray, or Ctrl-C)"
"$build/bin/quilvpn" "$@"
