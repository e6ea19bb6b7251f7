#!/bin/sh
# Builds a real-sized dictionary from Debian's mecab-ipadic word lists:
#   scripts/make-ipadic-dictionary.sh BUILD_DIR
# writes BUILD_DIR/bench/ipadic.txt (the listing, by qiradic import --format
# ipadic) and BUILD_DIR/bench/IPADIC.DIC (built from it).
set -eu
build="${1:-build}"
dir=/usr/share/mecab/dic/ipadic
if [ ! -f "$dir/Noun.csv" ]; then
    echo "make-ipadic-dictionary: installing mecab-ipadic"
    if [ "$(id -u)" = 0 ]; then apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq mecab-ipadic >/dev/null
    else sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq mecab-ipadic >/dev/null
    fi
fi
mkdir -p "$build/bench"
cmake --build "$build" --target qiradic > /dev/null
"$build/qiradic" import --format ipadic "$dir" > "$build/bench/ipadic.txt" 2> "$build/bench/ipadic-import.log"
"$build/qiradic" build "$build/bench/ipadic.txt" "$build/bench/IPADIC.DIC"
