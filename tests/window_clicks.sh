#!/usr/bin/env bash
# Drives the real window on a virtual X display with real key and mouse events, with or without
# a window manager: a file opened by typing its name and pressing Enter in the Open dialog (or
# saved so in Save As), then the next click must reach the button it lands on.
# Usage: window_clicks.sh PROGRAM bare|openbox [SHOTS_DIR]. Exit 77 (skipped) without the tools.
set -euo pipefail
program=$(realpath "$1")
export VELMOR_MANAGER=$2
shots=${3:-}
# shellcheck source=tests/window_session.sh
source "$(dirname "$0")/window_session.sh"
need_tools xwininfo

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'a,b\r\nc,d\r\n' >"$work/sheet.csv"

export VELMOR_PROGRAM=$program VELMOR_WORK=$work VELMOR_SHOTS=$shots
on_display '
    shot() { [[ -z $VELMOR_SHOTS ]] || import -window root "$VELMOR_SHOTS/clicks-$VELMOR_MANAGER-$1.png"; }
    # Clicks a point of the main window given in its client area (below the menu bar).
    click() {
        xdotool mousemove --window "$main" "$1" "$(($2 + menu_height))" click 1
    }

    cd "$VELMOR_WORK"
    "$VELMOR_PROGRAM" & pids+=($!)
    find_main_window

    for round in open save; do
        if [[ $round == open ]]; then
            click 476 44; title="Open"; name="$VELMOR_WORK/sheet.csv"
        else
            click 476 100; title="Save As"; name="$VELMOR_WORK/sheet.csv"
        fi
        dialog=$(window "$title") || fail "no $title dialog"
        sleep 0.5
        # Typed as a user types, so that the name field completes it.
        xdotool type --delay 30 "$name"
        sleep 0.5
        shot "$round-typed"
        xdotool key Return
        if [[ $round == save ]]; then
            window "File already exists" >/dev/null || fail "no question before overwriting"
            sleep 0.3
            xdotool key Return
        fi
        window "Velmor SpreadSheet - $VELMOR_WORK/sheet.csv" >/dev/null || fail "$round did not name the file"
        sleep 0.5
        shot "$round-done"
        # The next click lands on Save: its dialog must come up.
        click 476 100
        window "Save As" >/dev/null || { shot "$round-lost"; fail "the click after $round was lost"; }
        sleep 0.3
        xdotool key Escape
        sleep 0.5
    done
    echo "clicks reach their buttons after Open and Save As ($VELMOR_MANAGER)"
'
