# bash completion for qiradic                              -*- shell-script -*-
#
# Everything comes from `qiradic --help`: its synopsis lines, made from
# qiradic's one table of commands, read
#
#     qiradic NAME [--flag] [--option VALUE | --other] --option VALUE OPERAND [OPERAND ...]
#
# and a synopsis too long for one line goes on in lines indented to the
# column of its first argument (its help, beneath it, is indented less, or
# follows two spaces after it).  An option's VALUE of lower-case words a|b|c
# offers those words; an OPERAND or VALUE in upper case is a file when it
# names one (DIC, LISTING, FILE, OUT, SOURCE, or - among its alternatives:
# SOURCE|-), and otherwise (READING, N, TEXT, HH) offers nothing; "..."
# repeats the operand before it; a "|" outside brackets starts another form
# of the command, whose options count too.  A new command, option or format
# needs no change here.

# The synopses of qiradic at $1 (without "qiradic "), one a line.
_qiradic_synopses() {
    local line synopsis= more start='^((usage:)? *qiradic )([a-z][-a-z]*)( |$)' went_on=
    while IFS= read -r line; do
        if [[ $line =~ $start ]]; then
            [[ -n $synopsis ]] && printf '%s\n' "$synopsis"
            synopsis=${line:${#BASH_REMATCH[1]}}
            synopsis=${synopsis%%  *}
            # Its first argument's column: where a line that goes on starts.
            went_on="^ {$((${#BASH_REMATCH[1]} + ${#BASH_REMATCH[3]} + 1))}[^ ]"
        elif [[ -n $synopsis && $line =~ $went_on ]]; then
            more=${line#"${line%%[^ ]*}"}
            synopsis+=" ${more%%  *}"
        elif [[ -n $synopsis ]]; then
            printf '%s\n' "$synopsis"
            synopsis=
        fi
    done < <("$1" --help 2> /dev/null)
    [[ -z $synopsis ]] || printf '%s\n' "$synopsis"
}

# True when an operand or value (alternatives a|b) names a file.
_qiradic_is_file() {
    [[ $1 =~ DIC|LISTING|FILE|OUT|SOURCE || $1 == - || $1 == -\|* || $1 == *\|- ]]
}

# From one synopsis "NAME ARG ...": _qiradic_kinds, the kind of each operand
# (file or word; a last one ending in + repeats), and _qiradic_options, one
# "--name" or "--name=VALUE" for each option of any form of the command.
_qiradic_parse() {
    local toks tok word i depth=0 other_form=0 awaiting=0
    read -r -a toks <<< "$1"
    _qiradic_kinds=() _qiradic_options=()
    for ((i = 1; i < ${#toks[@]}; i++)); do
        tok=${toks[i]}
        word=${tok//[\[\]]/}
        local opens=${tok//[^\[]/} closes=${tok//[^\]]/}
        if [[ $word == "|" || -z $word ]]; then
            ((depth == 0 && ${#opens} == 0)) && other_form=1
            awaiting=0
        elif [[ $word == --* ]]; then
            _qiradic_options+=("$word")
            # Its value follows, unless the option closes its brackets.
            awaiting=$((${#closes} == 0))
        elif ((awaiting)) && [[ $tok != "["* ]]; then
            _qiradic_options[-1]+="=$word"
            awaiting=0
        elif [[ $word == ... ]]; then
            ((${#_qiradic_kinds[@]} && !other_form)) && _qiradic_kinds[-1]+="+"
            awaiting=0
        elif ((!other_form)); then
            local kind=word
            _qiradic_is_file "${word%...}" && kind=file
            [[ $word == *... ]] && kind+="+"
            _qiradic_kinds+=("$kind")
            awaiting=0
        fi
        depth=$((depth + ${#opens} - ${#closes}))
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
        if _qiradic_is_file "$value"; then
            _filedir
        elif [[ $value != *[A-Z]* ]]; then
            COMPREPLY=($(compgen -W "${value//|/ }" -- "$cur"))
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
