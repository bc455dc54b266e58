#!/usr/bin/env python3
"""How long after its start a termination signal still ends the program by the signal's
default action (exit 143) instead of one of its listed codes.

Starts the program N times at each delay, beside busy loops on every core, sends SIGTERM that
many milliseconds after the spawn, and tabulates how each start ended. The program starts with
an empty configuration (no recent project), offscreen: its first question ("Выбор проекта")
waits, and a signal then ends it with 1; 143 means the signal came before the program held it.

Usage: bench/start/signal_window.py [--program build/bin/Ulvenor] [--runs 10]
       [--delays 0,2,5,10,20,50,100,200,300,400,600,800,1000] [--busy N (default: every core)]

Compare the executable with the test host, whose executable names every library itself
(--program build/bin/UlvenorTestHost), as the program's did before it was split.
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time


def busy_loops(count):
    return [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(count)]


def one_start(program, env, delay_ms):
    process = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    # Popen returns once the child has exec'd: the delay counts from there.
    time.sleep(delay_ms / 1000.0)
    process.send_signal(signal.SIGTERM)
    try:
        code = process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return "hung"
    return "143" if code == -signal.SIGTERM else str(code)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=os.path.join(os.path.dirname(__file__), "../../build/bin/Ulvenor"))
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--delays", default="0,2,5,10,20,50,100,200,300,400,600,800,1000")
    parser.add_argument("--busy", type=int, default=os.cpu_count())
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    delays = [int(d) for d in args.delays.split(",")]

    home = tempfile.mkdtemp(prefix="ulv-signal-window-")
    runtime = tempfile.mkdtemp(prefix="ulv-signal-window-run-")
    env = {k: v for k, v in os.environ.items() if k not in ("DBUS_SESSION_BUS_ADDRESS", "LD_PRELOAD")}
    env.update({"QT_QPA_PLATFORM": "offscreen", "XDG_CONFIG_HOME": home, "XDG_RUNTIME_DIR": runtime})

    loops = busy_loops(args.busy)
    try:
        time.sleep(2)  # let the load average follow the loops
        print(f"{os.path.basename(program)}, {args.runs} starts a delay, {args.busy} busy loops")
        print(f"{'delay ms':>8}  {'143':>4}  {'0':>4}  {'1':>4}  other   load")
        for delay in delays:
            ends = [one_start(program, env, delay) for _ in range(args.runs)]
            other = sorted(set(e for e in ends if e not in ("143", "0", "1")))
            load = open("/proc/loadavg").read().split()[0]
            print(f"{delay:>8}  {ends.count('143'):>4}  {ends.count('0'):>4}  {ends.count('1'):>4}  "
                  f"{','.join(other) or '-':<6}  {load}", flush=True)
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
