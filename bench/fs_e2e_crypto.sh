#!/usr/bin/env bash
# The transfer cipher's stream rate (64 KiB chunks) as a ratio to
# `openssl speed -evp aes-256-ctr` on 64 KiB blocks, measured in the same run.
set -euo pipefail
bin="${QL_BENCH_BIN:?run through scripts/bench.sh}"
ours=$("$bin/fs_e2e_crypto_bench" | awk '{print $1}')
peer=$(openssl speed -evp aes-256-ctr -bytes 65536 -seconds 2 -mr 2>/dev/null | awk -F: '/^\+F:/ {print $4}')
awk -v o="$ours" -v p="$peer" 'BEGIN {
  printf "fs_e2e_crypto: stream %.0f MB/s, openssl speed %.0f MB/s, ratio %.2f (ours / openssl)\n", o/1e6, p/1e6, o/p
}'
