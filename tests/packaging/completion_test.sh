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
# complete_line PROGRAM LINE: COMPREPLY for the cursor at the end of LINE
# (its first word stands for PROGRAM), sorted, on one line.
complete_line() {
    local prog="$1" line="$prog${2#qiradic}"
    COMP_LINE="$line"
    COMP_POINT=${#line}
    read -r -a COMP_WORDS <<< "$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _qiradic "$prog" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}
# check PROGRAM LINE WANTED ...: pairs of a line and what it completes to.
lines=0
check() {
    local prog="$1" got
    shift
    while (($# >= 2)); do
        got=$(complete_line "$prog" "$1")
        if [[ $got != "$2" ]]; then
            echo "completion: '$1' gave '$got', wanted '$2'"
            failures=$((failures + 1))
        fi
        lines=$((lines + 1))
        shift 2
    done
}

# Files: a work directory with a dictionary, a listing and a folder.
work="$stage/work"
mkdir -p "$work/sub" && touch "$work/QIRA.DIC" "$work/words.txt"
cd "$work" || exit 1
files="QIRA.DIC sub words.txt"

# The real qiradic: the commands are those of its usage text.
commands=$("$qiradic" --help | sed -n 's/^\(usage:\)\{0,1\} *qiradic \([a-z][a-z-]*\).*/\2/p' | sort -u | tr '\n' ' ' | sed 's/ $//')
[[ $commands == *build*dump* ]] || { echo "completion: no commands in qiradic --help"; exit 1; }
check "$qiradic" \
    "qiradic "                      "$commands" \
    "qiradic b"                     "build" \
    "qiradic c"                     "check codes" \
    "qiradic codes "                "" \
    "qiradic -"                     "--help --version" \
    "qiradic dump "                 "$files" \
    "qiradic check Q"               "QIRA.DIC" \
    "qiradic build w"               "words.txt" \
    "qiradic build words.txt "      "$files" \
    "qiradic build words.txt Q "    "" \
    "qiradic set QIRA.DIC "         "" \
    "qiradic set QIRA.DIC かな 1 "  "" \
    "qiradic find QIRA.DIC "        "" \
    "qiradic set --"                "--romaji" \
    "qiradic set --romaji "         "$files" \
    "qiradic find --r"              "--romaji" \
    "qiradic remove --"             "--romaji" \
    "qiradic add QIRA.DIC --"       "--listing --romaji" \
    "qiradic build --"              "--fit --force --header-from --repack" \
    "qiradic export --format "      "mozc msime" \
    "qiradic export --format mozc Q" "QIRA.DIC" \
    "qiradic import --format s"     "skk" \
    "qiradic import --forms "       "dictionary stored" \
    "qiradic import --format skk w" "words.txt" \
    "qiradic import --d"            "--default-code" \
    "qiradic import --default-code " "" \
    "qiradic import --default-code 20 w" "words.txt" \
    "qiradic nosuch "               ""

# Options, values and repeated operands, from a usage written the way
# qiradic writes its own.
fake="$stage/fake-qiradic"
cat > "$fake" << 'EOF'
#!/bin/sh
cat << 'USAGE'
usage: qiradic build [--header-from OLD.DIC | --repack]
                     [--fit] LISTING OUT.DIC
           build a dictionary
       qiradic dump [--words] DIC      print a dictionary
       qiradic set DIC READING N
                   [CODE ...]
           change the codes of word N of READING
       qiradic add DIC READING WORD ATTRIBUTE [CODE ...]
                   | DIC --listing FILE
           add words
       qiradic export --format mozc|msime [--forms stored] DIC
           export words
       qiradic import --format mozc|msime|skk|ipadic [--forms stored]
                      [--default-code HH] SOURCE|-
           import
                      [--not-an-option]

Listing: one word a line, READING WORD ATTRIBUTE [CODE ...]
USAGE
EOF
chmod +x "$fake"
check "$fake" \
    "qiradic "                                        "add build dump export import set" \
    "qiradic build --"                                "--fit --header-from --repack" \
    "qiradic build --header-from "                    "$files" \
    "qiradic build --header-from QIRA.DIC --fit w"    "words.txt" \
    "qiradic build --repack words.txt "               "$files" \
    "qiradic build --repack words.txt Q "             "" \
    "qiradic dump --w"                                "--words" \
    "qiradic dump --words "                           "$files" \
    "qiradic set QIRA.DIC かな 1 20 "                 "" \
    "qiradic add QIRA.DIC "                           "" \
    "qiradic add QIRA.DIC --"                         "--listing" \
    "qiradic add QIRA.DIC --listing "                 "$files" \
    "qiradic export --"                               "--format --forms" \
    "qiradic export --format "                        "mozc msime" \
    "qiradic export --format m"                       "mozc msime" \
    "qiradic export --forms "                         "stored" \
    "qiradic export --format mozc "                   "$files" \
    "qiradic export --format mozc --forms stored Q"   "QIRA.DIC" \
    "qiradic export --format mozc QIRA.DIC "          "" \
    "qiradic import --format "                        "ipadic mozc msime skk" \
    "qiradic import --default-code "                  "" \
    "qiradic import --format skk --default-code 20 w" "words.txt" \
    "qiradic import --"                               "--default-code --format --forms"
# --format=VALUE: bash hands the "=" over as a word of its own.
got=$(
    COMP_LINE="$fake export --format=m" COMP_POINT=${#COMP_LINE}
    COMP_WORDS=("$fake" export --format = m) COMP_CWORD=4 COMPREPLY=()
    _qiradic "$fake" m =
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
)
lines=$((lines + 1))
[[ $got == "mozc msime" ]] || { echo "completion: '--format=m' gave '$got'"; failures=$((failures + 1)); }

# Every line of the help, and of the usage after a usage error, fits in an
# 80-column terminal.
helps=0
for help in "$qiradic --help" "$qiradic" "$qiradic build x" "$stage/usr/local/bin/qirapos --help"; do
    while IFS= read -r line; do
        if ((${#line} > 80)); then
            echo "completion: '$help' prints a line of ${#line} columns: $line"
            failures=$((failures + 1))
        fi
    done < <($help 2>&1)
    helps=$((helps + 1))
done

[[ $failures == 0 ]] || exit 1
echo "completion: $lines command lines complete as expected; $helps help texts fit in 80 columns"
