#!/usr/bin/python3
"""CPU time of commands taken in turn, the lowest of many runs of each.

On a shared, busy machine a wall-clock median says more about the other jobs
than about a program; the CPU time (user + system) of a run still grows when
caches are cold or the processor is shared, but never falls below what the
run needs. So each command runs --runs times, the commands taking turns, and
the lowest CPU time of each is the figure; the ratios are of those.

    benchmark_cost.py [--runs N] NAME=[PREPARE|||]COMMAND ...

Each command runs through /bin/sh with its output thrown away, after its
PREPARE command (not timed), which is where the previous run's output is
moved aside, so that every run writes into a name that is free. The first command is the one the ratios are of:
every other's lowest CPU time is given as a ratio to it and it to them.
Prints one line per command: lowest, median CPU time, lowest wall time.
"""

import os
import statistics
import subprocess
import sys
import time


def cpu_of(command):
    """One run: (CPU seconds, wall seconds) of the shell and all it ran."""
    start = time.perf_counter()
    process = subprocess.Popen(["/bin/sh", "-c", command], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {command}")
    return usage.ru_utime + usage.ru_stime, wall


def main():
    args = sys.argv[1:]
    runs = 30
    if args[:1] == ["--runs"]:
        runs = int(args[1])
        args = args[2:]
    commands = [arg.split("=", 1) for arg in args]
    cpu = {name: [] for name, _ in commands}
    wall = {name: [] for name, _ in commands}
    def run(command):
        prepare, _, timed = command.rpartition("|||")
        if prepare:
            subprocess.run(["/bin/sh", "-c", prepare], check=True)
        return cpu_of(timed)

    for name, command in commands:  # one warm-up each
        run(command)
    for _ in range(runs):
        for name, command in commands:
            c, w = run(command)
            cpu[name].append(c)
            wall[name].append(w)
    first = commands[0][0]
    for name, _ in commands:
        lowest = min(cpu[name])
        ratio = lowest / min(cpu[first])
        print(f"{name:40} CPU lowest {lowest * 1000:6.1f} ms  median "
              f"{statistics.median(cpu[name]) * 1000:6.1f} ms  wall lowest "
              f"{min(wall[name]) * 1000:6.1f} ms  / {first}: {ratio:.2f}")


if __name__ == "__main__":
    main()
