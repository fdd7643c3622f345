#!/usr/bin/env bash
# Runs bench_iso_tree and, side by side, `xorriso -as mkisofs -J` on the same
# trees (empty files, same names and folders) written to a temporary folder.
# Usage: bench/iso_tree.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
"$build/bin/bench_iso_tree" --benchmark_counters_tabular=true
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for n in 1000 10000 100000; do
  /usr/bin/python3 - "$work/tree$n" "$n" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
crowded = min(n, 20000)
os.makedirs(os.path.join(root, "Crowded"))
for i in range(crowded):
    open(os.path.join(root, "Crowded", "Quarterly report number %d.document" % i), "w").close()
for i in range(crowded, n):
    d = os.path.join(root, "Folder %d" % ((i - crowded) // 100))
    os.makedirs(d, exist_ok=True)
    open(os.path.join(d, "file %d.dat" % i), "w").close()
PY
  start=$(date +%s.%N)
  xorriso -as mkisofs -quiet -J -o "$work/out.iso" "$work/tree$n" 2>/dev/null
  end=$(date +%s.%N)
  awk -v n="$n" -v s="$start" -v e="$end" \
    'BEGIN { t = e - s; printf "xorriso -as mkisofs -J  %6d files  %8.1f ms  %6.2f us/file\n", n, t * 1000, t * 1e6 / n }'
  rm -rf "$work/tree$n" "$work/out.iso"
done
