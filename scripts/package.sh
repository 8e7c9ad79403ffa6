#!/usr/bin/env bash
# `make package`: builds the release programs (build/release, shared with
# `make run`) with Debian's hardening flags and makes the Debian package
# build/package/quilvpn_<version>_<arch>.deb from them. The settings of
# scripts/package-deb.sh apply: QL_UPDATE_KEY puts a release's public update
# key into the package, QL_UPDATE_SIGNING_KEY writes <package>.sig.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
build="${QL_RUN_BUILD_DIR:-build/release}"
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQL_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)"
cmake --build "$build" -j "${QL_JOBS:-$(nproc)}"
deb="$(bash scripts/package-deb.sh "$build" "${QL_PACKAGE_DIR:-build/package}")"
lintian --fail-on error "$deb"
echo "package: $deb"
[ ! -f "$deb.sig" ] || echo "package: $deb.sig"
