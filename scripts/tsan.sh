#!/usr/bin/env bash
# Builds the file server's libraries and test programs with ThreadSanitizer
# (build/tsan) and runs every test of them, each in a process of its own as
# ctest would. The server serves its connections on I/O threads of its own
# and hands the slot's state to the owner's thread: a data race there fails
# the run. The WebDAV client's tests run too: its downloads write their files
# on the thread pool. Qt itself is not built with the sanitizer; what it hides from it
# is listed, entry by entry, in tests/tsan.supp.
#   bash scripts/tsan.sh                 all of them
#   bash scripts/tsan.sh WebDavServer*   a gtest filter
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
# Alone (make tsan) it installs what it needs first; scripts/test.sh has
# already done so when it runs this.
if [ "${QL_DEPS_READY:-0}" != 1 ]; then
  bash scripts/install-deps.sh
fi
QL_ROOT="$root"
# shellcheck source=scripts/test-build.sh
source scripts/test-build.sh
programs=(test_app_core_http test_app_core_fileserver test_app_core_fileserver_web test_app_core_webdav)
configure_tsan_build >/dev/null
cmake --build "$tsan_build" -j "${QL_JOBS:-$(nproc)}" --target "${programs[@]}" webdav_serve

# ignore_noninstrumented_modules: Qt and GLib are not built with the
# sanitizer; what they do inside themselves is left alone (tests/tsan.supp).
# die_after_fork=0: the harness starts ffmpeg (QProcess) from a process with
# threads; the child only sets up and runs exec.
export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp:ignore_noninstrumented_modules=1:die_after_fork=0:halt_on_error=0:exitcode=66:second_deadlock_stack=1:history_size=4"
export QT_QPA_PLATFORM=offscreen
filter="${1:-*}"
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT

# One test in its own process; its output is kept only when it fails.
run_one() {
  local program="$1" test="$2"
  local log="$logs/${program}.${test//\//_}.log"
  if (cd "$tsan_build/bin" && timeout 300 "./$program" --gtest_filter="$test" >"$log" 2>&1); then
    rm -f "$log"
  else
    echo "tsan: FAILED $program $test"
  fi
}
export -f run_one
export logs tsan_build

for program in "${programs[@]}"; do
  (cd "$tsan_build/bin" && "./$program" --gtest_list_tests --gtest_filter="$filter") |
    awk '/^[^ ]/ {suite = $1} /^  / {print suite $1}' |
    xargs -r -P "${QL_TEST_JOBS:-8}" -I{} bash -c 'run_one "$0" "$1"' "$program" {}
done
failed=("$logs"/*.log)
if [ -e "${failed[0]}" ]; then
  for f in "${failed[@]}"; do
    echo "=== $(basename "$f" .log)"
    cat "$f"
  done
  echo "tsan: ${#failed[@]} failed" >&2
  exit 1
fi
echo "tsan: every test passed without a report"
