"""The download a user would write with pyserial: open the port, read whatever is waiting, split
the stream at its commas, and write the sheet with Python's csv module.

    pyserial_download.py PORT FILE
"""
import csv
import sys

import serial


def main():
    port_path, out_path = sys.argv[1], sys.argv[2]
    port = serial.Serial(port_path, 9600, bytesize=serial.EIGHTBITS, parity=serial.PARITY_NONE,
                         stopbits=serial.STOPBITS_TWO, timeout=5)
    items = []
    tail = b""
    wanted = None
    while wanted is None or len(items) < wanted:
        data = port.read(port.in_waiting or 1)
        if not data:
            sys.exit("pyserial_download: the device sent nothing for 5 s")
        parts = (tail + data).split(b",")
        tail = parts.pop()
        items.extend(parts)
        if wanted is None and len(items) >= 2:
            wanted = 2 + int(items[0]) * int(items[1])
    port.close()
    cols = int(items[0])
    cells = items[2:wanted]
    with open(out_path, "w", newline="", encoding="latin-1") as out:
        writer = csv.writer(out, lineterminator="\r\n")
        for start in range(0, len(cells), cols):
            writer.writerow(cell.decode("latin-1") for cell in cells[start:start + cols])


if __name__ == "__main__":
    main()
