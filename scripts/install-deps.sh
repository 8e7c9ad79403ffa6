#!/usr/bin/env bash
# Installs every Debian package the build and tests need. Idempotent: packages
# already present are skipped, so a second run costs one dpkg query.
# The package lists live in scripts/packages.d/*.txt (one name per line, '#'
# starts a comment); each area of the project may keep its own file there.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
mapfile -t wanted < <(cat "$here"/packages.d/*.txt | sed 's/#.*//' | awk '{print $1}' | grep -v '^$' | sort -u)

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
run_hooks() {
  # Steps beyond Debian packages (scripts/install.d/*.sh), each idempotent.
  for hook in "$here"/install.d/*.sh; do
    [ -e "$hook" ] && bash "$hook"
  done
  return 0
}
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#wanted[@]} packages present"
  run_hooks
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
run_hooks
