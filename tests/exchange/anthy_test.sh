#!/bin/sh
# The demo dictionary through Anthy's own tool: qiradic export --format
# anthy, anthy-dic-tool --load takes every word (no "Failed"), its --dump
# (UTF-8 and EUC-JP) imports back to the same words.  anthy-dic-tool finds
# the home through the password database, not HOME, so the test binds a
# temporary folder over the home in a private mount namespace: the user's own
# Anthy dictionary is never read or written.  Needs root and unshare -m;
# skipped with its reason elsewhere.
#   tests/exchange/anthy_test.sh QIRADIC DIC
set -eu
qiradic="$1"
dic="$2"
skip() { echo "anthy: skipped: $*"; exit 77; }
command -v anthy-dic-tool > /dev/null 2>&1 || skip "anthy is not installed (scripts/install-deps.sh installs it)"
[ "$(id -u)" = 0 ] || skip "binding a home of its own needs root"
home=$(getent passwd "$(id -u)" | cut -d: -f6)
[ -d "$home" ] || skip "the home $home is not a folder to bind over"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "anthy: $*"; exit 1; }
mkdir "$tmp/probe"
unshare -m sh -c 'mount --bind "$1" "$2"' sh "$tmp/probe" "$home" 2> /dev/null ||
    skip "no bind mount in a private mount namespace here (unshare -m)"
before=$(ls -la --time-style=full-iso "$home/.anthy" 2> /dev/null | md5sum)

mkdir -p -m 700 "$tmp/home/.anthy"
: > "$tmp/home/.anthy/private_words_default"
"$qiradic" export --format anthy "$dic" > "$tmp/words.anthy" 2> "$tmp/export.log" || fail "export: $(cat "$tmp/export.log")"
entries=$(sed -n 's/^qiradic: .*: [0-9]* words read, \([0-9]*\) lines written$/\1/p' "$tmp/export.log")
[ "${entries:-0}" -gt 300 ] || fail "only ${entries:-no} entries written: $(head -3 "$tmp/export.log")"
unshare -m sh -c 'mount --bind "$1" "$2" && anthy-dic-tool --load --utf8 < "$3/words.anthy" > "$3/load.log" 2>&1 &&
                  anthy-dic-tool --dump --utf8 > "$3/dump.utf8" && anthy-dic-tool --dump > "$3/dump.euc"' \
    sh "$tmp/home" "$home" "$tmp" || fail "anthy-dic-tool failed: $(head -3 "$tmp/load.log")"
if grep -a -q Failed "$tmp/load.log"; then fail "load refused words: $(grep -a Failed "$tmp/load.log" | head -3)"; fi
registered=$(grep -a -c "is registered as" "$tmp/load.log" || true)
[ "$registered" -eq "$entries" ] || fail "$registered of $entries entries registered"

# The same words (each word's codes as a set) from the export and from both dumps.
words() { "$qiradic" import --format anthy "$1" 2> "$tmp/import.log" |
          awk -F'\t' '{ n = split($3, c, " ")
                        for (i = 3; i <= n; i++) for (j = i; j > 2 && c[j - 1] > c[j]; j--) { x = c[j]; c[j] = c[j - 1]; c[j - 1] = x }
                        s = c[1]; for (i = 2; i <= n; i++) s = s " " c[i]; print $1 "\t" $2 "\t" s }' | sort; }
words "$tmp/words.anthy" > "$tmp/exported"
words "$tmp/dump.utf8" > "$tmp/back.utf8"
words "$tmp/dump.euc" > "$tmp/back.euc"
[ "$(wc -l < "$tmp/exported")" -gt 300 ] || fail "the export imports as only $(wc -l < "$tmp/exported") words"
cmp -s "$tmp/exported" "$tmp/back.utf8" || fail "the UTF-8 dump imports otherwise: $(diff "$tmp/exported" "$tmp/back.utf8" | head -5)"
cmp -s "$tmp/exported" "$tmp/back.euc" || fail "the EUC-JP dump imports otherwise: $(diff "$tmp/exported" "$tmp/back.euc" | head -5)"
after=$(ls -la --time-style=full-iso "$home/.anthy" 2> /dev/null | md5sum)
[ "$before" = "$after" ] || fail "the real home's Anthy dictionary changed"
echo "anthy: $entries entries loaded by anthy-dic-tool and dumped back to the same $(wc -l < "$tmp/exported") words"
