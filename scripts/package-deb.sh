#!/usr/bin/env bash
# Makes the Debian package quilvpn_<version>_<arch>.deb from a build tree:
#
#   scripts/package-deb.sh <build-dir> <output-dir>
#
# and prints its path. `make package` runs it on the release build; the
# package tests run it on the test build. Settings (environment):
#   QL_PACKAGE_VERSION      the package's version (default: the project's)
#   QL_UPDATE_KEY           a release's public update key (Ed25519, PEM), put
#                           into the data folder as update-key.pem so the helper
#                           installs updates signed with its private half;
#                           without it updates stay refused (update_key_missing)
#   QL_UPDATE_SIGNING_KEY   the private update key: writes <package>.sig, the
#                           signature a release publishes beside the package
#   QL_PACKAGE_COMPRESSION  dpkg-deb's compressor and level (default "xz 6";
#                           the tests use "gzip 1")
#   QL_PACKAGE_MAINTAINER   the Maintainer field
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
pkg="$root/packaging"

if [ $# -ne 2 ]; then
  echo "usage: $0 <build-dir> <output-dir>" >&2
  exit 2
fi
# An Ed25519 key of the given kind ("public" or "private") in PEM, or a clear
# refusal: a wrong key would make every update fail only on the users' side.
check_key() {
  local kind="$1" file="$2" text
  if [ "$kind" = public ]; then
    text="$(openssl pkey -pubin -in "$file" -noout -text 2>/dev/null | head -n 1)" || true
  else
    text="$(openssl pkey -in "$file" -noout -text 2>/dev/null | head -n 1)" || true
  fi
  case "$text" in
    ED25519*) ;;
    *)
      echo "package-deb: $file is not an Ed25519 $kind key in PEM" >&2
      exit 1
      ;;
  esac
}
[ -z "${QL_UPDATE_KEY:-}" ] || check_key public "$QL_UPDATE_KEY"
[ -z "${QL_UPDATE_SIGNING_KEY:-}" ] || check_key private "$QL_UPDATE_SIGNING_KEY"

build="$(cd "$1" && pwd)"
mkdir -p "$2"
out="$(cd "$2" && pwd)"

version="${QL_PACKAGE_VERSION:-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")}"
if [ -z "$version" ]; then
  echo "package-deb: no version (is $build a configured build folder?)" >&2
  exit 1
fi
arch="$(dpkg --print-architecture)"
maintainer="${QL_PACKAGE_MAINTAINER:-Quillon Link developers <packages@quillon-link.example>}"
program_dir=usr/lib/quilvpn
data_dir=var/lib/quilvpn

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# dpkg-shlibdeps treats libraries found below debian/<package> as the
# package's own (libapp.so), so the tree is staged there.
stage="$work/debian/quilvpn"
mkdir -p "$stage"

DESTDIR="$stage" cmake --install "$build" --prefix /usr --strip >/dev/null
for program in quilvpn quilvpn_helper ql_paste_helper; do
  if [ ! -f "$stage/$program_dir/$program" ]; then
    echo "package-deb: $program is missing from the build" >&2
    exit 1
  fi
done
# The launcher on the PATH; the host finds its library and the helper through
# its real folder (/proc/self/exe), not through this link.
mkdir -p "$stage/usr/bin"
ln -s ../lib/quilvpn/quilvpn "$stage/usr/bin/quilvpn"
find "$stage/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +
install -D -m 0644 "$pkg/deb/QuilVpnHelper.service" "$stage/lib/systemd/system/QuilVpnHelper.service"
install -D -m 0644 "$pkg/deb/copyright" "$stage/usr/share/doc/quilvpn/copyright"
date="$(date -R -d "@${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}")"
printf 'quilvpn (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
  "$version" "$version" "$maintainer" "$date" | gzip -9n >"$stage/usr/share/doc/quilvpn/changelog.gz"
