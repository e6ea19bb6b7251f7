# bash completion for qiradic                              -*- shell-script -*-
#
# One row a command, the only place a command is described here:
#
#     "NAME | ARGUMENT ... | OPTION ..."
#
# ARGUMENT, one word for each positional argument in order:
#     file    a file (a dictionary, a listing, an output); file completion
#     word    anything else (a reading, a number, a code): nothing offered
# The last ARGUMENT ending in "..." repeats (e.g. "word...").
#
# OPTION: --name for a flag; --name=file for one that takes a file;
# --name=a,b,c for one that takes one of the words a, b, c.
#
# A new command of qiradic is one more row.
_qiradic_commands=(
    "build | file file | --header-from=file --repack"
    "dump  | file      | --words"
    "check | file      |"
    "set   | file word word word... |"
    "find  | file word |"
    "add   | file word word word word... | --listing=file"
    "remove | file word word |"
    "edit  | file      |"
)
_qiradic_global_options="--help"

# Sets the globals _qiradic_args and _qiradic_opts from the row of
# command $1; fails when there is no such command.
_qiradic_row() {
    local row name
    for row in "${_qiradic_commands[@]}"; do
        name=${row%%|*}
        name=${name//[[:space:]]/}
        if [[ $name == "$1" ]]; then
            row=${row#*|}
            _qiradic_args=${row%%|*}
            _qiradic_opts=${row#*|}
            return 0
        fi
    done
    return 1
}

# The value list of option $1 of the current row: "file", "a,b,c", or
# nothing when the option takes no value (status 1).
_qiradic_option_value() {
    local opt
    for opt in $_qiradic_opts; do
        if [[ $opt == "$1"=* ]]; then
            printf '%s\n' "${opt#*=}"
            return 0
        fi
    done
    return 1
}

_qiradic() {
    local cur prev words cword split
    _init_completion -s || return

    if ((cword == 1)); then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$_qiradic_global_options" -- "$cur"))
        else
            local row names=""
            for row in "${_qiradic_commands[@]}"; do
                row=${row%%|*}
                names+=" ${row//[[:space:]]/}"
            done
            COMPREPLY=($(compgen -W "$names" -- "$cur"))
        fi
        return
    fi

    local _qiradic_args _qiradic_opts
    _qiradic_row "${words[1]}" || return

    # The value of an option: --name VALUE or --name=VALUE.
    local values
    if [[ $prev == --* ]] && values=$(_qiradic_option_value "$prev"); then
        if [[ $values == file ]]; then
            _filedir
        else
            COMPREPLY=($(compgen -W "${values//,/ }" -- "$cur"))
        fi
        return
    fi
    [[ $split == true ]] && return

    if [[ $cur == -* ]]; then
        local opt offered=""
        for opt in $_qiradic_opts; do
            if [[ $opt == *=* ]]; then offered+=" ${opt%%=*}="; else offered+=" $opt"; fi
        done
        COMPREPLY=($(compgen -W "$offered" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    # Which positional argument is being typed: options and their values
    # between the command and the cursor do not count.
    local i n=0
    for ((i = 2; i < cword; i++)); do
        if [[ ${words[i]} == --* ]]; then
            [[ ${words[i]} != *=* ]] && _qiradic_option_value "${words[i]}" > /dev/null && ((i++))
            continue
        fi
        ((n++))
    done
    local kinds=($_qiradic_args) kind
    if ((n < ${#kinds[@]})); then
        kind=${kinds[n]}
    elif ((${#kinds[@]} > 0)) && [[ ${kinds[-1]} == *... ]]; then
        kind=${kinds[-1]}
    else
        return
    fi
    [[ ${kind%...} == file ]] && _filedir
}
complete -F _qiradic qiradic
