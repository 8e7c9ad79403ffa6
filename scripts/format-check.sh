#!/usr/bin/env bash
# Fails, naming the files, when a tracked C++ source differs from .clang-format
# or holds a co_await operand that g++ 12 compiles wrong
# (scripts/check-coroutine-shapes.py, docs/ARCHITECTURE.md "Concurrency").
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || bash scripts/install-deps.sh
status=0
bad=$(git ls-files '*.cpp' '*.h' | xargs -P "$(nproc)" -n 40 sh -c 'for f; do clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"; done' sh)
if [ -n "$bad" ]; then
  echo "format-check: these files differ from .clang-format (run make format):"
  echo "$bad"
  status=1
else
  echo "format-check: all files formatted"
fi
python3 scripts/check-coroutine-shapes.py || status=1
exit "$status"
