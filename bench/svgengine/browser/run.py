#!/usr/bin/env python3
"""Runs the browser side of the SVG engine benchmark: page.html in headless Chromium at
1920x1080 with the frame rate unlimited, and prints one table row per series (changed
elements per tick, fixed or moving set): rAF-to-rAF tick median, p90, p99, and the
script's own time for the changes. Usage: run.py [counts, e.g. 50,500,1000,2000] [ticks]"""

import os
import re
import shutil
import subprocess
import sys
import tempfile


def main():
    counts = sys.argv[1] if len(sys.argv) > 1 else "50,500,1000,2000"
    ticks = sys.argv[2] if len(sys.argv) > 2 else "40"
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if not browser:
        sys.exit("chromium not found (scripts/install-deps.sh --browser-bench installs it)")
    page = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page.html")
    url = f"file://{page}?counts={counts}&ticks={ticks}"
    with tempfile.TemporaryDirectory(prefix="svgbench-") as profile:
        args = [browser, "--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1920,1080",
                "--disable-gpu-vsync", "--disable-frame-rate-limit", "--enable-logging=stderr", "--v=0",
                f"--user-data-dir={profile}", "--no-first-run", url]
        proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        print("| changes/tick | set | median | p90 | p99 | script |")
        print("|---|---|---|---|---|---|")
        series = re.compile(r"BENCH_SERIES (\d+) (\w+) median ([\d.]+) p90 ([\d.]+) p99 ([\d.]+) script ([\d.]+)")
        try:
            for line in proc.stderr:
                m = series.search(line)
                if m:
                    n, kind, med, p90, p99, script = m.groups()
                    print(f"| {n} | {kind} | {med} ms | {p90} ms | {p99} ms | {script} ms |", flush=True)
                if "BENCH_DONE" in line:
                    break
        finally:
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()


if __name__ == "__main__":
    main()
