# Completion of the kvx command in bash. The commands, options and models come
# from kvx's own help, so that they are always those of the kvx being completed.

# The words of a help text: its options ("-i,--interactive" gives both), those of
# them that take a value (a type in capitals such as TEXT or INT follows them, where
# a flag has its help or "Excludes:"), or the commands listed under "Subcommands:".
_kvx_options() {
    "$1" ${2:+$2} --help 2>/dev/null | sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' '\n'
}
_kvx_valued_options() {
    "$1" ${2:+$2} --help 2>/dev/null | sed -n 's/^  \(-[^ ]*\) [A-Z][A-Z]*\([: ].*\)\{0,1\}$/\1/p' | tr ',' '\n'
}
_kvx_commands() {
    "$1" ${2:+$2} --help 2>/dev/null | sed -n '/^Subcommands:/,/^[^ ]/s/^  \([a-z][a-z-]*\) .*/\1/p'
}

_kvx() {
    local kvx=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local command="" word i positionals=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word != -* ]] && _kvx_commands "$kvx" "$command" | grep -qx -- "$word"; then
            command="${command:+$command }$word"
            positionals=0
        elif [[ $word != -* && -n $command ]] &&
            ! { _kvx_valued_options "$kvx"; _kvx_valued_options "$kvx" "$command"; } | grep -qx -- "${COMP_WORDS[i-1]}"; then
            ((positionals++))
        fi
    done
    COMPREPLY=()
    case $prev in
        --model)
            COMPREPLY=($(compgen -W "$("$kvx" --help 2>/dev/null | sed -n 's/.*--model TEXT:{\([^}]*\)}.*/\1/p' | tr ',' ' ')" -- "$cur"))
            return ;;
        --sim)  # the keys that kvx --help lists under it, each with its '=' (chN= as ch1= .. ch4=)
            COMPREPLY=($(compgen -W "$("$kvx" --help 2>/dev/null | sed -n 's/^ \{30,\}\([a-zA-Z0-9-]*=\).*/\1/p' |
                sed 's/^chN=$/ch1= ch2= ch3= ch4=/')" -- "$cur"))
            compopt -o nospace 2>/dev/null
            return ;;
        --sim-time)
            COMPREPLY=($(compgen -W "real virtual" -- "$cur"))
            return ;;
        --sim-state | --state-dir)
            COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
        -o | --output | --csv | --plot | --replace | --driver)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
    esac
    # Any other value (an address, a number, a name) is the user's to type.
    if [[ $prev == -* ]] &&
        { _kvx_valued_options "$kvx"; [[ -n $command ]] && _kvx_valued_options "$kvx" "$command"; } | grep -qx -- "$prev"; then
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_kvx_options "$kvx"; [[ -n $command ]] && _kvx_options "$kvx" "$command")" -- "$cur"))
        return
    fi
    local commands sources
    commands=$(_kvx_commands "$kvx" "$command")
    # The sources a command's help names for its SOURCE or REF (CH1 REF1 MATH1 ...).
    sources=$("$kvx" $command --help 2>/dev/null | sed -n 's/^  \(SOURCE\|REF\) TEXT[ .]*\(.*\)/\2/p' |
        grep -o '\b\(CH\|REF\|MATH\)[0-9]\b' | sort -u)
    if [[ -n $commands ]]; then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    elif [[ -n $sources && ( $command == acquire || ( $command == send && positionals -eq 1 ) ) ]]; then
        COMPREPLY=($(compgen -W "$sources" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -o filenames -F _kvx kvx
