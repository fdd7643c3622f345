#!/bin/bash
# session_write.sh BUILD_DIR [REPEATS] [DISC_BLOCKS]
#
# Makes the benchmark corpus in BUILD_DIR/corpus (once) and runs
# bench_session_write on it: our packet-written session through the emulated
# recorder beside genisoimage and xorriso on the same tree. DISC_BLOCKS is
# the emulated disc's size (default an 80-minute disc, 360000 blocks).
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [REPEATS] [DISC_BLOCKS]}
repeats=${2:-5}
blocks=${3:-360000}
root=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$build/corpus/corpus.list" ]; then
    "${ARVESTA_MAKE_CORPUS:-$root/../shared/bench/make_corpus.sh}" "$build/corpus" >/dev/null
fi
exec "$build/bin/bench_session_write" "$build/corpus" "$repeats" "$blocks"
