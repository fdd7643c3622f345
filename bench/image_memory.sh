#!/usr/bin/env bash
# bench/image_memory.sh [BUILD_DIR] [VOLUME_MIB] [COPIES] [BIG_MIB]
#
# Peak memory of the drive image runs against the size of the volume. Makes
# a sparse FAT32 volume image of VOLUME_MIB MiB (default 4096; mkfs.fat,
# 4096-byte clusters), fills it with COPIES (default 24) copies of the
# benchmark corpus of ../shared/bench/make_corpus.sh (each about 2,400
# folders and 2,600 files) and BIG_MIB MiB (default 1024) of larger files,
# then runs `arvesta image backup` at levels 1 (none) and 3 (normal) and
# `arvesta image restore` of the level-1 image onto a fresh volume, each
# under GNU time -v, and prints each run's maximum resident set size and
# wall time. Every restore is checked with fsck.fat -n. Run it with two
# sizes to see whether the peak grows with the volume.
set -euo pipefail
export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
mib=${2:-4096}
copies=${3:-24}
big=${4:-1024}
corpus="$build/bench-corpus"
make_corpus=${ARVESTA_MAKE_CORPUS:-$root/../shared/bench/make_corpus.sh}
for t in mkfs.fat mcopy fsck.fat /usr/bin/time; do
    command -v "$t" >/dev/null || { echo "$t is needed (apt-get install mtools dosfstools time)" >&2; exit 1; }
done
tmp_name=arvesta-image-memory
. "$root/bench/image_setup.sh"
mkfs.fat -C -F 32 -s 8 -i 1A2B3C4D -n MEMORY "$vol" $((mib * 1024)) >/dev/null
for i in $(seq "$copies"); do
    mcopy -s -i "$vol" "$corpus/files" "::/copy$i"
done
mkdir -p "$tmp/big"
for i in $(seq $((big / 256))); do
    # Compressible but not trivially: the corpus archive over and over.
    while [ "$(stat -c %s "$tmp/big/part$i.bin" 2>/dev/null || echo 0)" -lt $((256 << 20)) ]; do
        cat "$corpus/corpus.tar" >> "$tmp/big/part$i.bin"
    done
    truncate -s $((256 << 20)) "$tmp/big/part$i.bin"
    mcopy -i "$vol" "$tmp/big/part$i.bin" "::/PART$i.BIN"
    rm -f "$tmp/big/part$i.bin"
done
dirs=$(( $(find "$corpus/files" -type d | wc -l) * copies ))
used=$(fsck.fat -n -v "$vol" | awk '/bytes per cluster/ { c = $1 } /files, .*clusters/ { split($(NF - 1), u, "/"); print u[1] * c }')
"$arvesta" version >/dev/null 2>&1 || true
conf="$XDG_CONFIG_HOME/Halvern/QOR Arvesta.conf"
printf '\n[Drives]\nS = %s\nT = %s\n' "$vol" "$target" >> "$conf"

echo "$mib MiB FAT32 volume: $copies corpus copies and $big MiB of larger files, $(awk -v u="$used" 'BEGIN { printf "%.1f", u / 1e6 }') MB used, $dirs folders"
printf '%-36s %8s %10s\n' "" "seconds" "peak MiB"
timed() {  # label, command...
    local label=$1; shift
    sync
    /usr/bin/time -v -o "$tmp/time" "$@" >/dev/null 2>"$tmp/err" || { cat "$tmp/err" >&2; exit 1; }
    awk -v l="$label" '/Maximum resident set size/ { k = $NF } /Elapsed \(wall clock\)/ { n = split($NF, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
        END { printf "%-36s %8.2f %10.1f\n", l, s, k / 1024 }' "$tmp/time"
}
timed "arvesta image backup (none)" "$arvesta" image backup S --to "$tmp/none.NPF" --compression none
timed "arvesta image backup (normal)" "$arvesta" image backup S --to "$tmp/normal.NPF" --compression normal
rm -f "$tmp/normal.NPF"
rm -f "$target"
mkfs.fat -C -F 32 -s 8 -i 5E6F7081 -n MEMORY "$target" $((mib * 1024)) >/dev/null
timed "arvesta image restore (none)" "$arvesta" --yes image restore "$tmp/none.NPF" T
fsck.fat -n "$target" >/dev/null || { echo "fsck.fat found errors after the restore" >&2; exit 1; }
