#!/bin/sh
# The recorded outputs of qiradic's commands over small fixtures: for each
# case of cases.tsv, its standard output, standard error, exit status and
# the bytes (as SHA-256) of every file it writes.
#
#   tests/golden/golden.sh compare QIRADIC NAME...   compare, exit 1 on a difference
#   tests/golden/golden.sh record QIRADIC [NAME...]  write recorded/ anew (every
#                                                     case when no NAME is given)
#
# A case is a line NAME TAB FILES TAB COMMAND: COMMAND runs under sh in a
# fresh folder holding a copy of data/, demo.txt (the demo listing) and
# small.dic and demo.dic built from small.txt and demo.txt; $Q is qiradic.
# FILES names the files whose bytes are recorded after it, "-" none.  Only a
# deliberate change of output is re-recorded; record then review the diff.
set -eu
mode="$1"
qiradic="$2"
shift 2
here=$(cd "$(dirname "$0")" && pwd)
case "$qiradic" in /*) ;; *) qiradic="$(pwd)/$qiradic" ;; esac
cases="$here/cases.tsv"
recorded="$here/recorded"
tab=$(printf '\t')

# Listings of many readings, from awk: large.txt, 20480 readings of four kana
# (a dictionary of some 300 blocks, which the tools work on several threads),
# and over.txt, 65536 readings, more than one dictionary holds.
many_readings() {
    awk -v n="$1" 'BEGIN {
        split("あ い う え お か き く け こ さ し す せ そ た", k, " ")
        for (i = 0; i < n; i++) {
            r = k[int(i / 4096) % 16 + 1] k[int(i / 256) % 16 + 1] k[int(i / 16) % 16 + 1] k[i % 16 + 1]
            printf "%s\t漢字仮名\t00\t20 21\n%s\t@kata\t05\t22\n", r, r
        }
    }'
}

# The folder $1 a case of command $2 runs in.
prepare() {
    cp -R "$here/data/." "$1/"
    cp "$here/../../demo/demo.txt" "$1/demo.txt"
    (cd "$1" && "$qiradic" build small.txt small.dic 2>/dev/null && "$qiradic" build demo.txt demo.dic 2>/dev/null) ||
        { echo "golden: the fixtures do not build"; return 1; }
    case "$2" in *large.txt*) many_readings 20480 > "$1/large.txt" ;; esac
    case "$2" in *over.txt*) many_readings 65536 > "$1/over.txt" ;; esac
}

# Runs case $1 (files $2, command $3) and leaves NAME.out, NAME.err and
# NAME.result in folder $4.
run_case() {
    work=$(mktemp -d)
    mkdir "$work/run" "$work/tmp"
    prepare "$work/run" "$3"
    status=0
    (cd "$work/run" && env -u VISUAL -u EDITOR LC_ALL=C.UTF-8 TZ=UTC HOME="$work/run" TMPDIR="$work/tmp" \
        Q="$qiradic" sh -c "$3" > "$work/out" 2> "$work/err" < /dev/null) || status=$?
    # The temporary folder, and the random part of a temporary file's name
    # a message names, vary from run to run.
    cp "$work/out" "$4/$1.out"
    LC_ALL=C sed -e "s|$work/tmp/\\([a-z-]*\\)[A-Za-z0-9]\\{6\\}|TMPDIR/\\1XXXXXX|g" -e "s|$work|WORK|g" \
        "$work/err" > "$4/$1.err"
    {
        echo "exit $status"
        if [ "$2" != - ]; then
            for f in $2; do
                if [ -e "$work/run/$f" ]; then
                    echo "$f $(sha256sum < "$work/run/$f" | cut -d' ' -f1)"
                else
                    echo "$f absent"
                fi
            done
        fi
    } > "$4/$1.result"
    rm -rf "$work"
}

# The case line of name $1.
case_line() {
    grep "^$1$tab" "$cases" || { echo "golden: no case $1 in $cases" >&2; return 1; }
}

names() {
    if [ $# -gt 0 ]; then printf '%s\n' "$@"; else grep -v '^#' "$cases" | grep . | cut -f1; fi
}

failed=0
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for name in $(names "$@"); do
    line=$(case_line "$name")
    files=$(printf '%s\n' "$line" | cut -f2)
    command=$(printf '%s\n' "$line" | cut -f3-)
    if [ "$mode" = record ]; then
        mkdir -p "$recorded"
        run_case "$name" "$files" "$command" "$recorded"
        echo "recorded $name: $(head -n1 "$recorded/$name.result")"
        continue
    fi
    run_case "$name" "$files" "$command" "$out"
    for part in out err result; do
        if ! cmp -s "$recorded/$name.$part" "$out/$name.$part"; then
            echo "golden: $name: the $part differs from the recorded one ($command)"
            diff -a "$recorded/$name.$part" "$out/$name.$part" | head -n 40 || true
            failed=1
        fi
    done
done
exit $failed
