#!/bin/sh
# Builds the large dictionary of the tools' benchmarks from Debian's skkdic,
# as the README's SKK route does:
#   scripts/make-skk-dictionary.sh BUILD_DIR
# writes, in BUILD_DIR/bench/skk/: skk.txt (qiradic import --format skk of
# SKK-JISYO.L ranked with SKK-JISYO.S, .M and .ML where skkdic-extra has
# them), SKK.DIC (what build --fit keeps of it), kept.txt (the listing lines
# it keeps) and words.txt (its dump --words).
set -eu
build="${1:-build}"
S=/usr/share/skk
# skkdic, skkdic-extra and skktools come with the set-up, the one place that
# installs.
if [ ! -f "$S/SKK-JISYO.L" ] || ! command -v skkdic-expr2 > /dev/null; then
    sh "$(dirname "$0")/install-deps.sh"
fi
out="$build/bench/skk"
mkdir -p "$out"
cmake --build "$build" --target qiradic > /dev/null
# The ranking files, also kept one a line for the benchmark to import with
# the same.
rank=""
: > "$out/rank-with"
for f in S M ML; do
    if [ -f "$S/SKK-JISYO.$f" ]; then
        rank="$rank --rank-with $S/SKK-JISYO.$f"
        echo "$S/SKK-JISYO.$f" >> "$out/rank-with"
    fi
done
# shellcheck disable=SC2086
"$build/qiradic" import --format skk $rank "$S/SKK-JISYO.L" > "$out/skk.txt" 2> "$out/import.log"
"$build/qiradic" build --fit --force "$out/skk.txt" "$out/SKK.DIC" 2> "$out/fit.log"
cat "$out/fit.log"
stop=$(sed -n 's/.*the first reading left out is on line \([0-9]*\).*/\1/p' "$out/fit.log")
if [ -n "$stop" ]; then
    head -n $((stop - 1)) "$out/skk.txt" > "$out/kept.txt"
else
    cp "$out/skk.txt" "$out/kept.txt"
fi
"$build/qiradic" dump --words "$out/SKK.DIC" > "$out/words.txt"
