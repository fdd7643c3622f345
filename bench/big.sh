#!/usr/bin/env bash
# The big corpus (../shared/bench/make_corpus_big.sh: about 510 MB in 35,000
# files) backed up and restored side by side with the archiving and
# mastering tools, in one run: whole processes, median of RUNS (default 5)
# wall-clock times, MB/s of the corpus's bytes (10^6 bytes per MB), peak
# memory (maximum resident set, /usr/bin/time), and each goal's ratio.
#
# Usage: bench/big.sh BUILD_DIR CORPUS_DIR
#   CORPUS_DIR is made with make_corpus_big.sh when it holds no corpus yet
#   (build it once, e.g. into /tmp, and pass it again). The backups go onto
#   an emulated recorder's 80-minute CD-R; the restores read that set back
#   into a fresh folder. THREADS (default 8) is the thread count of the
#   multi-threaded rows, ours and pigz's. ROWS (default: all) names the rows
#   to run, by key, e.g. ROWS="b1 geniso tar" for the level-1 backup and its
#   two peers: b4_1 b4_n b3_1 b3_n (our backups, maximal and normal, 1 and
#   THREADS threads), r3 r1 (our restores of the last normal / none backup,
#   which need b3_n / b1), c3 c1 (our compares of those sets with the corpus,
#   THREADS threads), b1, tar geniso xorriso pigz gzip, and the
#   extractions 7z tarx bsdtar pigzx (which need geniso, tar, geniso, pigz).
#   Goals whose rows did not run are left out. PARTS=restore is short for
#   the rows the restore goals need: ROWS="b3_n r3 b1 r1 geniso 7z".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR CORPUS_DIR}" && pwd)
corpus=${2:?usage: $0 BUILD_DIR CORPUS_DIR}
runs=${RUNS:-5}
threads=${THREADS:-8}
# The compare rows' threads; a binary without --threads is measured with
# COMPARE_THREADS= (empty).
COMPARE_THREADS=${COMPARE_THREADS---threads $threads}
make_corpus=${ARVESTA_MAKE_CORPUS:-$root/../shared/bench/make_corpus_big.sh}
[ -d "$corpus/many" ] || "$make_corpus" "$corpus" > /dev/null
corpus=$(cd "$corpus" && pwd)
arvesta="$build/bin/arvesta"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bytes=$(find "$corpus" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
files=$(find "$corpus" -type f | wc -l)
echo "corpus: $corpus, $files files, $bytes bytes; median of $runs runs; $(nproc) cores; $threads threads"

export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/share"
# A folder of its own for the scheduler's endpoint: a backup tells a running
# scheduler its result, and one that does not answer would add its timeout.
mkdir -p -m 0700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
"$arvesta" disc list > /dev/null  # creates the settings file
printf '\n[Drives]\nR = recorder:VREC0\n' >> "$XDG_CONFIG_HOME/Halvern/QOR Arvesta.conf"
"$arvesta" job new "$work/Big.BJF" > /dev/null
"$arvesta" job select "$work/Big.BJF" "$corpus" > /dev/null
"$arvesta" job set "$work/Big.BJF" verify off > /dev/null
data="$XDG_DATA_HOME/QOR Arvesta"

declare -A speed mem
[ "${PARTS:-all}" = restore ] && ROWS="b3_n r3 b1 r1 geniso 7z"
rows=" ${ROWS:-} "
# want KEY: true when the row KEY is to run.
want() { [ -z "${ROWS:-}" ] || [[ "$rows" == *" $1 "* ]]; }
# measure KEY LABEL PREPARE COMMAND...: median time of RUNS runs after PREPARE.
measure() {
  local key=$1 label=$2 prepare=$3; shift 3
  want "$key" || return 0
  local times=() peak=0
  for ((r = 0; r < runs; r++)); do
    eval "$prepare"
    local s e m
    s=$(date +%s.%N)
    /usr/bin/time -f '%M' -o "$work/mem" "$@" > "$work/log" 2>&1 || { tail -5 "$work/log" >&2; return 1; }
    e=$(date +%s.%N)
    times+=("$(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.4f", e - s }')")
    m=$(tail -1 "$work/mem"); [ "$m" -gt "$peak" ] && peak=$m
  done
  local t
  t=$(printf '%s\n' "${times[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  speed[$key]=$(awk -v b="$bytes" -v t="$t" 'BEGIN { printf "%.1f", b / 1e6 / t }')
  mem[$key]=$(awk -v m="$peak" 'BEGIN { printf "%.0f", m / 1024 }')
  printf '%-36s %8.2f s %8s MB/s %6s MB peak\n' "$label" "$t" "${speed[$key]}" "${mem[$key]}"
}

fresh_disc="rm -rf '$data/Recorders' '$data/Catalog' '$data/Report Files'; '$arvesta' disc new --size 80 --insert > /dev/null"
backup() {  # KEY COMPRESSION THREADS
  want "$1" || return 0
  "$arvesta" job set "$work/Big.BJF" compression "$2" > /dev/null
  measure "$1" "arvesta backup $2, $3 thread(s)" "$fresh_disc" "$arvesta" --yes backup "$work/Big.BJF" --threads "$3"
}
restore() {  # KEY LABEL: restores the set of the last backup
  want "$1" || return 0
  local set_name
  set_name=$("$arvesta" catalog list | awk 'NR == 1 { print $1 }')
  measure "$1" "$2" "rm -rf '$work/out'" "$arvesta" --yes restore "$set_name" --to "$work/out" --drive R: --auto-insert
  rm -rf "$work/out"
}
compare() {  # KEY LABEL: compares the set of the last backup with the corpus
  want "$1" || return 0
  local set_name
  set_name=$("$arvesta" catalog list | awk 'NR == 1 { print $1 }')
  measure "$1" "$2" ":" "$arvesta" --yes compare "$set_name" --drive R: --auto-insert $COMPARE_THREADS
}

echo "-- backup"
backup b4_1 maximal 1
backup b4_n maximal "$threads"
backup b3_1 normal 1
backup b3_n normal "$threads"
restore r3 "arvesta restore (normal)"
compare c3 "arvesta compare (normal)"
backup b1 none 1
restore r1 "arvesta restore (none)"
compare c1 "arvesta compare (none)"
measure tar "tar cf" ":" tar cf "$work/out.tar" -C "$corpus" .
measure geniso "genisoimage -J -r" ":" genisoimage -quiet -J -r -o "$work/out.iso" "$corpus"
measure xorriso "xorriso -as mkisofs -J -r" ":" xorriso -as mkisofs -quiet -J -r -o "$work/x.iso" "$corpus"
rm -f "$work/x.iso"
measure pigz "tar | pigz -1 -p $threads" ":" sh -c "tar cf - -C '$corpus' . | pigz -1 -p $threads > '$work/out.tgz'"
measure gzip "tar | gzip -1" ":" sh -c "tar cf - -C '$corpus' . | gzip -1 > '$work/out.tgz'"
echo "-- restore"
extract() {  # KEY LABEL COMMAND (run in a fresh folder)
  measure "$1" "$2" "rm -rf '$work/out'; mkdir '$work/out'" sh -c "cd '$work/out' && $3"
}
extract 7z "7z x (ISO)" "7z x -y '$work/out.iso' > /dev/null"
extract tarx "tar xf" "tar xf '$work/out.tar'"
extract bsdtar "bsdtar xf (ISO)" "bsdtar xf '$work/out.iso'"
extract pigzx "pigz -dc | tar x" "pigz -dc '$work/out.tgz' | tar x"
rm -rf "$work/out"

ratio() { awk -v a="${speed[$1]}" -v b="${speed[$2]}" 'BEGIN { printf "%.2f", a / b }'; }
# goal LABEL GOAL KEY PEER: the ratio of KEY's speed to PEER's (or to PEER MB/s
# when PEER is a number), when those rows ran.
goal() {
  local label=$1 target=$2 key=$3 peer=$4 value
  [ -n "${speed[$key]:-}" ] || return 0
  if [[ "$peer" =~ ^[0-9.]+$ ]]; then
    value=$(awk -v a="${speed[$key]}" -v b="$peer" 'BEGIN { printf "%.2f", a / b }')
  else
    [ -n "${speed[$peer]:-}" ] || return 0
    value=$(ratio "$key" "$peer")
  fi
  printf '%-48s %6s  >= %s\n' "$label" "$value" "$target"
}
echo "-- goals (ours / peer)"
printf '%-48s %6s  goal\n' "" ratio
goal "backup none / genisoimage" 2 b1 geniso
goal "backup none / tar cf" 0.8 b1 tar
goal "backup normal, $threads threads / tar | pigz -1" 1 b3_n pigz
goal "backup maximal, $threads threads / 31 MB/s" 1 b4_n 31
goal "restore none / 7z x" 1.5 r1 7z
goal "restore normal / 7z x" 1 r3 7z
