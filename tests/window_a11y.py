# The real window read through the accessibility bus, as a screen reader reads it (pyatspi is
# what Orca uses). Run by window_a11y.sh inside a virtual display and a private session bus.
# Usage: window_a11y.py PROGRAM CSV VELMOR; the CSV holds the rows below, VELMOR is the command
# line program, whose simulated devices the transfers use; they send device.csv and long.csv,
# and one keeps what it is sent in received.csv.
import os
import re
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

ROWS = [["Part", "Qty"], ["bolt", "12"], ["nut", "30"]]
LONG_ROWS, LONG_COLUMNS = 10, 30  # long.csv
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


def serve(done, seconds):
    """Serves the events until done() holds or the time is up."""
    end = time.monotonic() + seconds

    def look():
        if done() or time.monotonic() > end:
            pyatspi.Registry.stop()
        return True
    source = GLib.timeout_add(100, look)
    pyatspi.Registry.start()
    GLib.source_remove(source)


def start_device(*options):
    """A simulated Velmor; returns the process and its port."""
    device = subprocess.Popen([sys.argv[3], "sim", *options], stdout=subprocess.PIPE, text=True)
    for line in device.stdout:
        if line.startswith("VELMOR_COM1="):
            return device, line.strip().split("=", 1)[1]
    sys.exit("FAIL: the simulated device did not start")


def start_program(port, *args, com2=None):
    env = dict(os.environ, VELMOR_COM1=port)
    if com2:
        env["VELMOR_COM2"] = com2
    return subprocess.Popen([sys.argv[1], *args], env=env)


def stop(process):
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()


def press(window, name):
    button = find(window, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == name)
    action = button.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() == "press":
            action.doAction(i)
            return
    sys.exit("FAIL: %s cannot be pressed" % name)


# What a screen reader announces of the status line without being asked: the texts of the
# notifications shown, in order. Orca speaks a notification when it shows; a text change of a
# label that does not have the focus it does not speak. Like Orca, the check listens to name
# changes too: the accessibility library keeps each name it has read until one is announced.
announced = []


def on_name_changed(event):
    pass


def on_showing(event):
    if event.detail1 == 1 and event.source.getRole() == pyatspi.ROLE_NOTIFICATION:
        announced.append((event.source.name, describe(event.source.parent)))


def orca_spoke(log):
    """What Orca has spoken so far: its debug output holds a line for each."""
    try:
        with open(log, errors="replace") as lines:
            return re.findall(r"SPEECH OUTPUT: '(.*?)'(?:\{|$)", lines.read(), re.M)
    except FileNotFoundError:
        return []


# Orca, with its debug output written line by line, so that what it spoke can be read as it speaks.
ORCA = """
import runpy, shutil, sys
import orca.debug as debug
def println(*args, println=debug.println, **options):
    println(*args, **options)
    if debug.debugFile:
        debug.debugFile.flush()
debug.println = println
sys.argv = ["orca", "--debug-file", sys.argv[1]]
runpy.run_path(shutil.which("orca"), run_name="__main__")
"""


