#!/usr/bin/env bash
# The level-1 backup (one thread, no verify) of many small files, in one
# folder and spread over 100 x 10 folders, beside genisoimage mastering the
# same files; then the restore of the set into a fresh folder, its compare
# and the job's verify: whole processes, median of RUNS (default 3)
# wall-clock times and peak memory (maximum resident set, /usr/bin/time).
# Prints each count's times and their ratios to the count ten times smaller.
#
# Usage: bench/scale.sh BUILD_DIR [COUNTS...]   (COUNTS default 1000 10000 100000)
#   LAYOUTS="flat spread" picks the layouts; PERF=1 records `perf record -g`
#   of the largest count's backup into WORK/perf-LAYOUT.data (WORK=... keeps
#   the working folder); CORPUS=DIR keeps the file trees in DIR/LAYOUT-N and
#   uses them again (a million files take minutes to make). The peak memory
#   of a million files' backup alone: bench/memory.sh.
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [COUNTS...]}" && pwd)
shift
counts=("${@:-1000 10000 100000}")
read -r -a counts <<< "${counts[*]}"
runs=${RUNS:-3}
layouts=${LAYOUTS:-flat spread}
arvesta="$build/bin/arvesta"
work=${WORK:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${WORK:-}" ] || trap 'rm -rf "$work"' EXIT
# A folder of its own for the scheduler's endpoint: a backup tells a running
# scheduler its result, and one that does not answer would add its timeout.
mkdir -p -m 0700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"

make_files() {  # DEST N LAYOUT
  python3 - "$@" <<'PY'
import os, sys
dest, n, layout = sys.argv[1], int(sys.argv[2]), sys.argv[3]
os.makedirs(dest, exist_ok=True)
for i in range(n):
    d = dest if layout == 'flat' else os.path.join(dest, 'd%03d' % (i % 100), 'e%02d' % ((i // 100) % 10))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, 'f%06d.txt' % i), 'w') as f:
        f.write('x' * (i % 200 + 10))
PY
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# timed OUT_VAR_PREFIX PREPARE COMMAND...: median seconds and peak KB.
timed() {
  local prepare=$1; shift
  local times=() mem=0
  for ((r = 0; r < runs; r++)); do
    eval "$prepare"
    local s e m
    s=$(date +%s.%N)
    /usr/bin/time -f '%M' -o "$work/mem" "$@" > "$work/out" 2>&1 || { tail "$work/out" >&2; return 1; }
    e=$(date +%s.%N)
    times+=("$(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.4f", e - s }')")
    m=$(tail -1 "$work/mem"); [ "$m" -gt "$mem" ] && mem=$m
  done
  T=$(printf '%s\n' "${times[@]}" | median); M=$mem
}

printf '%-7s %7s %9s %6s %8s %9s %6s | %9s %6s %8s %9s %6s %9s %6s\n' layout files "backup s" "x prev" \
  "peak MB" "geniso s" "ours/g" "restore s" "x prev" "peak MB" "compare s" "x prev" "verify s" "x prev"
ratio() { [ -n "$2" ] && awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }' || echo -; }
for layout in $layouts; do
  prev=""; prevR=""; prevC=""; prevV=""
  for n in "${counts[@]}"; do
    w="$work/$layout-$n"; rm -rf "$w"; mkdir -p "$w"
    tree="$w/src"
    if [ -n "${CORPUS:-}" ]; then
      tree="$CORPUS/$layout-$n"
      if [ ! -f "$tree.done" ]; then rm -rf "$tree"; make_files "$tree" "$n" "$layout"; touch "$tree.done"; fi
    else
      make_files "$tree" "$n" "$layout"
    fi
    export XDG_CONFIG_HOME="$w/config" XDG_DATA_HOME="$w/share"
    "$arvesta" disc list > /dev/null
    printf '\n[Drives]\nR = recorder:VREC0\n' >> "$XDG_CONFIG_HOME/Halvern/QOR Arvesta.conf"
    "$arvesta" job new "$w/B.BJF" > /dev/null
    "$arvesta" job select "$w/B.BJF" "$tree" > /dev/null
    "$arvesta" job set "$w/B.BJF" verify no compression none > /dev/null
    changer="$XDG_DATA_HOME/QOR Arvesta/Recorders/VREC0"
    prep="rm -rf '$changer'; '$arvesta' disc new --size 80 --insert > /dev/null"
    timed "$prep" "$arvesta" --yes backup "$w/B.BJF" --threads 1
    ours=$T; mem=$M
    timed ":" genisoimage -quiet -J -r -o "$w/out.iso" "$tree"
    iso=$T
    set_name=$("$arvesta" catalog list | awk 'NR == 1 { print $1 }')
    timed "rm -rf '$w/out'" "$arvesta" --yes restore "$set_name" --to "$w/out" --drive R: --auto-insert
    rest=$T; rmem=$M
    timed ":" "$arvesta" --yes compare "$set_name" --drive R: --auto-insert
    comp=$T
    timed ":" "$arvesta" --yes verify "$w/B.BJF"
    ver=$T
    printf '%-7s %7d %9.3f %6s %8.1f %9.3f %6.2f | %9.3f %6s %8.1f %9.3f %6s %9.3f %6s\n' "$layout" "$n" \
      "$ours" "$(ratio "$ours" "$prev")" "$(awk -v m="$mem" 'BEGIN { print m / 1024 }')" "$iso" \
      "$(ratio "$ours" "$iso")" "$rest" "$(ratio "$rest" "$prevR")" "$(awk -v m="$rmem" 'BEGIN { print m / 1024 }')" \
      "$comp" "$(ratio "$comp" "$prevC")" "$ver" "$(ratio "$ver" "$prevV")"
    prev=$ours; prevR=$rest; prevC=$comp; prevV=$ver
    rm -rf "$w/out"
    if [ -n "${PERF:-}" ] && [ "$n" = "${counts[-1]}" ]; then
      eval "$prep"
      perf record -q -g -o "$work/perf-$layout.data" "$arvesta" --yes backup "$w/B.BJF" --threads 1 > /dev/null 2>&1 || true
    fi
    rm -f "$w/out.iso"
  done
done
