#!/usr/bin/env bash
# The real window on a virtual X display, read through the accessibility bus as a screen reader
# reads it: the grid is a table named Sheet whose cells read their text, the progress bar and
# the buttons have names, and Tab and the arrows put the reader's focus on the current cell.
# Usage: window_a11y.sh PROGRAM. Exit 77 (skipped) without the tools.
set -euo pipefail
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
# Debian's own Python, which the pyatspi package is for.
python=/usr/bin/python3
for tool in xvfb-run xdotool dbus-run-session; do
    command -v "$tool" >/dev/null || { echo "skipped: no $tool" >&2; exit 77; }
done
"$python" -c 'import pyatspi' 2>/dev/null || { echo "skipped: no pyatspi" >&2; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/run"
chmod 700 "$work/run"
printf 'Part,Qty\r\nbolt,12\r\nnut,30\r\n' >"$work/parts.csv"

cd "$work"
# The session bus starts the accessibility bus when Qt asks for it.
env -u XDG_CONFIG_HOME HOME="$work/home" XDG_RUNTIME_DIR="$work/run" VELMOR_COM1="$work/no-such-port" \
    VELMOR_COM2="$work/no-such-port" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 \
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" \
    dbus-run-session -- "$python" "$here/window_a11y.py" "$program" "$work/parts.csv"
