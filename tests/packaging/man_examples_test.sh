#!/bin/bash
# The manual pages' examples run as written, one after the other in one
# directory, with the demo listing where the installed one would be: each
# command prints what the page shows beneath it (its standard output, then its
# standard error, as a terminal shows them).  Commands that need a terminal, an
# editor or a disk image (qirapos, EDITOR=..., mcopy) are left out.
#
#   man_examples_test.sh SOURCE_DIR QIRADIC
set -eu
src="$1"
qiradic="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/run"
ln -s "$qiradic" "$work/bin/qiradic"
export PATH="$work/bin:$PATH" LC_ALL=C.UTF-8

failures=0 ran=0
for page in qirapos.1 qiradic.1; do
    # The .EX blocks of EXAMPLES, "\-" as "-"; a command is a line "$ ...".
    blocks=$(sed -n '/^\.SH EXAMPLES/,/^\.SH /p' "$src/man/$page" |
        sed -n '/^\.EX/,/^\.EE/p' | sed 's/\\-/-/g; s|/usr/share/doc/qirapos/demo-listing.txt|'"$src"'/demo/demo.txt|g')
    command="" expected=""
    check() {
        [[ -z $command ]] && return 0
        case $command in qirapos* | mcopy* | EDITOR=*) return 0 ;; esac
        local got
        got=$(cd "$work/run" && { sh -c "$command" > ../out 2> ../err || true; cat ../out ../err; })
        ran=$((ran + 1))
        if [[ $got != "$expected" ]]; then
            printf 'man examples: %s: $ %s\n--- the page shows:\n%s\n--- it prints:\n%s\n' "$page" "$command" "$expected" "$got"
            failures=$((failures + 1))
        fi
    }
    while IFS= read -r line; do
        case $line in
            .EX | .EE) check; command="" expected="" ;;
            '$ '*) check; command=${line#\$ } expected="" ;;
            *) expected+="${expected:+$'\n'}$line" ;;
        esac
    done <<< "$blocks"
done

((ran >= 10)) || { echo "man examples: only $ran commands ran"; exit 1; }
((failures == 0)) || exit 1
echo "man examples: $ran commands print what the pages show"
