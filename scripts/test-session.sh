#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked
# gnome-keyring, so secure-store tests talk to a real Secret Service. The
# keyring daemon keeps its files in a folder of this run only: daemons of
# runs side by side would otherwise share ~/.local/share/keyrings and reload
# each other's writes, so a secret just written could read back as missing.
#   test-session.sh ctest -j8 ...
set -euo pipefail
keyring_home="$(mktemp -d)"
trap 'rm -rf "$keyring_home"' EXIT
export QL_KEYRING_HOME="$keyring_home"
status=0
dbus-run-session -- sh -c 'echo -n test | XDG_DATA_HOME="$QL_KEYRING_HOME" gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "$@"' sh "$@" || status=$?
exit "$status"
