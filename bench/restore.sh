#!/usr/bin/env bash
# bench/restore.sh [BUILD_DIR] [REPEATS]
#
# The restore of the benchmark corpus beside the usual extractors, in one
# run. Builds the corpus (once) into BUILD_DIR/bench-corpus; makes an ISO of
# its files with genisoimage (Rock Ridge and Joliet) and times, as whole
# processes, `7z x` and `bsdtar x` and `osirrox -extract` of that ISO and
# `tar x` of corpus.tar into a fresh folder (median of REPEATS, default 3);
# then bench_restore backs the corpus up at levels 1 and 3 onto an emulated
# disc and times restore, compare and verify from it. MB/s counts the
# corpus's own bytes (10^6 bytes per MB).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
repeats=${2:-3}
corpus="$build/bench-corpus"
make_corpus=${ARVESTA_MAKE_CORPUS:-$root/../shared/bench/make_corpus.sh}

if ! cmake --build "$build" --target bench_restore >/dev/null; then
    echo "warning: the build failed; using the program built before" >&2
fi
[ -x "$build/bin/bench_restore" ] || { echo "bench_restore is not built" >&2; exit 1; }
[ -f "$corpus/corpus.list" ] || "$make_corpus" "$corpus" >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
iso="$tmp/corpus.iso"
genisoimage -quiet -R -J -joliet-long -o "$iso" "$corpus/files" 2>/dev/null
bytes=$(awk -F'\t' '{ s += $2 } END { print s }' "$corpus/corpus.list")

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
tool() {  # label, command...
    local label=$1; shift
    local times=()
    for _ in $(seq "$repeats"); do
        rm -rf "$tmp/out"; mkdir "$tmp/out"
        local t0 t1
        t0=$(date +%s%N)
        (cd "$tmp/out" && "$@" >/dev/null 2>&1)
        t1=$(date +%s%N)
        times+=($(( t1 - t0 )))
    done
    local ns
    ns=$(printf '%s\n' "${times[@]}" | median)
    awk -v l="$label" -v b="$bytes" -v ns="$ns" 'BEGIN { printf "%-34s %9.3f %9.1f\n", l, ns / 1e9, b * 1000 / ns }'
}
printf '%-34s %9s %9s\n' "outside tools (median of $repeats)" "seconds" "MB/s"
tool "7z x (ISO)" 7z x -y "$iso"
tool "bsdtar x (ISO)" bsdtar -xf "$iso"
tool "osirrox -extract (ISO)" osirrox -indev "$iso" -extract / "$tmp/out/x"
tool "tar x (corpus.tar)" tar -xf "$corpus/corpus.tar"
echo
"$build/bin/bench_restore" "$corpus/files" "$tmp/work" "$repeats"
