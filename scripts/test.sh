#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. The whole run sits inside a
# private D-Bus session with an unlocked keyring so the secure-store tests talk
# to a real Secret Service.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh

build="${QL_TEST_BUILD_DIR:-build/test}"
jobs="${QL_JOBS:-$(nproc)}"
# Line tables only (-g1): the sanitizers' reports still name file and line,
# while the tree of test programs shrinks to a fraction of its size with full
# debug information. QL_DEBUG_FLAGS=-g gives a build for stepping through.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQL_SANITIZE=ON -DQL_BUILD_TESTS=ON \
    -DCMAKE_CXX_FLAGS_DEBUG="${QL_DEBUG_FLAGS:--g1}" -DCMAKE_C_FLAGS_DEBUG="${QL_DEBUG_FLAGS:--g1}"
cmake --build "$build" -j "$jobs"

# intercept_tls_get_addr=0: GCC 12's sanitizer runtime takes a dynamic TLS
# block that happens to start 16 bytes past a page boundary for an old glibc
# layout and reads the words before it as the block's bounds; the leak check's
# tracer then dies ("Tracer caught signal 11") after a passing test, mostly in
# the Qt Quick programs whose threads have many such blocks.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp"
export QT_QPA_PLATFORM=offscreen
cd "$build"
# The keyring daemon keeps its files in a folder of this run only: daemons of
# runs side by side would otherwise share ~/.local/share/keyrings and reload
# each other's writes, so a secret just written could read back as missing.
keyring_home="$(mktemp -d)"
trap 'rm -rf "$keyring_home"' EXIT
export QL_KEYRING_HOME="$keyring_home"
dbus-run-session -- sh -c 'echo -n test | XDG_DATA_HOME="$QL_KEYRING_HOME" gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec ctest --output-on-failure --timeout 300 -j '"${QL_TEST_JOBS:-8}"' "$@"' ctest "$@"
