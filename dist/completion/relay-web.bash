# SPDX-License-Identifier: MIT
# bash completion for relay-web -*- shell-script -*-

_relay_web()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    case $prev in
        --users | --password-file | --ca-file | --tls-cert | --tls-key)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --broker)
            COMPREPLY=($(compgen -W "mqtt://localhost:1883 mqtts://" -- "$cur"))
            return
            ;;
        --listen)
            COMPREPLY=($(compgen -W "127.0.0.1:8080 0.0.0.0:8080 [::]:8080" -- "$cur"))
            return
            ;;
        --topic-prefix | --username | --add-user | --remove-user | --server-name)
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--broker --topic-prefix --username --password-file --ca-file
            --listen --server-name --users --tls-cert --tls-key --add-user --remove-user --wait --help
            --version" -- "$cur"))
    fi
} && complete -F _relay_web relay-web
