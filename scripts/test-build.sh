#!/usr/bin/env bash
# Sourced by scripts/test.sh and scripts/format-check.sh: the sanitizer build
# folder and its one configure line, so the formatting check's QML lint and the
# tests share one build (what the check configures and builds, the tests reuse).
#   source scripts/test-build.sh; configure_test_build
# Paths under the checkout are hashed relative to it, so a clone in another
# folder (CI's fresh clone) finds what an earlier build left in the cache.
export CCACHE_BASEDIR="${QL_ROOT:?set QL_ROOT to the checkout before sourcing}"

test_build="${QL_TEST_BUILD_DIR:-build/test}"

# Line tables only (-g1): the sanitizers' reports still name file and line,
# while the tree of test programs shrinks to a fraction of its size with full
# debug information. QL_DEBUG_FLAGS=-g gives a build for stepping through.
configure_test_build() {
  cmake -S "$QL_ROOT" -B "$test_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQL_SANITIZE=ON -DQL_BUILD_TESTS=ON \
      -DCMAKE_CXX_FLAGS_DEBUG="${QL_DEBUG_FLAGS:--g1}" -DCMAKE_C_FLAGS_DEBUG="${QL_DEBUG_FLAGS:--g1}"
}

# The ThreadSanitizer build of the file server's tests (scripts/tsan.sh), in a
# folder of its own: it cannot share objects with the AddressSanitizer build.
tsan_build="${QL_TSAN_BUILD_DIR:-build/tsan}"

configure_tsan_build() {
  cmake -S "$QL_ROOT" -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQL_TSAN=ON -DQL_BUILD_TESTS=ON \
      -DCMAKE_CXX_FLAGS_DEBUG="${QL_DEBUG_FLAGS:--g1}" -DCMAKE_C_FLAGS_DEBUG="${QL_DEBUG_FLAGS:--g1}"
}
