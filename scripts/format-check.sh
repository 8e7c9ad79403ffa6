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
# Screens are built from the kit (app/ui/kit): outside app/ui no QML file
# declares its own ToolBar or bare Dialog, a hex colour or a pixel font size
# (the kit's Theme holds them).
qml_bad=$(git ls-files 'app/*.qml' ':!app/ui/*' | xargs -r grep -nE '(^|[^A-Za-z.])(ToolBar|Dialog)[[:space:]]*\{|"#[0-9A-Fa-f]{3,8}"|pixelSize:[[:space:]]*[0-9]' || true)
if [ -n "$qml_bad" ]; then
  echo "format-check: screen QML outside the kit's rules (use AppBar, DialogBase and Theme):"
  echo "$qml_bad"
  status=1
fi
python3 scripts/check-coroutine-shapes.py || status=1
exit "$status"
