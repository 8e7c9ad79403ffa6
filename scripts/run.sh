#!/usr/bin/env bash
# Installs what is missing, builds the release programs and runs what exists.
# The host has no screens yet, so this runs the helper service in the
# foreground (console mode) with its socket and data in a private folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
build="${QL_RUN_BUILD_DIR:-build/release}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQL_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)"

state="${QL_RUN_STATE_DIR:-$root/build/run-state}"
mkdir -p "$state/data" && chmod 700 "$state" "$state/data"
export QUILVPN_HELPER_SOCKET="${QUILVPN_HELPER_SOCKET:-$state/quilvpn-helper.sock}"
export QUILVPN_DATA_DIR="${QUILVPN_DATA_DIR:-$state/data}"
echo "run: helper service in console mode, socket $QUILVPN_HELPER_SOCKET (Ctrl-C stops it)"
exec "$build/bin/quilvpn_helper" console
