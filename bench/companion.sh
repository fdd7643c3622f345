#!/usr/bin/env bash
# The cost of the companion file (Linux metadata and checksums) beside a set:
# level 1 and level 3 backup and restore of the big corpus with and without
# it, side by side in one run, as whole `arvesta` processes on the emulated
# recorder (80-minute CD-R, the changer feeding blank discs). Median of RUNS
# (default 3) wall-clock times; MB/s of source bytes.
#
# Usage: bench/companion.sh BUILD_DIR [CORPUS_DIR]
#   CORPUS_DIR: a folder made by ../shared/bench/make_corpus_big.sh; made in a
#   temporary folder when not given.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
make_corpus=${ARVESTA_MAKE_CORPUS:-$root/../shared/bench/make_corpus_big.sh}
build=$(cd "${1:?usage: $0 BUILD_DIR [CORPUS_DIR]}" && pwd)
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus=${2:-}
if [ -z "$corpus" ]; then
  corpus="$work/corpus"
  "$make_corpus" "$corpus" > /dev/null
fi
# make_corpus_big.sh fills the folder itself; make_corpus.sh puts them in files/.
src="$corpus"
[ -d "$corpus/files" ] && src="$corpus/files"
bytes=$(find "$src" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
files=$(find "$src" -type f | wc -l)
echo "corpus: $src, $files files, $bytes bytes; $runs runs each, median"

export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/share"
arvesta="$build/bin/arvesta"
"$arvesta" job new "$work/Bench.BJF" > /dev/null
conf="$XDG_CONFIG_HOME/Halvern/QOR Arvesta.conf"
sed -i 's/^C = \/$/C = \/\nR = recorder:VREC0/' "$conf"
printf '\n[Recorder VREC0]\nAutoFeed = 1\n' >> "$conf"
changer="$XDG_DATA_HOME/QOR Arvesta/Recorders/VREC0"
"$arvesta" job select "$work/Bench.BJF" "$src" > /dev/null
"$arvesta" job set "$work/Bench.BJF" verify no > /dev/null

median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
seconds() {  # command...: wall-clock seconds of one run
  local s e
  s=$(date +%s.%N)
  "$@" > "$work/out.txt" 2> "$work/err.txt" || { cat "$work/out.txt" "$work/err.txt" >&2; return 1; }
  e=$(date +%s.%N)
  awk -v s="$s" -v e="$e" 'BEGIN { printf "%.6f", e - s }'
}

printf '%-12s %-9s %10s %9s %10s %9s %9s\n' level companion "backup s" "MB/s" "restore s" "MB/s" "backup +%"
for level in none normal; do
  "$arvesta" job set "$work/Bench.BJF" compression "$level" > /dev/null
  without=""
  for mode in without with; do
    flag=(); [ "$mode" = without ] && flag=(--no-linux-metadata)
    bt=(); rt=()
    for ((i = 0; i < runs; i++)); do
      rm -rf "$changer"
      "$arvesta" disc new --size 80 --insert > /dev/null
      bt+=("$(seconds "$arvesta" --yes backup "$work/Bench.BJF" "${flag[@]}")")
      name=$(sed -n 's/^Backup file: \([^ ]*\) .*/\1/p' "$work/out.txt")
      rm -rf "$work/restore"; mkdir "$work/restore"
      rt+=("$(seconds "$arvesta" restore "R:\\$name" --to "$work/restore" --auto-insert)")
    done
    b=$(printf '%s\n' "${bt[@]}" | median)
    r=$(printf '%s\n' "${rt[@]}" | median)
    [ "$mode" = without ] && without=$b
    printf '%-12s %-9s %10.3f %9.1f %10.3f %9.1f %9s\n' "$level" "$mode" "$b" \
      "$(awk -v x="$bytes" -v t="$b" 'BEGIN { print x / 1048576 / t }')" "$r" \
      "$(awk -v x="$bytes" -v t="$r" 'BEGIN { print x / 1048576 / t }')" \
      "$(awk -v a="$b" -v w="$without" 'BEGIN { if (w == a) print "-"; else printf "%+.1f", (a - w) * 100 / w }')"
  done
done
