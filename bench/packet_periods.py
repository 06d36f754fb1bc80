#!/usr/bin/env python3
"""The packet period of every radio protocol in both radio times, measured
from the headless board's radio trace with the chip models on (an empty
air): the mean time between two callbacks that load a packet into the chip
(CYRF6936 TX buffer, A7105 FIFO, CC2500 TX FIFO, nRF24L01 payload), over
the last third of a run, in ms.

    bench/packet_periods.py build/emu_vedi7d [REAL_SECONDS]

Prints a Markdown table; asserts nothing. The slow run lasts a thousand
times longer in emulated time (it still takes well under a second).
"""
import os
import shutil
import subprocess
import sys
import tempfile

PROTOCOLS = {
    "CYRF6936": "ZURU WK2801 WK2601 WK2401 DSM2 DSMX J6Pro",
    "A7105": "Flysky AFHDS-2A Hubsan4 Joysway",
    "CC2500": "Frsky Frsky-V8 FrskyX Skyartec S-FHSS",
    "NRF24L01": "V202 SLT HiSky YD717 SymaX CFlie H377 HM830 KN ESky150 ESky BlueFly CX10 "
                "CG023 HonTai FY326 Bayang H8-3D MJXq MT99XX ASSAN FQ777 iNAV Q303",
}
LOADS = {"CYRF6936": ("A0",), "A7105": ("E0 05",), "CC2500": ("7F",), "NRF24L01": ("A0", "B0")}
SRC = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(emu, proto, mode, seconds):
    work = tempfile.mkdtemp()
    try:
        shutil.copytree(os.path.join(SRC, "filesystem", "vedi7d"), os.path.join(work, "filesystem", "vedi7d"))
        path = os.path.join(work, "filesystem", "vedi7d", "models", "model1.ini")
        text = open(path).read()
        start = text.index("protocol=")
        text = text[:start] + "protocol=" + proto + text[text.index("\n", start):]
        open(path, "w").write(text)
        ms = seconds * 1000 * (1 if mode == "real" else 1000)
        script = "wait 1000\nkey Return\nwait %d\n" % ms
        open(os.path.join(work, "air.txt"), "w").close()
        subprocess.run([emu, "--headless", "--radio-time", mode, "--radio-log", "r.txt", "--air", "air.txt"], cwd=work,
                       input=script.encode(), stdout=subprocess.DEVNULL, check=True)
        return open(os.path.join(work, "r.txt")).read().splitlines(), ms
    finally:
        shutil.rmtree(work)


def period(lines, chip, total_ms):
    times = []
    for line in lines:
        t, _, rest = line.partition(" ")
        name, _, data = rest.partition(" ")
        # One callback's frames share its time.
        if name == chip and data.startswith(LOADS[chip]) and (not times or float(t) != times[-1]):
            times.append(float(t))
    times = [t for t in times if t >= times[-1] - total_ms / 3] if times else []
    return (times[-1] - times[0]) / (len(times) - 1) if len(times) > 2 else None


def main():
    emu = os.path.abspath(sys.argv[1])
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    print("| protocol | chip | slow (ms) | real (ms) |")
    print("|---|---|---|---|")
    for chip, names in PROTOCOLS.items():
        for proto in names.split():
            cells = []
            for mode in ("slow", "real"):
                lines, ms = run(emu, proto, mode, seconds)
                p = period(lines, chip, ms)
                cells.append("—" if p is None else ("%.0f" % p if mode == "slow" else "%.3f" % p))
            print("| %s | %s | %s | %s |" % (proto, chip, cells[0], cells[1]))


if __name__ == "__main__":
    main()
