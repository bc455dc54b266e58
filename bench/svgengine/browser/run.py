#!/usr/bin/env python3
"""Runs the browser side of the SVG engine benchmark: page.html in headless Chromium at
1920x1080 with the frame rate unlimited, and prints one table row per series (changed
elements per tick, fixed or moving set): rAF-to-rAF tick median, p90, p99, and the
script's own time for the changes. Usage: run.py [counts, e.g. 50,500,1000,2000] [ticks]

Chromium runs on the cores this process may use (its affinity is inherited), so a bench
started under taskset measures both sides on the same cores. Exits non-zero, naming the
missing series, when the page did not report every series: a ratio table with rows left out
must not pass for a complete one."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

# The page's whole run at 2,000 changes and a few hundred ticks stays well under this.
TIME_LIMIT_S = 600


def end_group(proc):
    """Ends Chromium and every process it started (renderer, GPU and zygote processes live
    in its process group), so its profile folder is no longer written when it is removed."""
    for sig, wait in ((signal.SIGTERM, 10), (signal.SIGKILL, 10)):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            break
        try:
            proc.wait(timeout=wait)
        except subprocess.TimeoutExpired:
            continue
        # The leader is gone; its children may still be ending.
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        break


def remove_profile(profile):
    # A killed process of the group may still be closing its files for a moment.
    for attempt in range(20):
        try:
            shutil.rmtree(profile)
            return
        except FileNotFoundError:
            return
        except OSError:
            if attempt == 19:
                raise
            time.sleep(0.1)


def main():
    counts = sys.argv[1] if len(sys.argv) > 1 else "50,500,1000,2000"
    ticks = sys.argv[2] if len(sys.argv) > 2 else "40"
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if not browser:
        sys.exit("chromium not found (scripts/install-deps.sh --browser-bench installs it)")
    page = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page.html")
    url = f"file://{page}?counts={counts}&ticks={ticks}"
    expected = {(int(n), kind) for n in counts.split(",") if n.strip() for kind in ("fixed", "moving")}
    seen = set()
    profile = tempfile.mkdtemp(prefix="svgbench-")
    try:
        args = [browser, "--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1920,1080",
                "--disable-gpu-vsync", "--disable-frame-rate-limit", "--enable-logging=stderr", "--v=0",
                f"--user-data-dir={profile}", "--no-first-run", url]
        proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                start_new_session=True)
        timer = threading.Timer(TIME_LIMIT_S, lambda: end_group(proc))
        timer.start()
        print("| changes/tick | set | median | p90 | p99 | script |")
        print("|---|---|---|---|---|---|")
        series = re.compile(r"BENCH_SERIES (\d+) (\w+) median ([\d.]+) p90 ([\d.]+) p99 ([\d.]+) script ([\d.]+)")
        try:
            for line in proc.stderr:
                m = series.search(line)
                if m:
                    n, kind, med, p90, p99, script = m.groups()
                    seen.add((int(n), kind))
                    print(f"| {n} | {kind} | {med} ms | {p90} ms | {p99} ms | {script} ms |", flush=True)
                if "BENCH_DONE" in line:
                    break
        finally:
            timer.cancel()
            end_group(proc)
    finally:
        remove_profile(profile)
    missing = sorted(expected - seen)
    if missing:
        names = ", ".join(f"{n} {kind}" for n, kind in missing)
        sys.exit(f"the browser page did not report every series: missing {names}")


if __name__ == "__main__":
    main()
