#!/usr/bin/env bash
# The backup of the benchmark corpus onto emulated discs (80-minute CD-R,
# the recorder's changer feeding blank discs) at compression levels 1, 3 and
# 4, side by side with the mastering and archiving tools on the same files,
# in one run: whole processes, median of RUNS (default 5) wall-clock times,
# MB/s of source bytes, bytes stored, and peak memory (maximum resident set,
# /usr/bin/time).
#
# Usage: bench/backup.sh BUILD_DIR [CORPUS_DIR]
#   CORPUS_DIR: a folder made by ../shared/bench/make_corpus.sh beside the
#   project root (its files/ are backed up); made in a temporary folder when
#   not given. ARVESTA_MAKE_CORPUS names another corpus script.
#   THREADS=N passes --threads N to the backup (compressor threads).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
make_corpus=${ARVESTA_MAKE_CORPUS:-$root/../shared/bench/make_corpus.sh}
build=${1:?usage: $0 BUILD_DIR [CORPUS_DIR]}
build=$(cd "$build" && pwd)
runs=${RUNS:-5}
threads=${THREADS:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus=${2:-}
if [ -z "$corpus" ]; then
  corpus="$work/corpus"
  "$make_corpus" "$corpus" > /dev/null
fi
src="$corpus/files"
[ -d "$src" ] || { echo "no files/ in $corpus" >&2; exit 1; }
bytes=$(find "$src" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
files=$(find "$src" -type f | wc -l)
echo "corpus: $src, $files files, $bytes bytes; $runs runs each, median; $(nproc) cores"

export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/share"
arvesta="$build/bin/arvesta"
"$arvesta" job new "$work/Bench.BJF" > /dev/null
"$arvesta" disc list > /dev/null  # creates the settings file
conf="$XDG_CONFIG_HOME/Halvern/QOR Arvesta.conf"
printf '\n[Recorder VREC0]\nAutoFeed = 1\n' >> "$conf"
changer="$XDG_DATA_HOME/QOR Arvesta/Recorders/VREC0"
"$arvesta" job select "$work/Bench.BJF" "$src" > /dev/null
"$arvesta" job set "$work/Bench.BJF" verify no > /dev/null

# run NAME OUTPUT_SIZE_COMMAND -- COMMAND...: times COMMAND $runs times,
# prints the median time, MB/s, the output size and the peak memory.
results=()
measure() {
  local name=$1 sizecmd=$2; shift 2
  local times=() mem=0 size=0
  for ((i = 0; i < runs; i++)); do
    [ -n "${PREPARE:-}" ] && eval "$PREPARE"
    local s e
    s=$(date +%s.%N)
    /usr/bin/time -f '%M' -o "$work/mem" "$@" > /dev/null 2> "$work/err" || { cat "$work/err" >&2; return 1; }
    e=$(date +%s.%N)
    times+=("$(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.6f", e - s }')")
    local m; m=$(tail -1 "$work/mem")
    [ "$m" -gt "$mem" ] && mem=$m
    size=$(eval "$sizecmd")
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
  printf '%-34s %8.3f s %8.1f MB/s %12s bytes stored %8.1f MB peak\n' "$name" "$median" \
    "$(awk -v b="$bytes" -v t="$median" 'BEGIN { print b / 1048576 / t }')" "$size" \
    "$(awk -v m="$mem" 'BEGIN { print m / 1024 }')"
}

# The backup: a fresh changer every run, the first disc inserted blank.
for level in none normal maximal; do
  "$arvesta" job set "$work/Bench.BJF" compression "$level" > /dev/null
  PREPARE="rm -rf '$changer'; '$arvesta' disc new --size 80 --insert > /dev/null" \
    measure "arvesta backup ($level)" \
    "cat '$XDG_DATA_HOME/QOR Arvesta/Report Files/Backup/Bench.txt' | tr -d '\r,' | awk '/Total Bytes (Backup|After Compression):/ { v = \$NF } END { print v }'" \
    "$arvesta" --yes backup "$work/Bench.BJF" --threads "$threads"
  rm -f "$XDG_DATA_HOME/QOR Arvesta/Report Files/Backup/Bench.txt"
done
PREPARE=""
measure "genisoimage -J -r" "stat -c %s '$work/out.iso'" genisoimage -quiet -J -r -o "$work/out.iso" "$src"
measure "xorriso -as mkisofs -J -r" "stat -c %s '$work/out.iso'" \
  xorriso -as mkisofs -quiet -J -r -o "$work/out.iso" "$src"
measure "tar c" "stat -c %s '$work/out.tar'" tar cf "$work/out.tar" -C "$src" .
measure "tar | gzip -1" "stat -c %s '$work/out.tgz'" sh -c "tar cf - -C '$src' . | gzip -1 > '$work/out.tgz'"
measure "tar | pigz -1" "stat -c %s '$work/out.tgz'" sh -c "tar cf - -C '$src' . | pigz -1 > '$work/out.tgz'"
