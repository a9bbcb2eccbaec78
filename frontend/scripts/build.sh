#!/usr/bin/env bash
# Builds the pages the program embeds: index.html, floating.html, app-icon.svg, the scripts
# assets/*-<hash>.js and the stylesheets assets/index-<hash>.css and assets/floating-<hash>.css.
# Usage: build.sh [output folder]   (default: frontend/dist)
# Builds that run side by side should each pass their own output folder.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$here/dist}")"
case "$out" in
  / | "$here" | "$here/src" | "$here/public" | "$HOME")
    echo "build.sh: refusing to empty $out" >&2
    exit 2
    ;;
esac

"$here/scripts/deps.sh"
cd "$here"
npx --no-install tsc -p .
npx --no-install vite build --outDir "$out" --emptyOutDir --logLevel warn
npx --no-install vite build --config vite.floating.config.ts --outDir "$out" --logLevel warn
