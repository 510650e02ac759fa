"""The checks of scripts/uart-test: what the machine's console, its files and QEMU's register trace
of the UART must show after each step of tests/uart/checks, against the same exchanges over a
pseudo-terminal on the host. The rig (scripts/uart-test) runs the machine and hands over what it
saw; nothing here starts or reads anything but the device line's header.
"""
import base64
import re

PARAMETERS = re.compile(r"baudrate=(\d+) parity='(.)' data=(\d+) stop=(\d+)")
PARITY_NAMES = {"N": "no", "O": "odd", "E": "even", "M": "mark", "S": "space"}


def device_line(root):
    """kDeviceLine of src/serial/DeviceLine.h as QEMU names a line: (baud, parity, data bits, stop bits)."""
    header = root / "src/serial/DeviceLine.h"
    found = re.search(r"kDeviceLine\{(.*?)\}", header.read_text(), re.S)
    fields = dict(re.findall(r"\.(\w+) = (\w+)", found.group(1))) if found else {}
    parities = {"kNoParity": "N", "kOddParity": "O", "kEvenParity": "E", "kMarkParity": "M",
                "kSpaceParity": "S"}
    stop_bits = {"kOneStopBit": 1, "kTwoStopBits": 2}
    try:
        return (int(fields["BaudRate"]), parities[fields["Parity"]], int(fields["ByteSize"]),
                stop_bits[fields["StopBits"]])
    except (KeyError, ValueError):
        raise SystemExit(f"uart-test: cannot read kDeviceLine in {header}")


class Reference:
    """What the same exchanges gave over a pseudo-terminal on the host."""

    def __init__(self, download, download_bytes, upload_bytes, upload_saved):
        self.download = download              # the file the download saved
        self.download_bytes = download_bytes  # what the device sent
        self.upload_bytes = upload_bytes      # what the program sent
        self.upload_saved = upload_saved      # the sheet the device kept


class Report:
    def __init__(self):
        self.failed = False

    def line(self, outcome, name, detail):
        self.failed |= outcome == "FAIL"
        print(f"{outcome:<5} {name}: {detail}", flush=True)

    def check(self, name, problems, detail):
        if problems:
            self.line("FAIL", name, "; ".join(problems))
        else:
            self.line("ok", name, detail)


def line_states(segment):
    """The line after each change the driver made: (seconds, (baud, parity, data bits, stop bits)).
    QEMU names stick parity odd or even; the line control register tells mark and space apart."""
    lcr = 0
    states = []
    for e in segment.trace:
        if e.name == "serial_write" and e.register == 3:
            lcr = e.value
        p = PARAMETERS.search(e.text)
        if e.name == "serial_update_parameters" and p:
            parity = p.group(2)
            if lcr & 0x20 and parity != "N":
                parity = {"O": "M", "E": "S"}[parity]
            states.append((e.when, (int(p.group(1)), parity, int(p.group(3)), int(p.group(4)))))
    return states


def dtr_writes(segment):
    """(seconds, DTR on) for every write of the modem control register."""
    return [(e.when, bool(e.value & 1)) for e in segment.trace
            if e.name == "serial_write" and e.register == 4]


def data_bytes(segment):
    """(seconds, DTR high) for every data byte the UART moved, either way."""
    dtr, lcr, ready = False, 0, False
    for e in segment.trace:
        if e.register is None:
            continue
        if e.name == "serial_write" and e.register == 4:
            dtr = bool(e.value & 1)
        elif e.name == "serial_write" and e.register == 3:
            lcr = e.value
        elif e.name == "serial_read" and e.register == 5:
            ready = bool(e.value & 1)
        elif e.register == 0 and not lcr & 0x80 and (e.name == "serial_write" or ready):
            yield e.when, dtr


def bytes_with_dtr_high(segment):
    return sum(high for _, high in data_bytes(segment))


def first_data_byte(segment):
    """When the UART first moved a data byte, either way, or None."""
    return next((when for when, _ in data_bytes(segment)), None)


def check_file(problems, machine, name, reference, what):
    got = base64.b64decode(machine.files.get(name, "")) if name in machine.files else None
    if got is None:
        problems.append(f"no {what} file came back")
    elif got != reference:
        problems.append(f"the {what} file differs from the one saved over a pseudo-terminal: {got!r}")


