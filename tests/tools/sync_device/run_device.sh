#!/bin/sh
# run_device.sh HOME_DIR PROGRAM ARGS...
# Runs PROGRAM (the headless sync_device) as if it were a user of its own:
# HOME and the XDG folders under HOME_DIR, and a D-Bus session of its own
# with an unlocked keyring in it, so its preferences, secrets, folder index
# and single-instance files are its own and nothing of the caller's is seen.
# Standard input and output pass through.
set -eu
home="$1"
shift
mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/runtime"
chmod 700 "$home/runtime"
export HOME="$home"
export XDG_CONFIG_HOME="$home/.config"
export XDG_DATA_HOME="$home/.local/share"
export XDG_CACHE_HOME="$home/.cache"
export XDG_RUNTIME_DIR="$home/runtime"
exec dbus-run-session -- sh -c \
  'printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "$@"' sh "$@"
