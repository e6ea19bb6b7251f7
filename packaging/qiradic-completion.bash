# bash completion for qiradic                              -*- shell-script -*-
#
# Everything comes from `qiradic --help`: its synopsis lines, made from
# qiradic's one table of commands, read
#
#     qiradic NAME [--flag] [--option VALUE] OPERAND [OPERAND ...]
#
# An OPERAND or an option's VALUE is a file when its name holds DIC, LISTING,
# FILE or OUT (e.g. OUT.DIC); a VALUE written a|b|c offers those words;
# "..." repeats the operand before it; other operands (READING, N, TEXT)
# offer nothing.  A new command, option or format needs no change here.

# The synopses of qiradic at $1 (without "qiradic "), one a line.
_qiradic_synopses() {
    "$1" --help 2> /dev/null |
        sed -n 's/^\(usage:\)\{0,1\} *qiradic \([a-z][-a-z]*\(\( [^ ][^ ]*\)*\)\).*/\2/p'
}

# From one synopsis "NAME ARG ...": _qiradic_kinds, the kind of each operand
# (file or word; a last one ending in + repeats), and _qiradic_options, one
# "--name" or "--name=VALUE" for each option.
_qiradic_parse() {
    local toks tok name kind i
    read -r -a toks <<< "$1"
    _qiradic_kinds=() _qiradic_options=()
    for ((i = 1; i < ${#toks[@]}; i++)); do
        tok=${toks[i]}
        if [[ $tok == "[--"* ]]; then
            name=${tok#[}
            if [[ $name != *"]" && $name != *=* ]] && ((i + 1 < ${#toks[@]})); then
                ((i++))
                name+="=${toks[i]}"
            fi
            _qiradic_options+=("${name%]}")
        elif [[ $tok == "..." || $tok == "...]" ]]; then
            ((${#_qiradic_kinds[@]})) && _qiradic_kinds[-1]+="+"
        else
            name=${tok//[\[\]]/}
            kind=word
            [[ $name =~ DIC|LISTING|FILE|OUT ]] && kind=file
            [[ $name == *... ]] && kind+="+"
            _qiradic_kinds+=("$kind")
        fi
    done
}

# The value that option $1 takes ("" for a flag); fails for no such option.
_qiradic_value() {
    local opt
    for opt in "${_qiradic_options[@]}"; do
        if [[ $opt == "$1" ]]; then
            return 0
        elif [[ $opt == "$1"=* ]]; then
            printf '%s\n' "${opt#*=}"
            return 0
        fi
    done
    return 1
}

_qiradic() {
    local cur prev words cword split
    _init_completion -s || return
    local synopses
    synopses=$(_qiradic_synopses "$1")

    if ((cword == 1)); then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$(printf '%s\n' "$synopses" | cut -d ' ' -f 1)" -- "$cur"))
        fi
        return
    fi

    local line found= _qiradic_kinds _qiradic_options
    while read -r line; do
        [[ ${line%% *} == "${words[1]}" ]] && found=$line && break
    done <<< "$synopses"
    [[ -n $found ]] || return
    _qiradic_parse "$found"

    # The value of an option: --name VALUE or --name=VALUE.
    local value
    if [[ $prev == --* ]] && value=$(_qiradic_value "$prev") && [[ -n $value ]]; then
        if [[ $value == *"|"* ]]; then
            COMPREPLY=($(compgen -W "${value//|/ }" -- "$cur"))
        elif [[ $value =~ DIC|LISTING|FILE|OUT ]]; then
            _filedir
        fi
        return
    fi
    [[ $split == true ]] && return

    if [[ $cur == -* ]]; then
        local opt offered=()
        for opt in "${_qiradic_options[@]}"; do offered+=("${opt%%=*}"); done
        COMPREPLY=($(compgen -W "${offered[*]}" -- "$cur"))
        return
    fi

    # Which operand is being typed: options and their values between the
    # command and the cursor do not count.
    local i n=0
    for ((i = 2; i < cword; i++)); do
        if [[ ${words[i]} == --* ]]; then
            [[ ${words[i]} != *=* ]] && value=$(_qiradic_value "${words[i]}") && [[ -n $value ]] && ((i++))
            continue
        fi
        ((n++))
    done
    local kind=
    if ((n < ${#_qiradic_kinds[@]})); then
        kind=${_qiradic_kinds[n]}
    elif ((${#_qiradic_kinds[@]})) && [[ ${_qiradic_kinds[-1]} == *+ ]]; then
        kind=${_qiradic_kinds[-1]}
    fi
    [[ ${kind%+} == file ]] && _filedir
}
complete -F _qiradic qiradic
