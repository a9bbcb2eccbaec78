#!/usr/bin/env bash
# Builds the pages and runs the unit tests (Vitest) and the browser tests (Chromium driven by
# playwright-core against a scripted desktop bridge). The browser tests keep their
# screenshots in frontend/test-artifacts/ (or the folder VORNASK_ARTIFACTS names).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mktemp -d "${TMPDIR:-/tmp}/vornask-dist.XXXXXX")"
trap 'rm -rf "$out"' EXIT

"$here/scripts/build.sh" "$out"
cd "$here"
npx --no-install vitest run
VORNASK_DIST="$out" node --test --test-concurrency=2 e2e/*.test.mjs
