#!/usr/bin/env bash
# Reading a job's catalog of many files (system paths of about 100 bytes):
# time and peak resident set (/usr/bin/time) of
#   load     the restore set loaded from it (LoadSetFromCatalog, a stream)
#   whole    the same set made the earlier way (file whole, node lists, set)
#   summary  its summary as a stream that keeps no entry
#   list     `arvesta catalog list` over a catalog folder holding it
# With OLD=DIR (a build of another version) its `arvesta catalog list` runs
# beside, on the same catalog.
#
# Usage: bench/catalog.sh BUILD_DIR [COUNTS...]   (COUNTS default 100000 1000000)
#   WORK=DIR keeps the working folder (the catalogs are made once there).
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [COUNTS...]}" && pwd)
shift
counts=("${@:-100000 1000000}")
read -r -a counts <<< "${counts[*]}"
work=${WORK:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${WORK:-}" ] || trap 'rm -rf "$work"' EXIT
tool="$build/bin/bench_catalog_load"

measure() {  # LABEL COMMAND...: prints "LABEL  seconds  MB"
  local label=$1; shift
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" > "$work/out" 2>&1 || { tail "$work/out" >&2; return 1; }
  awk -v l="$label" '{ printf "%-34s %8.2f s %9.1f MB\n", l, $1, $2 / 1024 }' "$work/time"
}

for n in "${counts[@]}"; do
  cat="$work/Bench$n.CAT"
  [ -f "$cat" ] || "$tool" make "$cat" "$n"
  echo "$n files: catalog of $(( $(stat -c %s "$cat") / 1048576 )) MiB"
  measure "  load (stream)" "$tool" load "$cat"
  measure "  whole (file and nodes, then set)" "$tool" whole "$cat"
  measure "  summary (stream)" "$tool" summary "$cat"
  # `arvesta catalog list` in a program directory of its own holding the catalog.
  home="$work/home-$n"
  mkdir -p -m 0700 "$home/run"
  for b in "$build" ${OLD:+"$OLD"}; do
    (
      export XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/share"
      "$b/bin/arvesta" disc list > /dev/null 2>&1 || true
      mkdir -p "$home/share/QOR Arvesta/Catalog"
      ln -f "$cat" "$home/share/QOR Arvesta/Catalog/Bench.CAT"
      measure "  catalog list ($(basename "$b"))" "$b/bin/arvesta" catalog list
    )
  done
done
