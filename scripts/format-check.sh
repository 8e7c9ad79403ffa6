#!/usr/bin/env bash
# Fails, naming the files, when a tracked C++ source differs from .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || bash scripts/install-deps.sh
bad=$(git ls-files '*.cpp' '*.h' | xargs -P "$(nproc)" -n 40 sh -c 'for f; do clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"; done' sh)
if [ -n "$bad" ]; then
  echo "format-check: these files differ from .clang-format (run make format):"
  echo "$bad"
  exit 1
fi
echo "format-check: all files formatted"
