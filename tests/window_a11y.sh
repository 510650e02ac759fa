#!/usr/bin/env bash
# The real window on a virtual X display, read through the accessibility bus as a screen reader
# reads it: the grid is a table named Sheet whose cells read their text, the progress bar and
# the buttons have names, Tab and the arrows put the reader's focus on the current cell, and the
# statuses of a download are announced from the named status line as they come (and, where
# Orca is installed, spoken by it); an upload started beside a download owns the bar and the
# status line until it ends.
# Usage: window_a11y.sh PROGRAM VELMOR. Exit 77 (skipped) without the tools.
set -euo pipefail
export VELMOR_MANAGER=bare
# shellcheck source=tests/window_session.sh
source "$(dirname "$0")/window_session.sh"
need_tools dbus-run-session
# Debian's own Python, which the pyatspi package is for.
export VELMOR_PYTHON=/usr/bin/python3
"$VELMOR_PYTHON" -c 'import pyatspi' 2>/dev/null || { echo "skipped: no pyatspi" >&2; exit 77; }
VELMOR_PROGRAM=$(realpath "$1")
VELMOR_CLI=$(realpath "$2")
VELMOR_CHECK=$(realpath "$(dirname "$0")/window_a11y.py")
export VELMOR_PROGRAM VELMOR_CLI VELMOR_CHECK

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/run"
chmod 700 "$work/run"
printf 'Part,Qty\r\nbolt,12\r\nnut,30\r\n' >"$work/parts.csv"
# The device's sheet: long enough (some seconds at the line's pace) that a reader hears the
# download going on before it hears it end.
for row in $(seq 20); do
    for col in $(seq 30); do printf 'r%sc%s,' "$row" "$col"; done
    printf '\r\n'
done >"$work/device.csv"
# Two transfers at once: a download of some 10 seconds, long enough for a person to start an
# upload beside it through the menus, of 300 cells, which the upload sends in 16 seconds.
for row in $(seq 10); do
    seq 30 | sed "s/.*/r${row}c&........................../" | paste -sd,
done | sed 's/$/\r/' >"$work/long.csv"

cd "$work"
export HOME=$work/home XDG_RUNTIME_DIR=$work/run VELMOR_COM1=$work/no-such-port VELMOR_COM2=$work/no-such-port
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
unset XDG_CONFIG_HOME
# Where the Orca screen reader is installed (./scripts/deps orca), the check runs it beside the
# window and also reads what Orca spoke, from its debug output.
export VELMOR_ORCA_LOG=
if command -v orca >/dev/null; then
    VELMOR_ORCA_LOG=$work/orca.out
else
    echo "note: no orca, so what it speaks is not checked" >&2
fi
# The private session bus starts the accessibility bus when Qt, pyatspi or Orca asks for it.
on_display 'dbus-run-session -- "$VELMOR_PYTHON" "$VELMOR_CHECK" "$VELMOR_PROGRAM" parts.csv "$VELMOR_CLI"'
