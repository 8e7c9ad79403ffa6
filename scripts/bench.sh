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
for b in "${benches[@]}"; do bash "$b"; done
