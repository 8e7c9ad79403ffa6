#!/usr/bin/env bash
# Runs the screens', the tray's and the coroutine-heavy test programs of the
# optimised build (RelWithDebInfo, no sanitizer: what users run) under
# valgrind memcheck and fails on any invalid read, write or free, or on a
# program that crashes (a test that only fails is named, not counted). The
# sanitizer build cannot show these faults: the compiler's coroutine code
# differs with optimisation, and ASan's allocator hides a double free that
# glibc's only notices later.
#   make memcheck                      # every program below
#   bash scripts/memcheck.sh test_app_core_tray ...   # only these
# Reports go to <build>/memcheck/<program>.log; the known reports of Qt,
# Mesa and the system libraries are in tests/valgrind.supp, each explained.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# --one <program>: one program, run from the build's bin/ folder as under
# ctest: its whole GoogleTest run in one valgrind process. --error-exitcode
# stays off: only the kinds of report below fail the run (an uninitialised
# value inside Mesa's or the QML engine's generated code is not ours), and
# the program's own status says whether its tests passed.
if [ "${1:-}" = "--one" ]; then
  program="$2"
  started=$SECONDS
  status=0
  valgrind --tool=memcheck --leak-check=no --num-callers=40 --track-origins=no \
    --suppressions="$root/tests/valgrind.supp" --gen-suppressions=all \
    --log-file="$QL_MEMCHECK_LOGS/$program.log" \
    "./$program" --gtest_brief=1 >"$QL_MEMCHECK_LOGS/$program.out" 2>&1 || status=$?
  faults=$(grep -cE '^==[0-9]+== (Invalid (read|write|free)|Mismatched free|Source and destination overlap)' \
    "$QL_MEMCHECK_LOGS/$program.log" || true)
  echo "memcheck: $program: exit $status, $faults invalid access(es), $((SECONDS - started)) s"
  # A test that failed (exit 1) is named but does not fail the run: under
  # valgrind the product's own time limits (a download's start, a request's
  # answer) pass tens of times sooner in the program's terms, which no test
  # bound can follow. A crash, an abort or valgrind's own failure does.
  if [ "$status" -eq 1 ]; then
    grep -E '^\[  FAILED  \] [A-Za-z]' "$QL_MEMCHECK_LOGS/$program.out" | sort -u |
      sed "s/^/memcheck: $program: failed under valgrind's slowness (see the ordinary runs): /" || true
    status=0
  fi
  [ "$status" -eq 0 ] && [ "$faults" -eq 0 ]
  exit
fi

cd "$root"
bash scripts/install-deps.sh
export CCACHE_BASEDIR="$root"

build="${QL_REL_TEST_BUILD_DIR:-build/rel-test}"
jobs="${QL_JOBS:-$(nproc)}"
# Programs side by side; each is one valgrind process of one thread at a time.
parallel="${QL_MEMCHECK_JOBS:-6}"

programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  programs=(
    # The tray's calls and overlay actions.
    test_app_core_tray
    # Coroutine-heavy: the state building blocks, settings and server list
    # stores, the VPN controller, the home screen's duties, the session.
    test_app_core_state test_app_core_settings test_app_core_storage test_app_core_vpn_control
    test_app_core_account_sync test_app_core_home test_app_core_session
    # The screens: the kit, root view and shell, and every feature's pages.
    test_app_ui_kit test_app_ui_root test_app_ui_shell test_app_ui_accounts test_app_ui_tv test_app_ui_update
    test_app_features_settings_screen test_app_features_home test_app_features_servers
    test_app_features_routing test_app_features_premium test_app_features_premium_page
    test_app_features_applock test_app_features_split_tunnel test_app_features_file_viewer
  )
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQL_SANITIZE=OFF -DQL_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs" --target "${programs[@]}"

logs="$(cd "$build" && pwd)/memcheck"
rm -rf "$logs"
mkdir -p "$logs"
export QT_QPA_PLATFORM=offscreen
export QL_MEMCHECK_LOGS="$logs"
# Every step runs tens of times slower under valgrind: the tests' waits for
# a condition get that much longer (tests/support/time_scale.h).
export QL_TEST_TIME_SCALE="${QL_TEST_TIME_SCALE:-30}"
# QRegularExpression's compiled patterns read whole 16-byte blocks past a
# string's end (inside its allocation's page): valgrind reports each as an
# invalid read in code it cannot name. The interpreter reads only the text.
export QT_ENABLE_REGEXP_JIT=0

cd "$build/bin"
started=$SECONDS
failed=0
printf '%s\n' "${programs[@]}" |
  bash "$root/scripts/test-session.sh" xargs -P "$parallel" -I{} bash "$root/scripts/memcheck.sh" --one {} || failed=1
echo "memcheck: ${#programs[@]} program(s) in $((SECONDS - started)) s; reports in $logs"
if [ "$failed" -ne 0 ]; then
  echo "memcheck: failed: see the programs above (their .log for valgrind, .out for the tests)" >&2
  exit 1
fi
