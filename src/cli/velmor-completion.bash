# Bash completion for velmor: commands, their options, files, and serial ports for --port.

# COM1 and COM2, then the ports this machine has as velmor lists them (device path first, the
# /dev/serial/by-id name second or "-"). A velmor that cannot list them is no reason to fail a
# Tab: what it printed is dropped and the usual device nodes stand in.
_velmor_ports() {
    local velmor=$1 output line listed=() device byid
    if output=$(timeout 3 "$velmor" ports 2>/dev/null); then
        while IFS=$' \t' read -r device byid _; do
            [[ $device == /* ]] && listed+=("$device")
            [[ $byid == /* ]] && listed+=("$byid")
        done <<<"$output"
    fi
    if ((${#listed[@]} == 0)); then
        for line in /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* /dev/ttyAMA*; do
            [[ -e $line ]] && listed+=("$line")
        done
    fi
    printf '%s\n' COM1 COM2 "${listed[@]}"
}

_velmor() {
    local cur prev words cword split
    _init_completion -s || return

    local command= i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} != -* ]]; then
            command=${words[i]}
            break
        fi
    done

    case $prev in
        --port)
            local IFS=$'\n'
            COMPREPLY=($(compgen -W "$(_velmor_ports "$1")" -- "$cur"))
            [[ $cur == /* ]] && _filedir
            return
            ;;
        --trace | --sheet | --save)
            _filedir
            return
            ;;
        --fault)
            COMPREPLY=($(compgen -W 'silence garbage bad-count long-item hangup:' -- "$cur"))
            [[ ${COMPREPLY[0]} == *: ]] && compopt -o nospace
            return
            ;;
        --timeout)
            return
            ;;
    esac
    $split && return

    local options
    case $command in
        '') options='--help' ;;
        download) options='--port --timeout --trace --quiet --allow-empty --wait --repeat --time-name --no-clobber --mkdir --help' ;;
        upload) options='--port --trace --quiet --allow-empty --wait --timeout --help' ;;
        ports) options='--help' ;;
        sim) options='--sheet --save --no-pace --fault --number --help' ;;
        *) return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ -z $command ]]; then
        COMPREPLY=($(compgen -W 'download upload ports sim' -- "$cur"))
    elif [[ $command == download || $command == upload ]]; then
        _filedir
    fi
} &&
    complete -F _velmor velmor
