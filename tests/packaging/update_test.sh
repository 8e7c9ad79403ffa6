#!/usr/bin/env bash
# An update as the product does it, in a throwaway system: the installed
# helper service gets "applyupdate" for a downloaded package, starts its
# update runner (detached: no systemd runs here), which checks the digest
# and the signature with the update key the first build installed and then
# installs the package with dpkg. A package without a signature or signed by
# another key is never installed.
source "$(dirname "$0")/package_test_lib.sh"
throwaway_system "$@"

tool="$QL_BIN_DIR/helper_command"
[ -x "$tool" ] || { echo "helper_command is not built" >&2; exit 1; }

out="$(inside dpkg -i "$IN_DEB1" 2>&1)" || fail "install: $out"
check "the first build is installed" test "$(installed_version)" = "install ok installed $V1"

# The service as systemd would start it: the installed program, no arguments.
chroot "$ROOT" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin SYSTEMD_OFFLINE=1 ASAN_OPTIONS=detect_leaks=0 \
  /usr/lib/quilvpn/quilvpn_helper >"$TOP/helper.out" 2>&1 &
helper=$!
for _ in $(seq 100); do
  [ -S "$ROOT/run/quilvpn-helper.sock" ] && break
  sleep 0.1
done
check "the service listens" test -S "$ROOT/run/quilvpn-helper.sock"

log="$ROOT/var/lib/quilvpn/update.log"
# apply <package> <sha256>: asks the service and waits for the runner's last line.
apply() {
  local lines reply
  lines="$( (cat "$log" 2>/dev/null || true) | wc -l)"
  reply="$(inside "$tool" applyupdate "PATH=$1" "SHA=$2")"
  if [ "$reply" != "OK " ]; then
    fail "applyupdate $1: $reply"
    return
  fi
  for _ in $(seq 600); do
    tail -n +"$((lines + 1))" "$log" 2>/dev/null | grep -Eq 'relaunch|failed|mismatch' && break
    sleep 0.5
  done
  tail -n +"$((lines + 1))" "$log" | tr -d '\r'
}

mkdir -p "$ROOT/tmp/downloads"
sha2="$(sha256sum "$DEB2" | cut -d' ' -f1)"

# Without a signature.
cp "$DEB2" "$ROOT/tmp/downloads/unsigned.deb"
lines="$(apply /tmp/downloads/unsigned.deb "$sha2")"
echo "$lines"
check "unsigned: refused" grep -qx "update-runner: signature check failed: signature_missing" <<<"$lines"
check "unsigned: never installed" test "$(installed_version)" = "install ok installed $V1"

# Signed by a key the installation does not know.
cp "$DEB2" "$ROOT/tmp/downloads/other.deb"
openssl pkeyutl -sign -rawin -inkey "$OTHER_KEY" -in "$DEB2" -out "$ROOT/tmp/downloads/other.deb.sig"
lines="$(apply /tmp/downloads/other.deb "$sha2")"
echo "$lines"
check "wrongly signed: refused" grep -qx "update-runner: signature check failed: signature_invalid" <<<"$lines"
check "wrongly signed: never installed" test "$(installed_version)" = "install ok installed $V1"

# The release's signature, but the digest of another file.
cp "$DEB2" "$DEB2.sig" "$ROOT/tmp/downloads/"
in2="/tmp/downloads/$(basename "$DEB2")"
lines="$(apply "$in2" "$(sha256sum "$DEB1" | cut -d' ' -f1)")"
check "wrong digest: refused" grep -q "update-runner: SHA mismatch" <<<"$lines"
check "wrong digest: never installed" test "$(installed_version)" = "install ok installed $V1"

# The signed package with its digest: installed by dpkg.
lines="$(apply "$in2" "$sha2")"
echo "$lines"
check "signed: checked and installed" grep -qx "update-runner: installer finished" <<<"$lines"
check "signed: signature ok" grep -qx "update-runner: signature ok" <<<"$lines"
check "the second build is installed" test "$(installed_version)" = "install ok installed $V2"
check "its configure step ran: the service is enabled" \
  test -L "$ROOT/etc/systemd/system/multi-user.target.wants/QuilVpnHelper.service"
check "the update key stays in place" cmp -s "$ROOT/var/lib/quilvpn/update-key.pem" "$RELEASE_PUB"
left="$(find "$ROOT/var/lib/quilvpn/update" -mindepth 1 -maxdepth 1 2>/dev/null)"
check "the runner's private copies are gone ($left)" test -z "$left"

kill "$helper" 2>/dev/null
wait "$helper" 2>/dev/null
finish
