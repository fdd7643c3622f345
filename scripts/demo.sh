#!/usr/bin/env bash
# Sets everything up, builds, and runs the main job on a sample tree.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
bin=build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data/docs"
cp README.md "$work/data/docs/"
cp -r docs "$work/data/" 2>/dev/null || true
if [ -x "$bin/arvesta" ] && "$bin/arvesta" --help 2>/dev/null | grep -q ' scan'; then
  export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/share"
  "$bin/arvesta" job new "$work/Sample.BJF"
  "$bin/arvesta" job select "$work/Sample.BJF" "$work/data"
  "$bin/arvesta" scan "$work/Sample.BJF"
else
  "$bin/arvesta" version
fi
