# Shared by the package tests (sourced, bash). Gives:
#   check / refute / fail / finish
#                           assertions that go on after a failure, a summary
#   skip <why>              exit 77, which CTest reports as skipped
#   throwaway_system "$@"   re-runs the calling test inside a new mount and
#                           network namespace and builds a throwaway system
#                           there: an overlay over / whose changes go to a
#                           tmpfs, with its own /run, /tmp and no network
#                           but loopback. $ROOT is its root, $UPPER what
#                           changed in it; `inside ...` runs a command in it.
# and the packages the fixture made: $DEB1 (the first build, which carries the
# update key), $DEB2 (a second build, a later version, signed: $DEB2.sig),
# $RELEASE_KEY/$RELEASE_PUB (the update key pair) and $OTHER_KEY.
set -uo pipefail

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# check <description> <command...>: the command must succeed.
check() {
  local what="$1"
  shift
  if ! "$@"; then fail "$what"; fi
}
# refute <description> <command...>: the command must fail.
refute() {
  local what="$1"
  shift
  if "$@"; then fail "$what"; fi
}
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
  exit 0
}
skip() {
  echo "skipped: $*"
  exit 77
}

PKG_DIR="${QL_PACKAGE_TEST_DIR:?}"
DEB1="$PKG_DIR/v1/quilvpn_0.1.0_$(dpkg --print-architecture).deb"
DEB2="$PKG_DIR/v2/quilvpn_0.1.0+1_$(dpkg --print-architecture).deb"
RELEASE_KEY="$PKG_DIR/keys/release.key"
RELEASE_PUB="$PKG_DIR/keys/release.pub"
OTHER_KEY="$PKG_DIR/keys/other.key"
V1=0.1.0
V2=0.1.0+1

throwaway_system() {
  if [ -z "${QL_IN_THROWAWAY:-}" ]; then
    [ "$(id -u)" -eq 0 ] || skip "needs root for a throwaway system"
    [ -f "$DEB1" ] && [ -f "$DEB2" ] || { echo "the packages are missing (package.build)" >&2; exit 1; }
    unshare --mount --net --propagation private true 2>/dev/null || skip "no mount and network namespaces here"
    exec env QL_IN_THROWAWAY=1 unshare --mount --net --propagation private -- bash "$0" "$@"
  fi
  TOP="$(mktemp -d /tmp/ql-throwaway.XXXXXX)"
  # Everything below TOP lives in this namespace only; the empty folder on
  # the real /tmp goes when the test ends.
  trap 'cd /; umount -R -l "$TOP" 2>/dev/null; rmdir "$TOP" 2>/dev/null' EXIT
  mount -t tmpfs -o mode=0755 tmpfs "$TOP"
  mkdir "$TOP/upper" "$TOP/work" "$TOP/root"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$TOP/upper,workdir=$TOP/work" "$TOP/root"
  ROOT="$TOP/root"
  UPPER="$TOP/upper"
  mount -t proc proc "$ROOT/proc"
  mount --rbind /dev "$ROOT/dev"
  mount -t tmpfs -o mode=0755 tmpfs "$ROOT/run"
  mount -t tmpfs -o mode=1777 tmpfs "$ROOT/tmp"
  # The build's programs (helper_command, data/) are run inside. A checkout
  # below /tmp (or on a mount of its own, which the overlay does not show)
  # has no such folder here: it is bound in at its own path, read-only, so
  # nothing done inside reaches the real build.
  if [ -n "${QL_BIN_DIR:-}" ] && [ ! -d "$ROOT$QL_BIN_DIR" ]; then
    mkdir -p "$ROOT$QL_BIN_DIR"
    mount --bind "$QL_BIN_DIR" "$ROOT$QL_BIN_DIR"
    mount -o remount,bind,ro "$ROOT$QL_BIN_DIR"
  fi
  # systemctl works on unit files offline and ignores what needs a running
  # systemd (daemon-reload, start, stop); the marker makes the maintainer
  # scripts and the helper treat the system as systemd's.
  mkdir -p "$ROOT/run/systemd/system"
  ip link set lo up 2>/dev/null || true
  # The packages as a download would leave them, inside the system.
  mkdir -p "$ROOT/tmp/packages"
  cp "$DEB1" "$DEB1.sig" "$DEB2" "$DEB2.sig" "$ROOT/tmp/packages/"
  IN_DEB1="/tmp/packages/$(basename "$DEB1")"
  IN_DEB2="/tmp/packages/$(basename "$DEB2")"
}

# The maintainer scripts of the first build, at /tmp/maint inside the system,
# to run them again by hand.
unpack_scripts() {
  dpkg-deb -e "$DEB1" "$ROOT/tmp/maint"
}

# Runs a command as root inside the throwaway system, with a clean
# environment (plus any NAME=value given before the command).
inside() {
  chroot "$ROOT" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    SYSTEMD_OFFLINE=1 ASAN_OPTIONS=detect_leaks=0 "$@"
}

installed_version() {
  inside dpkg-query -W -f '${Status} ${Version}' quilvpn 2>/dev/null
}

mode_of() { stat -c '%a %U:%G' "$ROOT$1" 2>/dev/null; }
