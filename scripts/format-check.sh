#!/usr/bin/env bash
# Fails, naming the files, when a tracked C++ source differs from .clang-format,
# holds a co_await operand that g++ 12 compiles wrong
# (scripts/check-coroutine-shapes.py, docs/ARCHITECTURE.md "Concurrency"), or
# when qmllint warns about one of our QML files.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null || ! command -v cmake >/dev/null || ! command -v ninja >/dev/null ||
    [ ! -x /usr/lib/qt6/bin/qmllint ]; then
  bash scripts/install-deps.sh
fi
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

# qmllint over every QML file of ours with the build's import path: the
# modules' qmldir, their qmltypes (the C++ types QML sees) and the
# catalogue's generated Texts.qml, all in the sanitizer build folder that
# `make test` uses and then reuses. Only what the linter reads is built.
# Categories that cannot apply are switched off in .qmllint.ini, each with
# its reason.
QL_ROOT="$PWD"
# shellcheck source=scripts/test-build.sh
source scripts/test-build.sh
if [ ! -f "$test_build/build.ninja" ]; then
  configure_test_build >/dev/null
fi
cmake --build "$test_build" -j "${QL_JOBS:-$(nproc)}" --target all_qmltyperegistrations app_ui_kit_tooling
# Each module's folder in the build holds Quillon/<Module>/qmldir; its
# resource lists tell the linter which module a source file belongs to, so a
# file sees its own module's types as it does at run time.
mapfile -t import_dirs < <(find "$test_build/app" -path '*/Quillon/*' -name qmldir -printf '%h\n' |
  sed 's#/Quillon/.*##' | sort -u)
mapfile -t resources < <(find "$test_build/app" -path '*/.rcc/*' \( -name 'qmake_Quillon_*.qrc' -o -name '*_raw_qml_*.qrc' \))
lint_args=()
for d in "${import_dirs[@]}"; do lint_args+=(-I "$d"); done
for r in "${resources[@]}"; do lint_args+=(--resource "$r"); done
mapfile -t qml_files < <(git ls-files '*.qml')
if lint_out=$(/usr/lib/qt6/bin/qmllint "${lint_args[@]}" "${qml_files[@]}" 2>&1) && [ -z "$lint_out" ]; then
  echo "format-check: qmllint found nothing in ${#qml_files[@]} QML files"
else
  echo "format-check: qmllint warns (fix the QML; see .qmllint.ini):"
  echo "$lint_out"
  status=1
fi
exit "$status"
