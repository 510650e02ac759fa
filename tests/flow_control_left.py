#!/usr/bin/env python3
"""A download on a line that another program left at 1200 baud with RTS/CTS and XON/XOFF.

usage: flow_control_left.py [--link PATH] -- COMMAND...

Makes a pseudo-terminal whose line is left so, points VELMOR_COM1 (and PATH, a link, for Wine's
COM1) at it, and runs COMMAND, a download from COM1. While the program holds the line, no flow
control of either kind may be on and the line must be the device's; then this side sends a sheet
as the device would, and after the program has ended the line must be as it was left. A
pseudo-terminal keeps 8 data bits and no parity whatever it is told, so the line left is 1200 8N1.
"""
import os
import select
import subprocess
import sys
import termios
import time

IFLAG, OFLAG, CFLAG, LFLAG, ISPEED, OSPEED, CC = range(7)


def line_text(attrs):
    speeds = {termios.B1200: "1200", termios.B9600: "9600", termios.B38400: "38400"}
    cflag, iflag = attrs[CFLAG], attrs[IFLAG]
    text = speeds.get(attrs[OSPEED], "?")
    text += " 8" if cflag & termios.CSIZE == termios.CS8 else " 7"
    text += "E" if cflag & termios.PARENB else "N"
    text += "2" if cflag & termios.CSTOPB else "1"
    if cflag & termios.CRTSCTS:
        text += " rts/cts"
    if iflag & termios.IXON:
        text += " ixon"
    if iflag & termios.IXOFF:
        text += " ixoff"
    return text


def main():
    args = sys.argv[1:]
    link = None
    if args[:1] == ["--link"]:
        link, args = args[1], args[2:]
    command = args[1:] if args[:1] == ["--"] else args
    master, slave = os.openpty()
    path = os.ttyname(slave)
    attrs = termios.tcgetattr(slave)
    attrs[IFLAG] = (attrs[IFLAG] | termios.IXON | termios.IXOFF) & ~(termios.ICRNL | termios.IXANY)
    attrs[OFLAG] &= ~termios.OPOST
    attrs[LFLAG] &= ~(termios.ECHO | termios.ICANON | termios.ISIG | termios.IEXTEN)
    attrs[CFLAG] = (attrs[CFLAG] & ~termios.CSIZE) | termios.CS7 | termios.PARENB | termios.CRTSCTS
    attrs[ISPEED] = attrs[OSPEED] = termios.B1200
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    left = line_text(termios.tcgetattr(master))
    os.close(slave)
    if link:
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(path, link)
    env = dict(os.environ, VELMOR_COM1=path)
    program = subprocess.Popen(command, env=env)
    failures = []

    # The program has set the line once the speed is the device's.
    deadline = time.monotonic() + 20
    held = None
    while time.monotonic() < deadline and program.poll() is None:
        attrs = termios.tcgetattr(master)
        if attrs[OSPEED] == termios.B9600:
            held = line_text(attrs)
            break
        time.sleep(0.01)
    # A driver may set the line in several steps: look again once they are surely done.
    time.sleep(0.3)
    if held is not None:
        held = line_text(termios.tcgetattr(master))
    print(f"left {left}; while held {held}")
    if held != "9600 8N2":
        failures.append(f"while the program held the line it was {held}, not 9600 8N2 without flow control")

    # The device waits half a second after the open, then sends its sheet.
    time.sleep(0.5)
    os.write(master, b"2,1,a,b,")
    try:
        status = program.wait(timeout=30)
    except subprocess.TimeoutExpired:
        program.kill()
        status = program.wait()
        failures.append("the download did not end")
    while select.select([master], [], [], 0)[0]:
        try:
            os.read(master, 4096)
        except OSError:
            break
    back = line_text(termios.tcgetattr(master))
    print(f"after the close {back}")
    if status != 0:
        failures.append(f"the download ended with status {status}")
    if back != left:
        failures.append(f"the line was not put back: {back}, not {left}")
    for failure in failures:
        print("FAILED:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
