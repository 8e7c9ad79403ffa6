#!/usr/bin/env bash
# What the package holds: every file root's and nothing writable by others
# (pkexec runs the helper from the program folder as root), the programs,
# the launcher, the desktop entry, the unit, the update key; its declared
# dependencies; lintian without errors; the signature the packaging wrote.
source "$(dirname "$0")/package_test_lib.sh"
[ -f "$DEB1" ] || { echo "the packages are missing (package.build)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

listing="$(dpkg-deb -c "$DEB1")"
# "<mode> <owner> <path>" per entry, the path without its leading "./".
entries="$(awk '{ p = $6; sub(/^\.\//, "", p); print $1, $2, p }' <<<"$listing")"

expect_entry() {
  local mode="$1" path="$2"
  grep -qxF -- "$mode root/root $path" <<<"$entries" || fail "$path: want $mode root/root, have: $(grep -F -- " $path" <<<"$entries")"
}
expect_entry -rwxr-xr-x usr/lib/quilvpn/quilvpn
expect_entry -rwxr-xr-x usr/lib/quilvpn/quilvpn_helper
expect_entry -rwxr-xr-x usr/lib/quilvpn/ql_paste_helper
expect_entry -rw-r--r-- usr/lib/quilvpn/data/libapp.so
expect_entry drwxr-xr-x usr/lib/quilvpn/
expect_entry drwxr-xr-x usr/lib/quilvpn/data/
expect_entry -rw-r--r-- lib/systemd/system/QuilVpnHelper.service
expect_entry -rw-r--r-- usr/share/applications/quilvpn.desktop
expect_entry -rw-r--r-- usr/share/icons/hicolor/scalable/apps/quilvpn.svg
expect_entry -rw-r--r-- usr/share/man/man1/quilvpn.1.gz
expect_entry -rw-r--r-- usr/share/polkit-1/actions/org.quillon.link.unlock.policy
expect_entry -rw-r--r-- usr/share/doc/quilvpn/copyright
expect_entry drwx------ var/lib/quilvpn/
expect_entry -rw-r--r-- var/lib/quilvpn/update-key.pem
expect_entry -rw-r--r-- usr/share/lintian/overrides/quilvpn
check "the launcher on the PATH" grep -q ' usr/bin/quilvpn -> ../lib/quilvpn/quilvpn$' <<<"$(awk '{ p = $6; sub(/^\.\//, "", p); print $1, p, $7, $8 }' <<<"$listing")"

# Owners and modes of everything.
while read -r mode owner path; do
  [ "$owner" = root/root ] || fail "$path belongs to $owner"
  case "$mode" in
    l*) ;;
    ?????w???? | ????????w?) fail "$path is writable by others than root ($mode)" ;;
  esac
  case "$mode" in ???s* | ??????s*) fail "$path is set-id ($mode)" ;; esac
done <<<"$entries"

dpkg-deb -x "$DEB1" "$work/tree"
dpkg-deb -e "$DEB1" "$work/control"
check "the unit is the one the helper's install command writes" \
  cmp -s "$work/tree/lib/systemd/system/QuilVpnHelper.service" "$QL_SOURCE_DIR/packaging/deb/QuilVpnHelper.service"
check "the update key is the release's" cmp -s "$work/tree/var/lib/quilvpn/update-key.pem" "$RELEASE_PUB"
check "desktop entry" desktop-file-validate "$work/tree/usr/share/applications/quilvpn.desktop"
policy="$work/tree/usr/share/polkit-1/actions/org.quillon.link.unlock.policy"
check "the unlock action is well-formed polkit policy" xmllint --noout "$policy"
# Every unlock asks again: a kept authorisation would open the lock unasked.
check "the unlock action never keeps an authorisation" test "$(grep -c '>auth_self<' "$policy")" = 3
check "the host finds its library beside it, not in a build folder" \
  test "$(readelf -d "$work/tree/usr/lib/quilvpn/quilvpn" | sed -n 's/.*RUNPATH.*\[\(.*\)\]/\1/p')" = '$ORIGIN/data'
for f in quilvpn quilvpn_helper ql_paste_helper data/libapp.so; do
  readelf -S "$work/tree/usr/lib/quilvpn/$f" | grep -q '\.debug_info' && fail "$f is not stripped"
done

control="$(cat "$work/control/control")"
field() { sed -n "s/^$1: //p" <<<"$control"; }
check "package name" test "$(field Package)" = quilvpn
check "version" test "$(field Version)" = "$V1"
check "architecture" test "$(field Architecture)" = "$(dpkg --print-architecture)"
depends="$(field Depends)"
for dep in nftables wireguard-tools pkexec adduser libqt6core6 libqt6widgets6 libssl3 libqt6keychain1 \
  libqt6quickwidgets6 qml6-module-qtquick-controls qml6-module-qtquick-layouts fonts-noto-color-emoji; do
  grep -Eq "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
check "recommendations" test "$(field Recommends)" = "ffmpeg, gnome-keyring"
for script in postinst prerm postrm; do
  check "$script is executable" test -x "$work/control/$script"
  check "$script parses" sh -n "$work/control/$script"
done
check "md5sums match the files" bash -c "cd '$work/tree' && md5sum --quiet -c '$work/control/md5sums'"

# lintian: no errors (warnings and notes are printed for the record).
if ! lintian --fail-on error "$DEB1"; then
  fail "lintian reports errors"
fi

# The signature the packaging wrote verifies with the release's public key,
# and only for this package.
check "the package's signature" openssl pkeyutl -verify -rawin -pubin -inkey "$RELEASE_PUB" -in "$DEB1" -sigfile "$DEB1.sig"
if openssl pkeyutl -verify -rawin -pubin -inkey "$RELEASE_PUB" -in "$DEB2" -sigfile "$DEB1.sig" >/dev/null 2>&1; then
  fail "the signature verifies for another package"
fi
# A key that is not an Ed25519 public key is refused before anything is made.
if out="$(QL_UPDATE_KEY="$RELEASE_KEY" bash "$QL_SOURCE_DIR/scripts/package-deb.sh" /nonexistent "$work/out" 2>&1)"; then
  fail "a private key was taken as the public update key"
fi
grep -q "is not an Ed25519 public key" <<<"$out" || fail "no clear refusal of the wrong key: $out"

finish