def start_orca(log):
    return subprocess.Popen([sys.executable, "-c", ORCA, log], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def orca_listens():
    """Orca speaks before it listens to the programs; it joins the desktop when it does."""
    return any(app is not None and app.name == "orca" for app in pyatspi.Registry.getDesktop(0))


def said(status):
    """Whether a status has been announced, and spoken where Orca runs: Orca reads each status a
    moment after it came, and reads it from the window, so the window must stay until it has."""
    return lambda: any(status(text) for text, _ in announced) and (
        not orca or any(status(text) for text in orca_spoke(orca_log)))


def check_orca_spoke(log, statuses):
    """Orca speaks the statuses in order, maybe a moment after they came."""
    def spoke_all():
        rest = iter(orca_spoke(log))
        return all(status in rest for status in statuses)
    serve(spoke_all, 10)
    print("Orca spoke:")
    for text in orca_spoke(log):
        print("    %r" % text)
    check(spoke_all(), "Orca did not speak each of %s in turn" % statuses)


def main_window():
    """The window of the program just started, once it is on the accessibility bus and settled."""
    for _ in range(100):
        for app in pyatspi.Registry.getDesktop(0):
            if app is None:
                continue
            for window in app:
                if window is not None and window.name.startswith("Velmor SpreadSheet"):
                    time.sleep(0.5)
                    return window
        time.sleep(0.1)
    sys.exit("FAIL: the window never showed on the accessibility bus")


def cells_of(text):
    """A sheet's texts row by row, without the empty ones at a row's end."""
    rows = [line.rstrip("\r").split(",") for line in text.splitlines()]
    for row in rows:
        while row and not row[-1]:
            row.pop()
    return [row for row in rows if row]


orca_log = os.environ.get("VELMOR_ORCA_LOG")
orca = None
long_device = receiver = None
pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")
pyatspi.Registry.registerEventListener(on_name_changed, "object:property-change:accessible-name")
device, port = start_device("--sheet", "device.csv")
# A device that never answers: a download on it runs until it is cancelled.
silent, silent_port = start_device("--fault", "silence")
program = start_program(silent_port, sys.argv[2])
try:
    window = main_window()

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
    serve(lambda: False, 60)
    pyatspi.Registry.deregisterEventListener(heard, "focus:", "object:state-changed:focused")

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

    # The status line has a name; each status is announced as it comes (below).
    status = find(window, lambda a: a.getRole() == pyatspi.ROLE_STATUS_BAR)
    print("status line: %s" % (describe(status) if status else None))
    check(status is not None and status.name == "Status", "the status line is %s" % describe(status))
    # Two transfers in one window, as a keyboard user starts them: a download on COM1, then
    # through the menus the chooser, COM2, and File > Upload beside it. The upload sends the sheet
    # as the grid holds it at the click, half laid by the download, 20 cells a second, and outlasts
    # the download: the window follows the upload from its start, its bar and "Uploading ...",
    # and never says "File Downloaded." while the upload runs.
    long_device, long_port = start_device("--sheet", "long.csv")
    receiver, receiver_port = start_device("--save", "received.csv")
    stop(program)
    program = start_program(long_port, sys.argv[2], com2=receiver_port)
    window = main_window()
    table = find(window, lambda a: a.getRole() == pyatspi.ROLE_TABLE)
    bar = find(window, lambda a: a.getRole() == pyatspi.ROLE_PROGRESS_BAR)
    status = find(window, lambda a: a.getRole() == pyatspi.ROLE_STATUS_BAR)
    panel = find(status, lambda a: a.getRole() == pyatspi.ROLE_NOTIFICATION)
    samples = []  # the status, then the bar's value and maximum, the download's last cell

    def sample():
        try:
            text = panel.name
            value = bar.queryValue()
            last = table.queryTable().getAccessibleAt(LONG_ROWS - 1, LONG_COLUMNS - 1)
            samples.append((text, value.currentValue, value.maximumValue, last.name if last else None))
        except Exception:  # an object gone or replaced meanwhile
            pass
        return True

    def keys(*names):
        for name in names:
            subprocess.run(["xdotool", "key", name], check=True)
            serve(lambda: False, 0.4)

    def chooser_shown():
        return any(w is not None and w.name == "Form5" and w.getState().contains(pyatspi.STATE_SHOWING)
                   for app in pyatspi.Registry.getDesktop(0) if app is not None for w in app)

    announced.clear()
    sampler = GLib.timeout_add(100, sample)
    press(window, "Download")
    serve(said(lambda text: text == "Downloading ..."), 10)
    keys("alt", "Right", "Down", "Return")  # Options, its menu open on Serial Port...
    serve(chooser_shown, 10)
    check(chooser_shown(), "the chooser did not open from the menu")
    keys("ctrl+a")
    subprocess.run(["xdotool", "type", "COM2"], check=True)
    keys("Return")
    serve(lambda: not chooser_shown(), 10)
    keys("alt", "Down", "Down", "Down", "Down", "Return")  # File, its menu open, down to Upload
    serve(said(lambda text: text == "File Uploaded."), 40)
    GLib.source_remove(sampler)

    print("announced with two transfers:")
    for text, parent in announced:
        print("    %r in %s" % (text, parent))
    texts = [text for text, _ in announced]
    expected = ["Downloading ...", "Uploading ...", "File Uploaded."]
    check(texts == expected, "with two transfers the statuses announced are %s, not %s" % (texts, expected))
    check(not any(s[0] == "File Downloaded." for s in samples), "the window said 'File Downloaded.'")
    uploading = [s for s in samples if s[0] == "Uploading ..."]
    with open("long.csv") as sent:
        whole = cells_of(sent.read())
    finished = whole[-1][-1]
    ended = [s for s in uploading if s[3] == finished]
    print("while the upload ran: %d samples, the first after the download ended %s" % (
        len(uploading), ended[0] if ended else None))
    check(any(s[3] != finished for s in uploading), "the upload did not begin while the download ran")
    check(ended, "the download did not end while the upload ran")
    # The bar is the upload's from its start: it never goes back, and when the faster download
    # has ended it shows the upload still going.
    check(all(a[1] <= b[1] for a, b in zip(uploading, uploading[1:])),
          "the bar went back: %s" % [s[1:3] for s in uploading])
    check(not ended or ended[0][1] < ended[0][2], "the bar showed the end of the download: %s" % (ended[:1],))
    # What the grid held at the click: the download's counts and the cells it had laid by then.
    serve(lambda: os.path.exists("received.csv"), 5)
    got = []
    if os.path.exists("received.csv"):
        with open("received.csv") as received:
            got = cells_of(received.read())
    laid = [text for row in got for text in row if text]
    check(0 < len(laid) < LONG_ROWS * LONG_COLUMNS and
          all(text == whole[r][c] for r, row in enumerate(got) for c, text in enumerate(row) if text),
          "the device on COM2 got %d cells, not the grid half laid at the click: %s" % (len(laid), got[:2]))
    stop(program)

    # Back to the silent device, for what Orca speaks.
    program = start_program(silent_port, sys.argv[2])
    window = main_window()

    # Orca from here on only: it asks to see every key first, which holds up the keys and the
    # menus above.
    if orca_log:
        orca = start_orca(orca_log)
        serve(orca_listens, 30)
    announced.clear()

    # The silent device: the wait, then Cancel.
    press(window, "Download")
    serve(said(lambda text: text.startswith("Waiting for the device")), 15)
    press(window, "Cancel")
    serve(said(lambda text: text == "Download cancelled."), 10)
    stop(program)

    # A device that sends its sheet.
    program = start_program(port)
    window = main_window()
    press(window, "Download")
    serve(said(lambda text: text == "File Downloaded."), 30)

    print("announced:")
    for text, parent in announced:
        print("    %r in %s" % (text, parent))
    texts = [text for text, _ in announced]
    waiting = [t for t in texts if t.startswith("Waiting for the device")]
    expected = ["Downloading ...", waiting[0] if waiting else "Waiting ...", "Download cancelled.",
                "Downloading ...", "File Downloaded."]
    check(texts == expected, "the statuses announced are %s, not %s" % (texts, expected))
    check(all(parent == "status bar 'Status'" for _, parent in announced),
          "the announcements come from the status line: %s" % announced)
    if orca:
        check_orca_spoke(orca_log, expected)
finally:
    for process in (program, device, silent, long_device, receiver, orca):
        if process:
            stop(process)

if failures:
    sys.exit(1)
print("the window reads as a screen reader needs it")