def check_open(report, segment, line, run):
    problems = []
    writes = dtr_writes(segment)
    raised = next((i for i, (_, on) in enumerate(writes) if on), None)
    cleared = next((i for i in range(raised + 1, len(writes)) if not writes[i][1]), None) if raised is not None else None
    states = line_states(segment)
    held_ms = None
    if raised is None or cleared is None:
        problems.append("no DTR raised and cleared at the open in the trace")
    else:
        held_ms = (writes[cleared][0] - writes[raised][0]) * 1000
        # Closing may not raise it again: every later write keeps it low.
        if any(on for _, on in writes[cleared:]):
            problems.append("DTR raised again after the program cleared it")
    # The line the bytes moved on, and the line the close gave back: what the port had before.
    moved = first_data_byte(segment)
    during = [state for when, state in states if moved is not None and when <= moved]
    if not during or during[-1] != line:
        problems.append(f"the bytes moved at {during[-1] if during else 'nothing'}, not {line}")
    if states and states[-1][1] != states[0][1]:
        problems.append(f"the close left the line at {states[-1][1]}, not as it was ({states[0][1]})")
    after_close = "low" if writes and not writes[-1][1] else "high"
    baud, parity, data, stop = line
    detail = (f"{baud} baud, {PARITY_NAMES[parity]} parity, {data} data bits, {stop} stop bits; DTR raised "
              f"by the driver at the open for {held_ms:.1f} ms, then held low; {after_close} after close, and "
              f"the line put back as it was" if held_ms is not None else "")
    report.check("open", problems, detail)
    with open(run / "open-trace.txt", "w") as out:
        for e in segment.trace:
            out.write(f"{e.when:.6f} {e.name} {e.text}\n")


def check_download(report, machine, reference):
    seg = machine.segments.get("download")
    problems = []
    r = machine.results.get("download", {})
    if r.get("rc") != "0":
        problems.append(f"velmor download ended with {r.get('rc')}")
    check_file(problems, machine, "/tmp/download.csv", reference.download, "downloaded")
    if seg and seg.to_program != reference.download_bytes:
        problems.append(f"the device sent {seg.to_program!r}, over a pseudo-terminal "
                        f"{reference.download_bytes!r}")
    if seg and seg.to_device:
        problems.append(f"the program sent bytes during a download: {seg.to_device!r}")
    report.check("download", problems, f"{len(reference.download_bytes)} bytes from the device, the saved file "
                 "as over a pseudo-terminal")


def check_upload(report, machine, reference, saved):
    seg = machine.segments.get("upload")
    problems = []
    r = machine.results.get("upload", {})
    if r.get("rc") != "0":
        problems.append(f"velmor upload ended with {r.get('rc')}")
    if saved != reference.upload_saved:
        problems.append(f"the device kept {saved!r}, over a pseudo-terminal {reference.upload_saved!r}")
    if seg and bytes_with_dtr_high(seg):
        problems.append("DTR was high during the upload")
    if seg and seg.to_device != reference.upload_bytes:
        problems.append(f"the program sent {seg.to_device!r}, over a pseudo-terminal "
                        f"{reference.upload_bytes!r}")
    report.check("upload", problems, f"{len(reference.upload_bytes)} bytes to the device, the sheet it kept "
                 "as over a pseudo-terminal")


def check_busy(report, machine, reference):
    problems = []
    r = machine.results.get("busy", {})
    if r.get("first") != "0":
        problems.append(f"the first download ended with {r.get('first')}")
    check_file(problems, machine, "/tmp/first.csv", reference.download, "first download's")
    for who, key, text in [("root", "root", "root"), ("an ordinary user", "ordinary", "user")]:
        message = machine.texts.get(text, "")
        if r.get(key) != "1" or "in use by another program" not in message:
            problems.append(f"the second download as {who} ended with {r.get(key)}: {message!r}")
    # Root's open gets past exclusive use, and Linux raises DTR for it on the held line.
    seg = machine.segments.get("busy")
    high = bytes_with_dtr_high(seg) if seg else 0
    if high:
        problems.append(f"DTR was high for {high} bytes of the first download")
    report.check("busy", problems, "a second velmor refused as root and as a user with \""
                 + machine.texts.get("user", "").strip() + "\"; the first finished with DTR low")


