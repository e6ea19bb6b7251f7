#!/bin/sh
# Debian's SKK-JISYO.L through qiradic: import gives a count per outcome,
# build refuses the whole (too big for one dictionary), build --fit builds
# what fits, check finds no fault and find finds words of the kept part.
#   tests/cli/skk_test.sh QIRADIC
set -eu
qiradic="$1"
jisyo=/usr/share/skk/SKK-JISYO.L
if [ ! -f "$jisyo" ]; then
    echo "skkdic is not installed (scripts/install-deps.sh installs it)"
    exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "skk: $*"; exit 1; }

"$qiradic" import --format skk "$jisyo" > "$tmp/skk.txt" 2> "$tmp/report" || fail "import failed: $(cat "$tmp/report")"
for outcome in "lines read" "words written" "skipped [0-9]*: candidates of okuri-ari lines" "skipped [0-9]*: number lines" \
               "skipped [0-9]*: prefix and suffix lines" "skipped [0-9]*: words over 32 characters" \
               "skipped [0-9]*: words past the 100 one reading holds"; do
    grep -q "^qiradic: $jisyo: .*$outcome" "$tmp/report" || fail "no count of \"$outcome\" in: $(cat "$tmp/report")"
done
words=$(sed -n "s/^qiradic: .*: [0-9]* lines read, \([0-9]*\) words written$/\1/p" "$tmp/report")
lines=$(wc -l < "$tmp/skk.txt")
[ "$words" -eq "$lines" ] || fail "report says $words words, the listing has $lines"
[ "$words" -gt 150000 ] || fail "only $words words"
# Every line a listing line; no okuri-ari, number or kana prefix or suffix
# entry slipped in (a listing writes ASCII readings full-width: ＃, ＞), while
# readings of ASCII alone (->, >=) are words.
if grep -n -v -P '^[^\t]+\t[^\t]+\t00 20$' "$tmp/skk.txt" | head -3 | grep -q .; then fail "odd listing lines"; fi
if grep -q -P '^([^\t]*＃|＞\p{Hiragana}+|\p{Hiragana}+＞)\t' "$tmp/skk.txt"; then fail "a number or affix reading was imported"; fi
grep -q -P '^－＞\t→\t' "$tmp/skk.txt" || fail "the ASCII reading -> is missing"
# Okuri-ari entries are counted in candidates (outside [...] blocks) and in
# lines, as awk counts them in the file.
set -- $(LC_ALL=C awk '/^;; okuri-ari entries\./ { on = 1; next } /^;; okuri-nasi entries\./ { on = 0 }
    on && !/^;/ && NF { lines++; n = split(substr($0, index($0, " /") + 2), f, "/"); b = 0
        for (i = 1; i <= n; i++) { if (f[i] ~ /^\[/) b = 1; else if (f[i] == "]") b = 0; else if (f[i] != "" && !b) c++ } }
    END { print c, lines }' "$jisyo")
grep -q "^qiradic: $jisyo: skipped $1: candidates of okuri-ari lines .*(in $2 lines)" "$tmp/report" ||
    fail "okuri-ari not counted as $1 candidates in $2 lines: $(grep okuri "$tmp/report")"
grep -q -P '^あい\t愛\t00 20$' "$tmp/skk.txt" || fail "あい 愛 is missing"

if "$qiradic" build "$tmp/skk.txt" "$tmp/SKK.DIC" 2> "$tmp/build"; then fail "build took more than one dictionary holds"; fi
grep -q "more than one dictionary" "$tmp/build" || fail "refusal: $(cat "$tmp/build")"
[ ! -e "$tmp/SKK.DIC" ] || fail "a refused build left a file"
"$qiradic" build --fit "$tmp/skk.txt" "$tmp/SKK.DIC" 2> "$tmp/fit" || fail "build --fit: $(cat "$tmp/fit")"
stop=$(sed -n 's/.*the first reading left out is on line \([0-9]*\).*/\1/p' "$tmp/fit")
[ -n "$stop" ] || fail "build --fit did not say where it stopped: $(cat "$tmp/fit")"
"$qiradic" check "$tmp/SKK.DIC" || fail "check found faults"
# The first and the last word kept are found; the first left out is not.
for n in 1 $((stop - 1)); do
    line=$(sed -n "${n}p" "$tmp/skk.txt")
    reading=$(printf '%s' "$line" | cut -f1)
    word=$(printf '%s' "$line" | cut -f2)
    case "$word" in @*) text="$reading" ;; *) text="$word" ;; esac
    LC_ALL=C.UTF-8 "$qiradic" find "$tmp/SKK.DIC" "$text" | grep -q -P "^\Q$reading\E\t" || fail "find does not find $reading $word"
done
"$qiradic" dump --words "$tmp/SKK.DIC" > "$tmp/dump"
head -n $((stop - 1)) "$tmp/skk.txt" | sort > "$tmp/kept"
sort "$tmp/dump" > "$tmp/dumped"
cmp -s "$tmp/kept" "$tmp/dumped" || fail "the dictionary does not hold exactly the lines before line $stop"
echo "skk: $words words imported, the first $((stop - 1)) built into one dictionary"
grep -v '^qiradic: .*:[0-9]*:  ' "$tmp/report"
