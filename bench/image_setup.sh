# Sourced by the drive image benchmarks: the corpus, a private home for the
# program's settings and a temporary folder removed on exit. Expects `build`,
# `corpus`, `make_corpus` and `tmp_name` set; sets `arvesta`, `tmp`, `vol`
# and `target`.
arvesta="$build/bin/arvesta"
[ -x "$arvesta" ] || { echo "arvesta is not built" >&2; exit 1; }
[ -f "$corpus/corpus.list" ] || "$make_corpus" "$corpus" >/dev/null

tmp=$(mktemp -d "${TMPDIR:-/var/tmp}/$tmp_name.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share"
mkdir -p "$HOME"
vol="$tmp/vol.img"
target="$tmp/target.img"