def check_silent(report, machine, reference):
    problems = []
    r = machine.results.get("silent", {})
    if r.get("rc") != "1":
        problems.append(f"velmor download against a silent device ended with {r.get('rc')}, not 1: "
                        f"{machine.texts.get('silent', '')!r}")
    if r.get("written") != "no":
        problems.append("the download that timed out left a file")
    r = machine.results.get("free", {})
    if r.get("rc") != "0":
        problems.append(f"the port was not free afterwards: the next download ended with {r.get('rc')}")
    check_file(problems, machine, "/tmp/free.csv", reference.download, "next download's")
    report.check("silent", problems, "--timeout 2 ended it without a file; the next download on the port "
                 "worked")


def check_settings(report, machine):
    problems = []
    r = machine.results.get("settings", {})
    seg = machine.segments.get("settings")
    lines = seg.lines if seg else []
    expects = [l for l in lines if l.startswith("@@ expect ")]
    problems += [l[3:] for l in lines if l.startswith("@@ wrong ")]
    states = [s for _, s in line_states(seg)] if seg else []
    at = 0
    for line in expects:
        m = re.match(r"@@ expect (.*): (\d+) (\w) (\d) (\d)", line)
        want = (int(m.group(2)), m.group(3), int(m.group(4)), int(m.group(5)))
        while at < len(states) and states[at] != want:
            at += 1
        if at == len(states):
            problems.append(f"{m.group(1)} {want} is not in the trace")
            break
    refused = [l[3:] for l in lines if l.startswith("@@ refused ")]
    if not refused:
        problems.append("the speed the UART cannot reach was not refused")
    if r.get("rc") != "0" and not problems:
        problems.append(f"the settings program ended with {r.get('rc')}")
    report.check("settings", problems, f"{len(expects)} settings each in the trace (7, 6, 5 data bits; odd, even, "
                 f"mark, space parity; one stop bit; 1200-115200 baud); {'; '.join(refused)}")


def check_ports(report, machine):
    r = machine.results.get("ports", {})
    listing = machine.texts.get("ports", "")
    lines = [l for l in listing.splitlines() if l.strip()]
    problems = []
    if r.get("rc") != "0":
        problems.append(f"velmor ports ended with {r.get('rc')}")
    if not any(l.split()[0] == "/dev/ttyS1" and "16550" in l for l in lines):
        problems.append(f"/dev/ttyS1 is not listed as a 16550: {listing!r}")
    if any(l.split()[0] != "/dev/ttyS1" for l in lines):
        problems.append(f"more than the UART is listed: {listing!r}")
    report.check("ports", problems, f"{lines[0] if lines else ''}; the console and the empty ttyS nodes left out")


def check_usb(report, machine, reference):
    problems = []
    r = machine.results.get("usb", {})
    said = machine.texts.get("usb", "")
    if r.get("rc") != "0":
        problems.append(f"velmor download --wait ended with {r.get('rc')}: {said!r}")
    if said.count("velmor: waiting for /dev/ttyUSB0 to appear ...") != 1:
        problems.append(f"it did not say once what it waited for: {said!r}")
    check_file(problems, machine, "/tmp/usb.csv", reference.download, "USB adapter's download")
    report.check("usb", problems, "a download that waited for /dev/ttyUSB0 took the sheet once QEMU's USB serial "
                 "adapter was plugged in (ftdi_sio)")


def check_all(report, machine, reference, uploaded, line, run):
    """One line a check, in the order the machine ran its steps."""
    if "download" in machine.segments:
        check_open(report, machine.segments["download"], line, run)
    else:
        report.line("FAIL", "open", "the download step never ran")
    check_download(report, machine, reference)
    check_upload(report, machine, reference, uploaded)
    check_busy(report, machine, reference)
    check_silent(report, machine, reference)
    check_settings(report, machine)
    check_ports(report, machine)
    check_usb(report, machine, reference)
