# The real window read through the accessibility bus, as a screen reader reads it (pyatspi is
# what Orca uses). Run by window_a11y.sh inside a virtual display and a private session bus.
# Usage: window_a11y.py PROGRAM CSV; the CSV holds the rows below. COM1 is a pseudo-terminal that
# nobody answers on, so that a download runs until it is cancelled.
import os
import pty
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

ROWS = [["Part", "Qty"], ["bolt", "12"], ["nut", "30"]]
BUTTONS = ["Open", "Save", "Upload", "Download", "Cancel", "Close"]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what, file=sys.stderr)


def describe(acc):
    try:
        return "%s %r" % (acc.getRoleName(), acc.name)
    except Exception as error:  # an object gone meanwhile
        return "<%s>" % error


def find(root, predicate):
    return pyatspi.utils.findDescendant(root, predicate, breadth_first=True)


def main_window():
    for _ in range(100):
        for app in pyatspi.Registry.getDesktop(0):
            if app is None:
                continue
            for window in app:
                if window is not None and window.name.startswith("Velmor SpreadSheet"):
                    return window
        time.sleep(0.1)
    return None


device, line = pty.openpty()
com1 = os.ttyname(line)
os.close(line)  # the program is the line's one opener; the device keeps its side open
program = subprocess.Popen([sys.argv[1], sys.argv[2]], env=dict(os.environ, VELMOR_COM1=com1))
try:
    window = main_window()
    if window is None:
        sys.exit("FAIL: the window never showed on the accessibility bus")
    time.sleep(0.5)

    table = find(window, lambda a: a.getRole() == pyatspi.ROLE_TABLE)
    if table is None:
        sys.exit("FAIL: no table in the window")
    grid = table.queryTable()
    print("table %r: %d rows, %d columns" % (table.name, grid.nRows, grid.nColumns))
    check(table.name == "Sheet", "the table is called %r" % table.name)
    check((grid.nRows, grid.nColumns) == (len(ROWS), len(ROWS[0])),
          "the table has %d rows and %d columns" % (grid.nRows, grid.nColumns))
    # The header band reads as the headers a reader speaks with a cell: A, B... and 1, 2...
    for c in range(len(ROWS[0])):
        header = grid.getColumnHeader(c)
        check(header is not None and header.name == "AB"[c],
              "column %d has the header %s" % (c, describe(header)))
    for r, row in enumerate(ROWS):
        header = grid.getRowHeader(r)
        check(header is not None and header.name == str(r + 1),
              "row %d has the header %s" % (r, describe(header)))
        for c, text in enumerate(row):
            cell = grid.getAccessibleAt(r, c)
            check(cell is not None and cell.getRole() == pyatspi.ROLE_TABLE_CELL and cell.name == text,
                  "cell %d,%d reads %s, not %r" % (r, c, describe(cell), text))

    bar = find(window, lambda a: a.getRole() == pyatspi.ROLE_PROGRESS_BAR)
    print("progress bar: %s" % (describe(bar) if bar else None))
    check(bar is not None and bar.name == "Transfer progress", "the progress bar is %s" % describe(bar))
    names = sorted(b.name for b in pyatspi.utils.findAllDescendants(
        window, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON))
    print("buttons: %s" % names)
    check(all(n in names for n in BUTTONS), "the buttons are named %s" % names)

    # The keys as a person presses them, and where a reader's focus should be after each:
    # Download has the keys at start, two Tabs lead into the grid, the arrows move in it, and
    # Tab leaves it for Close (Cancel is disabled) and comes round to Download. Return starts a
    # download: Download goes off and the focus waits on Cancel, until Escape ends the download
    # and gives it back. The next key waits until the focus events have settled: a busy machine
    # may deliver them late.
    keys_and_focus = [("Tab", "push button 'Upload'"), ("Tab", "table cell 'Part'"),
                      ("Right", "table cell 'Qty'"), ("Down", "table cell '12'"),
                      ("Tab", "push button 'Close'"), ("Tab", "push button 'Download'"),
                      ("Return", "push button 'Cancel'"), ("Escape", "push button 'Download'")]
    events = []
    steps = iter(keys for keys, _ in keys_and_focus)
    log = []
    last = [0.0, 0.0]  # the last key, the last event

    def heard(event):
        events.append((event.type, event.detail1, describe(event.source)))
        last[1] = time.monotonic()

    def next_step():
        now = time.monotonic()
        if now - last[0] < 0.8 or now - last[1] < 0.5:
            return True
        if log:
            log[-1][1].extend(events)
        events.clear()
        keys = next(steps, None)
        if keys is None:
            pyatspi.Registry.stop()
            return False
        subprocess.run(["xdotool", "key", keys], check=True)
        log.append((keys, []))
        last[0] = time.monotonic()
        return True

    pyatspi.Registry.registerEventListener(heard, "focus:", "object:state-changed:focused")
    GLib.timeout_add(100, next_step)
    GLib.timeout_add(60000, lambda: pyatspi.Registry.stop())
    pyatspi.Registry.start()

    def focus_after(step):
        got = [e for e in log[step][1] if e[0] == "focus:" or e[0].endswith("focused") and e[1] == 1]
        return got[-1][2] if got else None

    for keys, heard_events in log:
        print("after %s:" % keys)
        for event in heard_events:
            print("    %s %d %s" % event)
    for step, (keys, expected) in enumerate(keys_and_focus):
        got = focus_after(step) if step < len(log) else None
        check(got == expected,
              "after %s (key %d) the focus is on %s, not %s" % (keys, step + 1, got, expected))
    # Straight to Cancel and back, not through Upload and the grid on the way.
    for step in (6, 7):
        if step < len(log):
            gained = [e[2] for e in log[step][1] if e[0].endswith("focused") and e[1] == 1]
            check(gained == [keys_and_focus[step][1]],
                  "after %s the focus went %s" % (keys_and_focus[step][0], gained))
finally:
    os.close(device)
    program.terminate()
    try:
        program.wait(10)
    except subprocess.TimeoutExpired:
        program.kill()

if failures:
    sys.exit(1)
print("the window reads as a screen reader needs it")
