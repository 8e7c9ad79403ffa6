#!/usr/bin/env bash
# Makes the packages the other package tests use, from this (test) build:
#   v1/quilvpn_0.1.0_<arch>.deb      with the release's public update key, and
#                                    the .sig the packaging writes with its private half
#   v2/quilvpn_0.1.0+1_<arch>.deb    the same build as a later version, with
#                                    its signature .sig by the release key
# and the keys (keys/release.key and .pub, keys/other.key).
set -euo pipefail
build="$1"
out="${QL_PACKAGE_TEST_DIR:?}"
[ "$(id -u)" -eq 0 ] || { echo "skipped: the package tests need root"; exit 77; }
command -v dpkg-deb >/dev/null && command -v lintian >/dev/null || {
  echo "dpkg-dev and lintian are missing (scripts/install-deps.sh)" >&2
  exit 1
}
rm -rf "$out"
mkdir -p "$out/keys" "$out/v1" "$out/v2"
openssl genpkey -algorithm ed25519 -out "$out/keys/release.key"
openssl pkey -in "$out/keys/release.key" -pubout -out "$out/keys/release.pub"
openssl genpkey -algorithm ed25519 -out "$out/keys/other.key"

# Fast compression: the test build's library is large and the packages are
# only unpacked here.
export QL_PACKAGE_COMPRESSION="gzip 1"
deb1="$(QL_UPDATE_KEY="$out/keys/release.pub" QL_UPDATE_SIGNING_KEY="$out/keys/release.key" \
  bash "$QL_SOURCE_DIR/scripts/package-deb.sh" "$build" "$out/v1")"
echo "built $deb1"

# The second build: the first one's tree under a later version (making the
# package again would repeat the slow dependency scan of the large test
# library for the same files).
tree="$out/v2/tree"
dpkg-deb -R "$deb1" "$tree"
sed -i 's/^Version: .*/Version: 0.1.0+1/' "$tree/DEBIAN/control"
deb2="$out/v2/quilvpn_0.1.0+1_$(dpkg --print-architecture).deb"
dpkg-deb --root-owner-group -Zgzip -z1 --build "$tree" "$deb2" >/dev/null
rm -rf "$tree"
openssl pkeyutl -sign -rawin -inkey "$out/keys/release.key" -in "$deb2" -out "$deb2.sig"
echo "built $deb2"
