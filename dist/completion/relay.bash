# SPDX-License-Identifier: MIT
# bash completion for the relay board programs -*- shell-script -*-
# Installed under each program's name: bash-completion loads it for whichever is typed first.

# The words of the line up to the cursor, split at blanks only: bash's own
# COMP_WORDS also break at = and :, which --opt=value and device names hold.
_relay_line_words()
{
    local line
    if [[ -v COMP_LINE ]]; then
        line=${COMP_LINE:0:COMP_POINT}
    else
        line="${COMP_WORDS[*]:0:COMP_CWORD+1}"
    fi
    read -ra _relay_words <<<"$line"
    if [[ -z $line || $line == *[[:blank:]] ]]; then
        _relay_words+=("")
    fi
}

# Offers the candidates that start with CUR, the whole word under the cursor,
# less the part of it that bash holds as words of its own (up to a = or :).
_relay_offer()
{
    local cur=$1 word=${COMP_WORDS[COMP_CWORD]} candidate
    shift
    # A word of break characters only ("=" right after --port) replaces nothing.
    [[ $word == *[!=:]* ]] || word=
    local drop=$((${#cur} - ${#word}))
    ((drop < 0)) && drop=0
    for candidate in "$@"; do
        [[ $candidate == "$cur"* ]] && COMPREPLY+=("${candidate:drop}")
    done
}

# The serial ports the system knows, one device a line, as the program lists
# them; a program without --list-ports asks relayctl beside it.
_relay_ports()
{
    local program=$1 ports
    ports=$("$program" --list-ports 2>/dev/null)
    if [[ -z $ports ]]; then
        local relayctl=relayctl
        [[ $program == */* ]] && relayctl=${program%/*}/relayctl
        ports=$("$relayctl" --list-ports 2>/dev/null)
    fi
    local device rest
    while read -r device rest; do
        [[ -n $device ]] && printf '%s\n' "$device"
    done <<<"$ports"
}

# The values an option takes, one a line; CUR is the value typed so far.
_relay_values()
{
    local option=$1 cur=$2 program=$3
    case $option in
        -p | --port) _relay_ports "$program" ;;
        --command) printf '%s\n' 55 AA 66 ;;
        --broker) printf '%s\n' mqtt://localhost mqtts:// ;;
        --password-file | --ca-file | --link | --config) compgen -f -- "$cur" ;;
    esac
}

# _relay_complete PROGRAM VALUED FLAGS [VERBS]: completes PROGRAM's line,
# where VALUED are the options that take a value and FLAGS those that do not.
_relay_complete()
{
    local program=$1 verbs=$4
    local -a options=($2 $3) values valued_options=($2)
    local valued=" ${valued_options[*]} "
    COMPREPLY=()
    _relay_line_words
    local count=${#_relay_words[@]}
    local cur=${_relay_words[count - 1]} prev=
    ((count > 1)) && prev=${_relay_words[count - 2]}

    if [[ $cur == --*=* && $valued == *" ${cur%%=*} "* ]]; then
        local option=${cur%%=*} value
        while IFS= read -r value; do
            values+=("$option=$value")
        done < <(_relay_values "$option" "${cur#*=}" "$program")
        _relay_offer "$cur" "${values[@]}"
        return
    fi
    if [[ $valued == *" $prev "* ]]; then
        mapfile -t values < <(_relay_values "$prev" "$cur" "$program")
        _relay_offer "$cur" "${values[@]}"
        return
    fi
    if [[ $cur == -* ]]; then
        _relay_offer "$cur" "${options[@]}"
        return
    fi
    [[ -n $verbs ]] || return

    # The first word that is neither an option nor an option's value is the verb.
    local i word verb= arguments=0
    for ((i = 1; i < count - 1; i++)); do
        word=${_relay_words[i]}
        if [[ -n $verb ]]; then
            [[ $word == -* ]] || ((arguments++))
        elif [[ $valued == *" $word "* ]]; then
            ((i++))
        elif [[ $word != -* ]]; then
            verb=$word
        fi
    done
    case $verb in
        "") _relay_offer "$cur" $verbs ;;
        on | off) _relay_offer "$cur" {1..16} ;;
        pulse) ((arguments == 0)) && _relay_offer "$cur" {1..16} ;;
        all) ((arguments == 0)) && _relay_offer "$cur" on off ;;
        send) _relay_offer "$cur" AA 55 66 ;;
    esac
}

_relay_panel()
{
    _relay_complete "$1" "-p --port" "-h --help -V --version --list-ports --simulate"
}

_relayctl()
{
    _relay_complete "$1" "-p --port --gap --wait-reply --wait-port --command --seconds
        --config --board" \
        "-h --help -V --version -v --verbose --dry-run --fix-check --list-ports" \
        "on off all pulse scan send listen"
}

_relay_mqtt()
{
    _relay_complete "$1" "-p --port --broker --board-id --topic-prefix --discovery-prefix
        --username --password-file --ca-file --gap --name --names --config" \
        "-h --help -V --version --no-discovery --restore --allow-raw --wait --list-ports"
}

_relay_board_sim()
{
    _relay_complete "$1" "--link --restart-after --away" \
        "-h --help -V --version --headless --list-ports"
}

complete -F _relay_panel relay-panel
complete -F _relayctl relayctl
complete -F _relay_mqtt relay-mqtt
complete -F _relay_board_sim relay-board-sim
