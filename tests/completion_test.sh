#!/bin/bash
# qiradic's bash completion as bash-completion finds and runs it: installed
# with DESTDIR, loaded by bash-completion's own loader from the staged share
# directory, then each case typed as a command line and completed.
#
#   completion_test.sh BUILD_DIR
set -u
build="$1"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /usr/local > /dev/null || exit 1
share="$stage/usr/local/share"
qiradic="$stage/usr/local/bin/qiradic"
script="$share/bash-completion/completions/qiradic"
bash -n "$script" || { echo "completion: $script does not parse"; exit 1; }

main=/usr/share/bash-completion/bash_completion
[ -f "$main" ] || { echo "completion: bash-completion is not installed ($main)"; exit 1; }
# shellcheck disable=SC1090
. "$main"
XDG_DATA_DIRS="$share" BASH_COMPLETION_USER_DIR="$stage/none" __load_completion qiradic ||
    { echo "completion: bash-completion does not find qiradic's completion under $share"; exit 1; }
complete -p qiradic | grep -q -- '-F _qiradic' || { echo "completion: loaded, but not as _qiradic"; exit 1; }

failures=0
# complete LINE: COMPREPLY for the cursor at the end of LINE, sorted, one line.
complete_line() {
    local line="$1"
    COMP_LINE="$line"
    COMP_POINT=${#line}
    read -r -a COMP_WORDS <<< "$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _qiradic qiradic "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}
expect() {
    local got
    got=$(complete_line "$1")
    if [[ $got != "$2" ]]; then
        echo "completion: '$1' gave '$got', wanted '$2'"
        failures=$((failures + 1))
    fi
}

# The commands offered are exactly those of qiradic's own usage text.
commands=$("$qiradic" --help | sed -n 's/^\(usage:\)\{0,1\} *qiradic \([a-z][a-z-]*\).*/\2/p' | sort -u | tr '\n' ' ' | sed 's/ $//')
[[ -n $commands ]] || { echo "completion: no commands in qiradic --help"; exit 1; }
expect "qiradic " "$commands"

# Files: a work directory with a dictionary, a listing and a folder.
work="$stage/work"
mkdir -p "$work/sub" && touch "$work/QIRA.DIC" "$work/words.txt"
cd "$work" || exit 1

cases=(
    # LINE                           # WANTED
    "qiradic b"                      "build"
    "qiradic -"                      "--help"
    "qiradic dump "                  "QIRA.DIC sub words.txt"
    "qiradic check Q"                "QIRA.DIC"
    "qiradic build w"                "words.txt"
    "qiradic build words.txt "       "QIRA.DIC sub words.txt"
    "qiradic build words.txt Q "     ""
    "qiradic set QIRA.DIC "          ""
    "qiradic set QIRA.DIC かな 1 "   ""
    "qiradic find QIRA.DIC "         ""
    "qiradic nosuch "                ""
    "qiradic dump --"                "--words"
    "qiradic build --"               "--header-from= --repack"
    "qiradic build --header-from Q"  "QIRA.DIC"
    "qiradic edit "                  "QIRA.DIC sub words.txt"
    "qiradic add QIRA.DIC --listing w" "words.txt"
    "qiradic remove QIRA.DIC かな "  ""
)
for ((i = 0; i < ${#cases[@]}; i += 2)); do
    expect "${cases[i]}" "${cases[i + 1]}"
done
[[ $failures == 0 ]] || exit 1
echo "completion: $((${#cases[@]} / 2 + 1)) command lines complete as expected"
