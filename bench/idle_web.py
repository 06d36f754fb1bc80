#!/usr/bin/env python3
"""CPU cost of the web page left alone on the handset's main page in
headless Chromium: the user + system time of all the browser's processes
(browser, renderer, GPU and the others) over a window of SECONDS (default
10), as a share of one core, in total and by process type. Each SITE_DIR is
a built page (scripts/web.sh --build makes build-web/); several are measured
one after the other. Prints the figures; asserts nothing. Run it under
`taskset -c 0` to pin the browser to one core.

usage: idle_web.py SITE_DIR [SITE_DIR...] [--seconds SECONDS]
"""
import functools
import http.server
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from web_test import Browser, Quiet, load  # noqa: E402

HZ = os.sysconf("SC_CLK_TCK")
SETTLE = 3  # seconds after the start: splash and first screens done


def descendants(root):
    """The process ids below `root` (itself included)."""
    children = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(pid))
    out, todo = [], [root]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def kind(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            # Chromium's children rewrite theirs with spaces between the words.
            args = f.read().replace(b"\0", b" ").split()
    except OSError:
        return "gone"
    for a in args:
        if a.startswith(b"--type="):
            return a[7:].decode()
    return "browser"


def cpu_ticks(pids):
    """Ticks of user + system time per process, of the live ones."""
    out = {}
    for p in pids:
        try:
            with open("/proc/%d/stat" % p) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            out[p] = int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return out


def measure(site, seconds):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    b = Browser()
    try:
        load(b, "http://127.0.0.1:%d/" % server.server_address[1])
        time.sleep(SETTLE)
        pids = descendants(b.proc.pid)
        kinds = {p: kind(p) for p in pids}
        t0, s0 = cpu_ticks(pids), time.monotonic()
        time.sleep(seconds)
        t1, s1 = cpu_ticks(pids), time.monotonic()
    finally:
        b.close()
        server.shutdown()
    wall = s1 - s0
    by_kind = {}
    for p in t1:
        k = kinds[p] if p in t0 else "new"
        by_kind[k] = by_kind.get(k, 0) + t1[p] - t0.get(p, 0)
    total = sum(by_kind.values())
    parts = ", ".join("%s %.2f %%" % (k, 100.0 * v / HZ / wall) for k, v in sorted(by_kind.items()) if v)
    print("%s: web page idle %.2f %% of one core over %.1f s (%s)" % (site, 100.0 * total / HZ / wall, wall, parts))


def main():
    args = sys.argv[1:]
    seconds = 10.0
    if "--seconds" in args:
        i = args.index("--seconds")
        seconds = float(args[i + 1])
        del args[i:i + 2]
    if not args:
        print(__doc__.strip().splitlines()[-1])
        return 2
    for site in args:
        measure(os.path.abspath(site), seconds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
