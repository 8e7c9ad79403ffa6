#!/usr/bin/env bash
# Builds the release programs and runs the benchmarks in bench/, each of which
# reports its result as a ratio against a peer measured in the same run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
shopt -s nullglob
benches=(bench/*.sh)
if [ ${#benches[@]} -eq 0 ]; then
  echo "bench: no benchmarks yet"
  exit 0
fi
build="${QL_BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQL_BUILD_TESTS=OFF -DQL_BUILD_BENCH=ON
cmake --build "$build" -j "${QL_JOBS:-$(nproc)}"
export QL_BENCH_BIN="$root/$build/bin"
# One benchmark alone: bash scripts/bench.sh fs_hash
if [ $# -gt 0 ]; then benches=(); for n in "$@"; do benches+=("bench/$n.sh"); done; fi
for b in "${benches[@]}"; do bash "$b"; done
