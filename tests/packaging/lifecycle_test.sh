#!/usr/bin/env bash
# Install, upgrade, remove and purge in a throwaway system: the access group
# holds the user who installed through sudo, the service is installed and
# enabled through the helper's own install command, the data folder survives
# the upgrade, each maintainer script can run twice, and nothing is left
# after the purge.
source "$(dirname "$0")/package_test_lib.sh"
throwaway_system "$@"

UNIT_LINK=/etc/systemd/system/multi-user.target.wants/QuilVpnHelper.service
inside useradd --create-home --shell /bin/sh desk
unpack_scripts

# ---- install, as "sudo apt install ./quilvpn.deb" by the user desk
out="$(inside SUDO_USER=desk dpkg -i "$IN_DEB1" 2>&1)" || fail "install: $out"
echo "$out"
check "installed" test "$(installed_version)" = "install ok installed $V1"
group="$(inside getent group quilvpn)"
check "the group quilvpn exists and holds desk ($group)" grep -Eq '^quilvpn:x:[0-9]+:(.*,)?desk(,|$)' <<<"$group"
check "the group is a system group" test "$(cut -d: -f3 <<<"$group")" -lt 1000
check "the user is told that a new login makes it count" grep -q "Log out and in again" <<<"$out"
check "data folder root's alone" test "$(mode_of /var/lib/quilvpn)" = "700 root:root"
check "the release's update key in the data folder" cmp -s "$ROOT/var/lib/quilvpn/update-key.pem" "$RELEASE_PUB"
check "the service is enabled" test "$(readlink "$ROOT$UNIT_LINK")" = /lib/systemd/system/QuilVpnHelper.service
check "the package's unit is used as it is (no copy in /etc)" test ! -e "$ROOT/etc/systemd/system/QuilVpnHelper.service"
verify="$(inside systemd-analyze verify /lib/systemd/system/QuilVpnHelper.service 2>&1)" || fail "systemd-analyze verify: $verify"
check "systemd-analyze verify is silent ($verify)" test -z "$verify"
check "the launcher runs the installed helper's folder" test "$(inside readlink -f /usr/bin/quilvpn)" = /usr/lib/quilvpn/quilvpn
refute "every library of the host resolves" grep -q 'not found' <<<"$(inside ldd /usr/lib/quilvpn/quilvpn)"
check "the installed helper runs" test "$(inside /usr/lib/quilvpn/quilvpn_helper --version)" = "0.1.0"

# ---- the configure step again (dpkg-reconfigure, a second run): no change
before="$(inside getent group quilvpn)"
again="$(inside SUDO_USER=desk /tmp/maint/postinst configure "$V1" 2>&1 | sed 's/^/  /')" ||
  fail "postinst configure twice"
check "postinst twice leaves the group as it was" test "$(inside getent group quilvpn)" = "$before"
refute "postinst twice says nothing new about the group ($again)" grep -q 'Log out' <<<"$again"
check "still enabled" test -L "$ROOT$UNIT_LINK"

# ---- the service's data, then an upgrade to the second build
echo "[helper] a line of an earlier run" >"$ROOT/var/lib/quilvpn/helper.log"
mkdir -p "$ROOT/var/lib/quilvpn/boot" && echo "start" >"$ROOT/var/lib/quilvpn/boot/vpn-start"
out="$(inside dpkg -i "$IN_DEB2" 2>&1)" || fail "upgrade: $out"
check "upgraded" test "$(installed_version)" = "install ok installed $V2"
check "the log survives the upgrade" grep -q "a line of an earlier run" "$ROOT/var/lib/quilvpn/helper.log"
check "the boot profile survives the upgrade" test "$(cat "$ROOT/var/lib/quilvpn/boot/vpn-start" 2>/dev/null)" = start
check "the data folder stays private" test "$(mode_of /var/lib/quilvpn)" = "700 root:root"
check "still enabled after the upgrade" test -L "$ROOT$UNIT_LINK"

# ---- removal: the service is stopped and disabled (prerm twice is fine)
for i in 1 2; do
  inside /tmp/maint/prerm remove >/dev/null 2>&1 || fail "prerm remove, run $i"
done
check "disabled by prerm" test ! -e "$ROOT$UNIT_LINK"
out="$(inside dpkg -r quilvpn 2>&1)" || fail "remove: $out"
check "the programs are gone" test ! -e "$ROOT/usr/lib/quilvpn/quilvpn_helper"
check "removal keeps the data" test -f "$ROOT/var/lib/quilvpn/helper.log"
check "removal keeps the group" inside getent group quilvpn >/dev/null

# ---- purge: nothing is left (postrm purge twice is fine)
out="$(inside dpkg --purge quilvpn 2>&1)" || fail "purge: $out"
inside /tmp/maint/postrm purge >/dev/null 2>&1 || fail "postrm purge again"
check "not known to dpkg any more" test -z "$(installed_version)"
check "the data folder is gone" test ! -e "$ROOT/var/lib/quilvpn"
refute "the group is gone" inside getent group quilvpn >/dev/null
check "the user is still there" inside getent passwd desk >/dev/null
left="$(cd "$UPPER" && find . -iname '*quilvpn*' -print)"
check "no file of the package is left anywhere ($left)" test -z "$left"
left="$(grep -l quilvpn "$UPPER/etc/group" "$UPPER/etc/gshadow" 2>/dev/null)"
check "no group entry left ($left)" test -z "$left"

finish
