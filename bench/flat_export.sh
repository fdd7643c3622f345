#!/usr/bin/env bash
# `arvesta disc export --flat` against the disc size: one session of SIZES
# megabytes each (default "50 300", in files of 20 MB and a folder of 2,000
# small files) written with `disc write` onto an 80-minute CD-R of the
# emulated recorder, then exported flat. Prints the wall-clock time, MB/s and
# peak memory (maximum resident set, /usr/bin/time) of the export, beside the
# raw `disc export` of the same disc and xorriso mastering the same tree from
# the host folder. The export streams its files, so its peak memory should
# not grow with the session's size.
#
# Usage: bench/flat_export.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
sizes=${SIZES:-50 300}
arvesta="$build/bin/arvesta"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/share"
"$arvesta" disc list > /dev/null  # creates the settings file
printf '\n[Drives]\nR = recorder:VREC0\n' >> "$XDG_CONFIG_HOME/Halvern/QOR Arvesta.conf"
data="$XDG_DATA_HOME/QOR Arvesta"

# run LABEL MB COMMAND...: one timed run.
run() {
  local label=$1 mb=$2; shift 2
  local s e m
  s=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$work/mem" "$@" > "$work/log" 2>&1 || { tail -5 "$work/log" >&2; return 1; }
  e=$(date +%s.%N)
  m=$(tail -1 "$work/mem")
  awk -v l="$label" -v s="$s" -v e="$e" -v mb="$mb" -v m="$m" \
    'BEGIN { printf "%-34s %8.2f s %8.1f MB/s %6.0f MB peak\n", l, e - s, mb / (e - s), m / 1024 }'
}

for mb in $sizes; do
  tree="$work/tree$mb"
  mkdir -p "$tree/small"
  for ((i = 0; i < mb / 20; i++)); do head -c 20000000 /dev/urandom > "$tree/part $i.bin"; done
  for ((i = 0; i < 2000; i++)); do head -c 1000 /dev/urandom > "$tree/small/file $i.txt"; done
  rm -rf "$data/Recorders"
  "$arvesta" disc new --size 80 --insert > /dev/null
  "$arvesta" disc write R "$tree" > /dev/null
  bytes=$(find "$tree" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
  real=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }')
  echo "session of $real MB ($(find "$tree" -type f | wc -l) files; MB/s of these bytes, 10^6 bytes per MB)"
  mb=$real
  run "  disc export --flat" "$mb" "$arvesta" disc export --flat "$work/flat.iso"
  run "  disc export (raw blocks)" "$mb" "$arvesta" disc export "$work/raw.img"
  run "  xorriso -as mkisofs -J (host tree)" "$mb" xorriso -as mkisofs -quiet -J -o "$work/x.iso" "$tree"
  rm -f "$work/flat.iso" "$work/raw.img" "$work/x.iso"
  rm -rf "$tree"
done
