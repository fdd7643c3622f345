#!/usr/bin/env bash
# Peak memory of the level-1 backup (one thread, no verify) of many small
# files spread over 100 x 10 folders, and of the restore, compare and verify
# of the set it makes: the maximum resident set of each whole process
# (/usr/bin/time) and, with HEAPTRACK=1, the peak heap heaptrack sees in
# the backup and the restore. Prints the bytes per file of the backup too.
#
# Usage: bench/memory.sh BUILD_DIR [COUNTS...]   (COUNTS default 10000 100000 1000000)
#   CORPUS=DIR keeps the file trees in DIR/spread-N and uses them again on the
#   next run (a million files take minutes to create); WORK=DIR keeps the
#   working folder; STEPS="backup restore compare verify" picks the steps;
#   LAYOUT=long gives the files system paths of about 100 bytes (longer
#   folder and file names) instead of about 50; LAYOUT=flat puts all files in
#   the one folder (the folder listing's memory). The step backup2 (after
#   backup) backs the same tree up again, onto a new disc, with the
#   archive-state store holding a row for every file the first one cleared.
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [COUNTS...]}" && pwd)
shift
counts=("${@:-10000 100000 1000000}")
read -r -a counts <<< "${counts[*]}"
steps=${STEPS:-backup restore compare verify}
arvesta="$build/bin/arvesta"
work=${WORK:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${WORK:-}" ] || trap 'rm -rf "$work"' EXIT
corpus=${CORPUS:-$work/corpus}
mkdir -p -m 0700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"

layout=${LAYOUT:-spread}
make_files() {  # DEST N LAYOUT
  python3 - "$@" <<'PY'
import os, sys
dest, n, layout = sys.argv[1], int(sys.argv[2]), sys.argv[3]
folder, sub, name = ('d%03d', 'e%02d', 'f%06d.txt') if layout in ('spread', 'flat') else \
    ('project-folder-d%03d', 'subfolder-e%02d', 'document-file-number-%06d.txt')
os.makedirs(dest, exist_ok=True)
for i in range(n):
    d = dest if layout == 'flat' else os.path.join(dest, folder % (i % 100), sub % ((i // 100) % 10))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name % i), 'w') as f:
        f.write('x' * (i % 200 + 10))
PY
}

# peak NAME COMMAND...: runs the command once; prints its maximum resident set
# (MB) and, with HEAPTRACK=1, the peak heap of a second run under heaptrack.
peak() {
  local name=$1; shift
  /usr/bin/time -f '%M' -o "$work/mem" "$@" > "$work/out" 2>&1 || { tail "$work/out" >&2; return 1; }
  RSS=$(awk '{ m = $1 } END { printf "%.1f", m / 1024 }' "$work/mem")
  HEAP=-
  if [ -n "${HEAPTRACK:-}" ] && [ "$name" != compare ] && [ "$name" != verify ]; then
    [ -z "${PREP:-}" ] || eval "$PREP"
    heaptrack -o "$work/heap-$name" "$@" > /dev/null 2>&1 || true
    HEAP=$(heaptrack_print "$work/heap-$name.zst" 2>/dev/null | awk '/^peak heap memory consumption:/ { print $5 }')
    rm -f "$work/heap-$name.zst"
  fi
}

echo "layout $layout; corpus $corpus"
printf '%9s  %-8s %10s %10s %9s\n' files step "rss MB" "heap" "B/file"
for n in "${counts[@]}"; do
  src="$corpus/$layout-$n"
  if [ ! -f "$src.done" ]; then
    rm -rf "$src"; make_files "$src" "$n" "$layout"; touch "$src.done"
  fi
  w="$work/m-$n"; rm -rf "$w"; mkdir -p "$w"
  export XDG_CONFIG_HOME="$w/config" XDG_DATA_HOME="$w/share"
  "$arvesta" disc list > /dev/null
  printf '\n[Drives]\nR = recorder:VREC0\n' >> "$XDG_CONFIG_HOME/Halvern/QOR Arvesta.conf"
  "$arvesta" job new "$w/B.BJF" > /dev/null
  "$arvesta" job select "$w/B.BJF" "$src" > /dev/null
  "$arvesta" job set "$w/B.BJF" verify no compression none > /dev/null
  changer="$XDG_DATA_HOME/QOR Arvesta/Recorders/VREC0"
  PREP="rm -rf '$changer'; '$arvesta' disc new --size 80 --insert > /dev/null"
  eval "$PREP"
  set_name=""
  for step in $steps; do
    case $step in
      backup) peak backup "$arvesta" --yes --progress=none backup "$w/B.BJF" --threads 1
              set_name=$("$arvesta" catalog list | awk 'NR == 1 { print $1 }') ;;
      backup2) eval "$PREP"
               peak backup2 "$arvesta" --yes --progress=none backup "$w/B.BJF" --threads 1 ;;
      restore) PREP="rm -rf '$w/out'"; rm -rf "$w/out"
               peak restore "$arvesta" --yes --progress=none restore "$set_name" --to "$w/out" --drive R: --auto-insert
               rm -rf "$w/out" ;;
      compare) peak compare "$arvesta" --yes --progress=none compare "$set_name" --drive R: --auto-insert ;;
      verify) peak verify "$arvesta" --yes --progress=none verify "$w/B.BJF" ;;
    esac
    perfile=-
    [ "$step" = backup ] || [ "$step" = backup2 ] && perfile=$(awk -v m="$RSS" -v n="$n" 'BEGIN { printf "%.0f", m * 1048576 / n }')
    printf '%9d  %-8s %10s %10s %9s\n' "$n" "$step" "$RSS" "$HEAP" "$perfile"
  done
  rm -rf "$w"
done
