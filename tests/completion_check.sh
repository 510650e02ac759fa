#!/usr/bin/env bash
# Tab completion for velmor, as bash-completion runs it: each line typed, then what Tab offers.
# A stand-in velmor on PATH lists the ports, or fails as a velmor without "ports" would.
# usage: completion_check.sh COMPLETION_FILE
set -uo pipefail
completion=$1
[[ -r /usr/share/bash-completion/bash_completion ]] || { echo "bash-completion is not installed"; exit 77; }
source /usr/share/bash-completion/bash_completion
source "$completion"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/files"
touch "$work/files/readings.csv" "$work/files/sample.csv"
PATH=$work/bin:$PATH
cd "$work/files"

listing_velmor() {
    cat >"$work/bin/velmor" <<'END'
#!/bin/sh
[ "$1" = ports ] || exit 2
echo "/dev/ttyUSB0  /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0  FTDI FT232R USB UART A1  usable"
echo "/dev/ttyS0    -                                                          16550A (serial8250)     permission denied"
END
    chmod +x "$work/bin/velmor"
}
failing_velmor() {
    printf '#!/bin/sh\necho "velmor: unknown command ports" >&2\necho "/bad"\nexit 2\n' >"$work/bin/velmor"
    chmod +x "$work/bin/velmor"
}

# What Tab offers at the end of LINE, one per line, in its order.
offers() {
    local line=$1
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMP_WORDS=()
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _velmor velmor "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}"
}

failures=0
expect() {
    local line=$1 got wanted
    got=$(offers "$line" | sort | tr '\n' ' ')
    wanted=$(printf '%s\n' "${@:2}" | sort | tr '\n' ' ')
    if [[ $got != "$wanted" ]]; then
        echo "FAIL: '$line' offers: $got"
        echo "      expected:      $wanted"
        failures=$((failures + 1))
    fi
}

listing_velmor
ports=(COM1 COM2 /dev/ttyUSB0 /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0 /dev/ttyS0)
expect 'velmor ' download upload ports sim
expect 'velmor up' upload
expect 'velmor --' --help
expect 'velmor download --' --port --timeout --trace --quiet --allow-empty --wait --repeat --time-name --no-clobber --mkdir --help
expect 'velmor upload --' --port --trace --quiet --allow-empty --wait --timeout --help
expect 'velmor ports --' --help
expect 'velmor sim --' --sheet --save --no-pace --fault --number --help
expect 'velmor sim --fault ' silence garbage bad-count long-item hangup:
expect 'velmor download --port ' "${ports[@]}"
expect 'velmor upload --quiet --port /dev/serial/by-id/usb-FTDI_FT232R' "${ports[3]}"
expect 'velmor download --port=' "${ports[@]}"
expect 'velmor download --port COM2 ' readings.csv sample.csv
expect 'velmor upload s' sample.csv
expect 'velmor sim --save ' readings.csv sample.csv
expect 'velmor download --timeout ' ''
expect 'velmor download --wait --repeat --no-clobber r' readings.csv

# A velmor that cannot list ports still leaves COM1 and COM2, and nothing it printed.
failing_velmor
got=$(offers 'velmor download --port ')
if [[ $(head -2 <<<"$got" | tr '\n' ' ') != 'COM1 COM2 ' ]] || grep -qx /bad <<<"$got"; then
    echo "FAIL: with a velmor that cannot list ports, --port offers: $(tr '\n' ' ' <<<"$got")"
    failures=$((failures + 1))
fi
for offer in $got; do
    [[ $offer == COM[12] || -e $offer ]] || { echo "FAIL: offers $offer, which does not exist"; failures=$((failures + 1)); }
done

((failures == 0)) && echo "completion: all cases pass"
((failures == 0))
