# SPDX-License-Identifier: MIT
# bash completion for relayctl and relay-panel -*- shell-script -*-
# Installed under both names: bash-completion loads it for whichever is typed first.

# The serial ports the program itself knows, one device a line.
_relay_ports()
{
    "$1" --list-ports 2>/dev/null | while read -r device _; do
        printf '%s\n' "$device"
    done
}

_relay_complete_ports()
{
    local IFS=$'\n'
    COMPREPLY=($(compgen -W "$(_relay_ports "$1")" -- "$2"))
}

_relayctl()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    case $prev in
        -p | --port)
            _relay_complete_ports "$1" "$cur"
            return
            ;;
        --command)
            COMPREPLY=($(compgen -W "55 AA 66" -- "$cur"))
            return
            ;;
        --gap | --wait-reply | --seconds)
            return
            ;;
    esac
    if [[ $cur == --port=* ]]; then
        local IFS=$'\n'
        COMPREPLY=($(compgen -P "--port=" -W "$(_relay_ports "$1")" -- "${cur#--port=}"))
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--port --gap --wait-reply --dry-run --fix-check --command
            --seconds --list-ports --help --version" -- "$cur"))
        return
    fi

    # The first word that is neither an option nor an option's value is the verb.
    local i verb=
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            -p | --port | --gap | --wait-reply | --command | --seconds) ((i++)) ;;
            -*) ;;
            *)
                verb=${COMP_WORDS[i]}
                break
                ;;
        esac
    done
    case $verb in
        "") COMPREPLY=($(compgen -W "on off all scan send listen" -- "$cur")) ;;
        on | off) COMPREPLY=($(compgen -W "$(seq 1 16)" -- "$cur")) ;;
        all) ((i == COMP_CWORD - 1)) && COMPREPLY=($(compgen -W "on off" -- "$cur")) ;;
        send) COMPREPLY=($(compgen -W "AA 55 66" -- "$cur")) ;;
    esac
}

_relay_panel()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    case $prev in
        -p | --port)
            _relay_complete_ports "$1" "$cur"
            return
            ;;
    esac
    COMPREPLY=($(compgen -W "--port --simulate --list-ports --help --version" -- "$cur"))
}

complete -F _relayctl relayctl
complete -F _relay_panel relay-panel
