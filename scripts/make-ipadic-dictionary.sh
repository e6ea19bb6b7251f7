#!/bin/sh
# Builds a real-sized dictionary from Debian's mecab-ipadic word lists:
#   scripts/make-ipadic-dictionary.sh BUILD_DIR
# writes BUILD_DIR/bench/ipadic.txt (the listing, by qiradic import --format
# ipadic) and BUILD_DIR/bench/IPADIC.DIC (built from it).
set -eu
build="${1:-build}"
dir=/usr/share/mecab/dic/ipadic
# mecab-ipadic comes with the set-up, the one place that installs.
[ -f "$dir/Noun.csv" ] || sh "$(dirname "$0")/install-deps.sh"
mkdir -p "$build/bench"
cmake --build "$build" --target qiradic > /dev/null
"$build/qiradic" import --format ipadic "$dir" > "$build/bench/ipadic.txt" 2> "$build/bench/ipadic-import.log"
"$build/qiradic" build --force "$build/bench/ipadic.txt" "$build/bench/IPADIC.DIC"
