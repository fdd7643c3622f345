#!/usr/bin/env bash
# bench/implode.sh [BUILD_DIR] [REPEATS]
#
# The implode codec side by side with libstorm's independent implode and
# explode. Builds the benchmark corpus (once) into BUILD_DIR/bench-corpus
# with ../shared/bench/make_corpus.sh beside the project, runs bench_implode over its files
# (one stream per file, median of REPEATS runs, default 5) and then times the
# imp filter as whole processes on the corpus tar, checking the round trip.
# Last, bench_implode_bound gives the smallest stream any encoder of the
# binary mode could write for the same files (about 20 s).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
repeats=${2:-5}
corpus="$build/bench-corpus"
make_corpus=${ARVESTA_MAKE_CORPUS:-$root/../shared/bench/make_corpus.sh}

if ! cmake --build "$build" --target bench_implode imp >/dev/null; then
    echo "warning: the build failed; using the programs built before" >&2
fi
[ -x "$build/bin/bench_implode" ] && [ -x "$build/bin/imp" ] || { echo "bench_implode and imp are not built" >&2; exit 1; }
if [ ! -f "$corpus/corpus.list" ]; then
    "$make_corpus" "$corpus" >/dev/null
fi

"$build/bin/bench_implode" "$corpus" "$repeats"

# Whole processes on the whole corpus as one stream: imp as a user runs it.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tar="$corpus/corpus.tar"
size=$(stat -c %s "$tar")
echo
printf '%-28s %10s %9s %8s\n' "imp on corpus.tar" "bytes" "ratio" "MB/s"
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
run() {  # label, output file, input file, imp arguments...
    local label=$1 out=$2 in=$3; shift 3
    local times=()
    for _ in $(seq "$repeats"); do
        local t0 t1
        t0=$(date +%s%N)
        "$build/bin/imp" "$@" < "$in" > "$out"
        t1=$(date +%s%N)
        times+=($(( t1 - t0 )))
    done
    local ns
    ns=$(printf '%s\n' "${times[@]}" | median)
    awk -v l="$label" -v o="$(stat -c %s "$out")" -v s="$size" -v ns="$ns" \
        'BEGIN { printf "%-28s %10d %8.2f%% %8.1f\n", l, o, 100 * o / s, s * 1000 / ns }'
}
run "imp -d 1024" "$tmp/d1024.imp" "$tar" -d 1024
run "imp -d 2048" "$tmp/d2048.imp" "$tar" -d 2048
run "imp -d 2048 --strong" "$tmp/s2048.imp" "$tar" -d 2048 --strong
run "imp -x (of -d 2048)" "$tmp/back" "$tmp/d2048.imp" -x
cmp "$tar" "$tmp/back" && echo "round trip through imp: identical"

# The smallest stream any encoder of the binary mode could write for the same
# files, beside libstorm and ours.
if cmake --build "$build" --target bench_implode_bound >/dev/null 2>&1 && [ -x "$build/bin/bench_implode_bound" ]; then
    echo
    "$build/bin/bench_implode_bound" "$corpus"
fi
