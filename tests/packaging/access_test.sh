#!/usr/bin/env bash
# The access group in a throwaway system: with the package installed through
# sudo by the user "desk" and the service running as root, the host's own
# client run by desk (a new login: runuser) reaches the service; a user
# outside the group is refused, and so is desk's session from before it was
# added (no new login), which is why the installation asks for one.
source "$(dirname "$0")/package_test_lib.sh"
throwaway_system "$@"

tool="$QL_BIN_DIR/helper_command"
[ -x "$tool" ] || { echo "helper_command is not built" >&2; exit 1; }
inside useradd --create-home --shell /bin/sh desk
inside useradd --create-home --shell /bin/sh guest
# The build folder's programs must be reachable by these users: folders on
# the way are opened up inside this system only (the overlay takes the change).
dir="$QL_BIN_DIR/data"
while [ "$dir" != / ]; do
  [ "$(($(stat -c '%#a' "$ROOT$dir") & 05))" -eq 5 ] || chmod o+rx "$ROOT$dir"
  dir="$(dirname "$dir")"
done

out="$(inside SUDO_USER=desk dpkg -i "$IN_DEB1" 2>&1)" || fail "install: $out"
chroot "$ROOT" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin SYSTEMD_OFFLINE=1 ASAN_OPTIONS=detect_leaks=0 \
  /usr/lib/quilvpn/quilvpn_helper >"$TOP/helper.out" 2>&1 &
helper=$!
for _ in $(seq 100); do
  [ -S "$ROOT/run/quilvpn-helper.sock" ] && break
  sleep 0.1
done
socket="$(inside stat -c '%a %U:%G' /run/quilvpn-helper.sock 2>&1)"
check "the socket is the group's ($socket)" test "$socket" = "660 root:quilvpn"

# as <how...> -- runs the host's client in the throwaway system; its ui.log
# goes to a folder of that user.
as() {
  local user="$1"
  shift
  inside mkdir -p "/tmp/log-$user"
  inside chown "$user" "/tmp/log-$user"
  inside "$@" env QUILVPN_LOG_DIR="/tmp/log-$user" ASAN_OPTIONS=detect_leaks=0 "$tool" ping
}

reply="$(as desk runuser -u desk --)"
check "a member of the group reaches the root service ($reply)" test "$reply" = "OK "
reply="$(as guest runuser -u guest --)"
check "a user outside the group is refused ($reply)" test "$reply" = "not connected"
check "the host's log says why" grep -q "must be in the group quilvpn" "$ROOT/tmp/log-guest/ui.log"
desk_uid="$(inside id -u desk)"
reply="$(as desk setpriv --reuid="$desk_uid" --regid="$desk_uid" --clear-groups --)"
check "desk's session from before the group is refused too ($reply)" test "$reply" = "not connected"
reply="$(inside "$tool" ping)"
check "root still reaches it ($reply)" test "$reply" = "OK "

kill "$helper" 2>/dev/null
wait "$helper" 2>/dev/null
finish
