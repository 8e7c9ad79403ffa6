#!/usr/bin/env bash
# TCP ping of 200 loopback listeners against the slowest single connect.
set -euo pipefail
"${QL_BENCH_BIN:?run through scripts/bench.sh}/ping_bench"
