#!/usr/bin/env bash
# npm packages of the browser tests (tests/browser): puppeteer-core only, from
# the committed lockfile, with install scripts off so nothing downloads a
# browser; the tests drive Debian's /usr/bin/chromium. Skipped when the
# installed tree already matches the lockfile.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
dir="$root/tests/browser"
if ! command -v npm >/dev/null 2>&1; then
  # NodeSource's nodejs carries npm and conflicts with Debian's npm package,
  # so npm is only asked for when nodejs came without it.
  SUDO=""; if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm
fi
stamp="$dir/node_modules/.ql-lock"
if [ -f "$stamp" ] && cmp -s "$stamp" "$dir/package-lock.json"; then
  exit 0
fi
echo "browser-tests: npm ci in tests/browser"
(cd "$dir" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
cp "$dir/package-lock.json" "$stamp"
