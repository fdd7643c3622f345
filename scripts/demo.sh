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
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/share"
arvesta=$bin/arvesta
# The emulated recorder VREC0 as drive R:, with a blank 74-minute CD-R in
# its tray.
"$arvesta" disc new --size 74 --insert > /dev/null
printf '\n[Drives]\nR = recorder:VREC0\n' >> "$XDG_CONFIG_HOME/Halvern/QOR Arvesta.conf"
"$arvesta" job new "$work/Sample.BJF"
"$arvesta" job select "$work/Sample.BJF" "$work/data"
"$arvesta" scan "$work/Sample.BJF" --totals
"$arvesta" --yes backup "$work/Sample.BJF"
"$arvesta" disc list
report="$XDG_DATA_HOME/QOR Arvesta/Report Files/Backup/Sample.txt"
echo "--- the job report ($report):"
tr -d '\r' < "$report"
