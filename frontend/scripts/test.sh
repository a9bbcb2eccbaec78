#!/usr/bin/env bash
# Builds the pages and runs the unit tests (Vitest) and the browser tests (Chromium driven by
# playwright-core against a scripted desktop bridge).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mktemp -d "${TMPDIR:-/tmp}/vornask-dist.XXXXXX")"
trap 'rm -rf "$out"' EXIT

"$here/scripts/build.sh" "$out"
cd "$here"
npx --no-install vitest run
VORNASK_DIST="$out" node --test e2e/pages.test.mjs e2e/settings_pages.test.mjs
