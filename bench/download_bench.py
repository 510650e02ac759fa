#!/usr/bin/env python3
"""Times `velmor download` against pyserial_download.py, the plain pyserial script that reads
whatever is waiting and writes with Python's csv module, both against `velmor sim`: paced at 9600
baud and unpaced (--no-pace). The two take turns, so that each pair ran under the same load; a
figure is the median of the runs, and a ratio the median of the pairs' ratios. CPU is the whole
process's, user and system, from the operating system's accounting of the finished child, divided
by the bytes of the stream. Exits 1 when a goal is missed: CPU per byte at most half the
script's, paced and unpaced, and an unpaced download no slower than the script.

    download_bench.py [--velmor PATH] [--sim PATH] [--runs N] [--cells N ...] [--paced-cells N ...]

--sim names another velmor to run the simulated device, so that two builds can be timed against
the same device.
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# Debian's own Python, which python3-serial serves.
PYTHON = "/usr/bin/python3"
CPU_GOAL = 0.5
ALPHABET = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-"


def make_sheet(path, cells):
    """Cells of 1 to 12 bytes, 50 to a row below 50,000 cells and 500 above; returns the bytes
    of the stream that carries them."""
    cols = 50 if cells < 50000 else 500
    rows = cells // cols
    rng = random.Random(cells)
    stream = len(str(cols)) + len(str(rows)) + 2
    with open(path, "w", newline="") as out:
        for _ in range(rows):
            row = ["".join(rng.choice(ALPHABET) for _ in range(rng.randint(1, 12))) for _ in range(cols)]
            stream += sum(len(cell) + 1 for cell in row)
            out.write(",".join(row) + "\r\n")
    return stream


def timed(command):
    """Wall seconds and CPU seconds of the command as a whole process."""
    start = time.monotonic()
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"download_bench: {' '.join(command)} failed")
    return wall, usage.ru_utime + usage.ru_stime


class Sim:
    def __init__(self, velmor, sheet, pace):
        command = [velmor, "sim", "--sheet", sheet] + ([] if pace else ["--no-pace"])
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
        for line in self.process.stdout:
            if line.startswith("VELMOR_COM1="):
                self.port = line.strip().split("=", 1)[1]
                return
        sys.exit("download_bench: velmor sim printed no port")

    def stop(self):
        self.process.terminate()
        self.process.wait()


def same_bytes(a, b):
    with open(a, "rb") as x, open(b, "rb") as y:
        return x.read() == y.read()


def measure(velmor, sim_velmor, folder, cells, pace, runs):
    sheet = os.path.join(folder, "sheet.csv")
    stream = make_sheet(sheet, cells)
    sim = Sim(sim_velmor, sheet, pace)
    contenders = {
        "velmor": lambda out: [velmor, "download", "--port", sim.port, "--quiet", out],
        "pyserial": lambda out: [PYTHON, os.path.join(HERE, "pyserial_download.py"), sim.port, out],
    }
    figures = {name: {"wall": [], "cpu": []} for name in contenders}
    try:
        for _ in range(runs):
            for name, command in contenders.items():
                out = os.path.join(folder, name + ".csv")
                wall, cpu = timed(command(out))
                if not same_bytes(sheet, out):
                    sys.exit(f"download_bench: {name} saved another sheet than the device's")
                figures[name]["wall"].append(wall)
                figures[name]["cpu"].append(cpu)
                # The device begins a new sheet only after its line has been quiet a while.
                time.sleep(0.6)
    finally:
        sim.stop()
    return stream, figures


def report(label, stream, figures):
    ours, theirs = figures["velmor"], figures["pyserial"]
    cpu_ratio = statistics.median(a / b for a, b in zip(ours["cpu"], theirs["cpu"]))
    wall_ratio = statistics.median(a / b for a, b in zip(ours["wall"], theirs["wall"]))
    per_byte = {name: statistics.median(f["cpu"]) / stream * 1e6 for name, f in figures.items()}
    print(f"{label}: {stream} bytes of stream, medians of {len(ours['cpu'])} runs each")
    for name, f in figures.items():
        print(f"  {name:9} wall {statistics.median(f['wall']):8.3f} s   CPU {statistics.median(f['cpu']):7.3f} s"
              f" = {per_byte[name]:6.2f} us per byte")
    met = cpu_ratio <= CPU_GOAL
    print(f"  CPU per byte, velmor / pyserial: {cpu_ratio:.3f} (goal <= {CPU_GOAL}: {'met' if met else 'MISSED'})")
    return met, wall_ratio


def main():
    build = os.environ.get("VELMOR_BUILD_DIR", os.path.join(ROOT, "build"))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--velmor", default=os.path.join(build, "src", "cli", "velmor"))
    parser.add_argument("--sim", help="the velmor that runs the device (default: --velmor)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cells", type=int, nargs="*", default=[5000, 500000], help="unpaced sizes")
    parser.add_argument("--paced-cells", type=int, nargs="*", default=[5000], help="paced sizes")
    args = parser.parse_args()
    sim_velmor = args.sim or args.velmor
    subprocess.run([os.path.join(ROOT, "scripts", "deps"), "python3-serial"], check=True)
    met = True
    with tempfile.TemporaryDirectory(prefix="velmor-bench-") as folder:
        for cells in args.paced_cells:
            stream, figures = measure(args.velmor, sim_velmor, folder, cells, True, args.runs)
            met = report(f"paced, {cells} cells", stream, figures)[0] and met
        for cells in args.cells:
            stream, figures = measure(args.velmor, sim_velmor, folder, cells, False, args.runs)
            cpu_met, wall_ratio = report(f"unpaced, {cells} cells", stream, figures)
            wall_met = wall_ratio <= 1.0
            print(f"  wall, velmor / pyserial: {wall_ratio:.3f} (goal <= 1: {'met' if wall_met else 'MISSED'})")
            met = cpu_met and wall_met and met
    print("all goals " + ("met" if met else "NOT met"))
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
