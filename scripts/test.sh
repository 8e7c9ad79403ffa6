#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test, runs the file server's
# tests under ThreadSanitizer (scripts/tsan.sh), then builds the suite the
# way users get it (RelWithDebInfo, no sanitizer: the flags of `make run` and
# the package) and runs every test again. Every run must pass: the optimised
# build has memory faults of its own (the compiler's coroutine code differs
# with optimisation) that the sanitizer build never shows. Each run sits
# inside a private D-Bus session with an unlocked keyring so the secure-store
# tests talk to a real Secret Service (scripts/test-session.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh

QL_ROOT="$root"
# shellcheck source=scripts/test-build.sh
source scripts/test-build.sh
build="$test_build"
rel_build="${QL_REL_TEST_BUILD_DIR:-build/rel-test}"
jobs="${QL_JOBS:-$(nproc)}"

# Runs ctest in build folder $1 with the remaining arguments, in a private
# D-Bus session with its own unlocked keyring.
run_ctest() {
  local dir="$1"
  shift
  (cd "$dir" && bash "$root/scripts/test-session.sh" ctest --output-on-failure --timeout 300 -j "${QL_TEST_JOBS:-8}" "$@")
}

# QL_PRUNE_BUILDS=1 (.ci/run sets it): each build folder is emptied once its
# run is over, all but its screenshots and ctest's logs. Three full builds
# with their test programs do not fit on every CI machine's disk side by side;
# on a developer's machine they stay for the next incremental build.
prune_build() {
  if [ "${QL_PRUNE_BUILDS:-0}" = 1 ] && [ -d "$1" ]; then
    find "$1" -mindepth 1 -maxdepth 1 ! -name test-artifacts ! -name Testing -exec rm -rf {} +
  fi
}
df -h "$root" | tail -n 1 | awk '{print "test: " $4 " free on the build disk"}'

configure_test_build
cmake --build "$build" -j "$jobs"

sanitized=0
(
  # intercept_tls_get_addr=0: GCC 12's sanitizer runtime takes a dynamic TLS
  # block that happens to start 16 bytes past a page boundary for an old glibc
  # layout and reads the words before it as the block's bounds; the leak check's
  # tracer then dies ("Tracer caught signal 11") after a passing test, mostly in
  # the Qt Quick programs whose threads have many such blocks.
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp"
  export QT_QPA_PLATFORM=offscreen
  run_ctest "$build" "$@"
) || sanitized=$?
prune_build "$build"

# The file server's tests under ThreadSanitizer, in build/tsan: a minute or
# two on a warm cache, so every run has it (scripts/tsan.sh alone: make tsan).
threads=0
QL_DEPS_READY=1 QL_JOBS="$jobs" bash scripts/tsan.sh || threads=$?
prune_build "$tsan_build"

# The optimised suite: the build type and flags of `make run` (no flags of
# its own), tests included, in a folder of its own so neither build
# reconfigures the other.
cmake -S . -B "$rel_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQL_SANITIZE=OFF -DQL_BUILD_TESTS=ON
cmake --build "$rel_build" -j "$jobs"
optimised=0
(
  export QT_QPA_PLATFORM=offscreen
  run_ctest "$rel_build" "$@"
) || optimised=$?
prune_build "$rel_build"

if [ "$sanitized" -ne 0 ] || [ "$optimised" -ne 0 ] || [ "$threads" -ne 0 ]; then
  echo "test: failed (sanitizer build: exit $sanitized, thread sanitizer run: exit $threads, optimised build: exit $optimised)" >&2
  exit 1
fi
echo "test: all three runs passed"
