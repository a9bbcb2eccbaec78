#!/usr/bin/env bash
# Installs the locked npm packages when node_modules is missing or was installed from another
# lock file. Safe to run from several builds at once: the install is serialised on this folder.
set -euo pipefail
cd "$(dirname "$0")/.."

stamp=node_modules/.vornask-lock-sha256
want="$(sha256sum package-lock.json | cut -d' ' -f1)"
[ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && exit 0

exec 9<.
flock 9
# another build may have finished the install while this one waited
[ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && exit 0
# The lock file pins every package with its integrity hash; no package needs an install script.
npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
echo "$want" >"$stamp"