if [ -n "${QL_UPDATE_KEY:-}" ]; then
  install -D -m 0644 "$QL_UPDATE_KEY" "$stage/$data_dir/update-key.pem"
  # The data folder is private on purpose (the service's logs and keys).
  mkdir -p "$stage/usr/share/lintian/overrides"
  echo "quilvpn: non-standard-dir-perm 0700 != 0755 [$data_dir/]" >"$stage/usr/share/lintian/overrides/quilvpn"
fi

# Nothing the package installs is writable by anyone but root: pkexec runs
# the helper from the program folder as root.
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/$program_dir/quilvpn" "$stage/$program_dir/quilvpn_helper" "$stage/$program_dir/ql_paste_helper"
# The service's data folder is root's alone (logs, keys of the servers).
[ ! -d "$stage/$data_dir" ] || chmod 0700 "$stage/$data_dir"

printf 'Source: quilvpn\n\nPackage: quilvpn\nArchitecture: any\n' >"$work/debian/control"
shlibs="$(cd "$work" && dpkg-shlibdeps -O -e"$stage/$program_dir/quilvpn" -e"$stage/$program_dir/quilvpn_helper" \
  -e"$stage/$program_dir/ql_paste_helper" -e"$stage/$program_dir/data/libapp.so" 2>"$work/shlibdeps.log" |
  sed -n 's/^shlibs:Depends=//p')" || {
  cat "$work/shlibdeps.log" >&2
  exit 1
}
# The helper's own needs beside the libraries: the firewall and WireGuard
# tools, pkexec for the host's elevation, adduser for the access group. The
# screens' QML imports Qt's own QML modules at run time, which no library
# dependency names. The screens' texts carry colour emoji ("🌍", "🇷🇺",
# "⚠️"), which draw as empty boxes without a font that has them.
qml_modules="qml6-module-qtqml, qml6-module-qtqml-models, qml6-module-qtqml-workerscript, qml6-module-qtquick"
qml_modules="$qml_modules, qml6-module-qtquick-controls, qml6-module-qtquick-layouts"
qml_modules="$qml_modules, qml6-module-qtquick-templates, qml6-module-qtquick-window"
depends="$shlibs, adduser, fonts-noto-color-emoji, nftables, pkexec, wireguard-tools, $qml_modules"

mkdir -p "$stage/DEBIAN"
size="$(du -sk --exclude=DEBIAN "$stage" | cut -f1)"
sed -e "s|@VERSION@|$version|" -e "s|@ARCH@|$arch|" -e "s|@MAINTAINER@|$maintainer|" -e "s|@SIZE@|$size|" \
  -e "s|@DEPENDS@|$depends|" "$pkg/deb/control.in" >"$stage/DEBIAN/control"
for script in postinst prerm postrm; do
  install -m 0755 "$pkg/deb/$script" "$stage/DEBIAN/$script"
done
(cd "$stage" && find . -type f ! -path './DEBIAN/*' -printf '%P\0' | LC_ALL=C sort -z | xargs -0 md5sum) \
  >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

deb="$out/quilvpn_${version}_${arch}.deb"
rm -f "$deb" "$deb.sig"
read -r compressor level <<<"${QL_PACKAGE_COMPRESSION:-xz 6}"
dpkg-deb --root-owner-group -Z"$compressor" -z"${level:-6}" --build "$stage" "$deb" >/dev/null

if [ -n "${QL_UPDATE_SIGNING_KEY:-}" ]; then
  openssl pkeyutl -sign -rawin -inkey "$QL_UPDATE_SIGNING_KEY" -in "$deb" -out "$deb.sig"
  openssl pkey -in "$QL_UPDATE_SIGNING_KEY" -pubout -out "$work/signing-public.pem"
  openssl pkeyutl -verify -rawin -pubin -inkey "$work/signing-public.pem" -in "$deb" -sigfile "$deb.sig" >/dev/null
fi
echo "$deb"
