#!/usr/bin/env bash
# bench/image.sh [BUILD_DIR] [COPIES]
#
# The drive image backup and restore beside partclone, in one run. Makes a
# 1 GiB FAT32 volume image (mkfs.fat, 4096-byte clusters) and fills it with
# COPIES (default 14) copies of the benchmark corpus of
# ../shared/bench/make_corpus.sh through mcopy; then times, as whole
# processes, `arvesta image backup` to a file at levels 1 (none) and 3
# (normal; and normal on one compressor thread) and `arvesta image restore`
# of each onto a fresh volume, beside
# partclone.fat32 clone and restore, and partclone piped through gzip -1 and
# zstd -3 (and back). MB/s counts the volume's used bytes (10^6 bytes per
# MB); "ratio" is the output's size over the used bytes; "peak MiB" is the
# largest resident size of the timed processes (GNU time). Every restore is
# checked with fsck.fat -n.
set -euo pipefail
export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
copies=${2:-14}
corpus="$build/bench-corpus"
make_corpus=${ARVESTA_MAKE_CORPUS:-$root/../shared/bench/make_corpus.sh}

for t in partclone.fat32 zstd gzip mkfs.fat mcopy fsck.fat /usr/bin/time; do
    command -v "$t" >/dev/null || { echo "$t is needed (apt-get install partclone zstd mtools dosfstools time)" >&2; exit 1; }
done
if ! cmake --build "$build" --target arvesta >/dev/null; then
    echo "warning: the build failed; using the program built before" >&2
fi
tmp_name=arvesta-image-bench
. "$root/bench/image_setup.sh"
mkfs.fat -C -F 32 -s 8 -i 1A2B3C4D -n BENCH "$vol" 1048576 >/dev/null
for i in $(seq "$copies"); do
    mcopy -s -i "$vol" "$corpus/files" "::/copy$i"
done
used=$(fsck.fat -n -v "$vol" | awk '/bytes per cluster/ { c = $1 } /files, .*clusters/ { split($(NF - 1), u, "/"); print u[1] * c }')
# The first run writes the settings file; the volumes go into its drive map.
"$arvesta" version >/dev/null 2>&1 || true
conf="$XDG_CONFIG_HOME/Halvern/QOR Arvesta.conf"
[ -f "$conf" ] || { echo "no settings file at $conf" >&2; exit 1; }
printf '\n[Drives]\nS = %s\nT = %s\n' "$vol" "$target" >> "$conf"

fresh_target() { rm -f "$target"; mkfs.fat -C -F 32 -s 8 -i 5E6F7081 -n BENCH "$target" 1048576 >/dev/null; }
row() {  # label, seconds, peak KiB, output bytes (or -)
    awk -v l="$1" -v s="$2" -v k="$3" -v o="$4" -v u="$used" 'BEGIN {
        r = o == "-" ? "" : sprintf("%.3f", o / u)
        printf "%-40s %8.2f %9.1f %9.1f %7s\n", l, s, u / s / 1e6, k / 1024, r }'
}
timed() {  # label, output file (or -), command...
    local label=$1 out=$2; shift 2
    sync
    /usr/bin/time -f "%e %M" -o "$tmp/time" "$@" >/dev/null 2>"$tmp/err" || { cat "$tmp/err" >&2; exit 1; }
    read -r s k < "$tmp/time"
    row "$label" "$s" "$k" "$([ "$out" = - ] && echo - || stat -c %s "$out")"
}
timed_pipe() {  # label, output file, shell pipeline
    local label=$1 out=$2 pipeline=$3
    sync
    /usr/bin/time -f "%e %M" -o "$tmp/time" bash -c "$pipeline" >/dev/null 2>"$tmp/err" || { cat "$tmp/err" >&2; exit 1; }
    read -r s k < "$tmp/time"
    row "$label" "$s" "$k" "$([ "$out" = - ] && echo - || stat -c %s "$out")"
}
check() { fsck.fat -n "$target" >/dev/null || { echo "fsck.fat found errors after: $1" >&2; exit 1; }; }

echo "1 GiB FAT32 volume, $copies copies of the corpus: $(awk -v u="$used" 'BEGIN { printf "%.1f", u / 1e6 }') MB used"
printf '%-40s %8s %9s %9s %7s\n' "" "seconds" "MB/s" "peak MiB" "ratio"
pc="partclone.fat32 -L $tmp/pc.log"
timed "partclone.fat32 clone" "$tmp/pc.img" $pc -q -c -s "$vol" -O "$tmp/pc.img"
fresh_target
timed "partclone.fat32 restore" - $pc -q -r -s "$tmp/pc.img" -O "$target"
check "partclone restore"
rm -f "$tmp/pc.img"
timed_pipe "partclone | gzip -1" "$tmp/pc.gz" "$pc -q -c -s '$vol' -o - | gzip -1 > '$tmp/pc.gz'"
fresh_target
timed_pipe "gunzip | partclone restore" - "gzip -dc '$tmp/pc.gz' | $pc -q -r -s - -O '$target'"
check "gzip restore"
rm -f "$tmp/pc.gz"
timed_pipe "partclone | zstd -3" "$tmp/pc.zst" "$pc -q -c -s '$vol' -o - | zstd -q -3 -o '$tmp/pc.zst'"
fresh_target
timed_pipe "unzstd | partclone restore" - "zstd -q -dc '$tmp/pc.zst' | $pc -q -r -s - -O '$target'"
check "zstd restore"
rm -f "$tmp/pc.zst"
# The compressor on one thread, beside the default (the machine's cores, at most 8).
timed "arvesta image backup (normal, 1 thread)" "$tmp/one.NPF" "$arvesta" image backup S --to "$tmp/one.NPF" \
    --compression normal --threads 1
rm -f "$tmp/one.NPF"
for level in none normal; do
    timed "arvesta image backup ($level)" "$tmp/$level.NPF" "$arvesta" image backup S --to "$tmp/$level.NPF" \
        --compression "$level"
    fresh_target
    timed "arvesta image restore ($level)" - "$arvesta" --yes image restore "$tmp/$level.NPF" T
    check "arvesta restore ($level)"
    rm -f "$tmp/$level.NPF"
done
