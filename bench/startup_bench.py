#!/usr/bin/python3
"""Start-up cost against a window that shows text, as a guard against getting slower.

    startup_bench.py BIN_DIR [RUNS [MEMORY_RUNS]]

Runs qel_vardek_gate, a Qt window of the same size with one line of text in
the program's font (the yardstick: no window that shows text starts faster),
and the same window without the text (a second reference: Qt's own floor), in
turns, on the offscreen platform, RUNS times each (default 45); the rounds
go through the six orders of the three in turn, so that each starts first,
second and last, and after each of the others, equally often. The probe
plugin reports the first painted frame and, a second later, the resident
memory; the first MEMORY_RUNS runs (default 5) wait for the memory, the
others end each process at its first frame, so that many runs fit in a
short time (single start-ups on a shared machine vary by 2x, and the
median of nine moved by 0.2 from run to run). Prints, for each window, the
median and the spread (min-max) of the time from exec to the first frame
and of the idle memory, the ratios of the medians, and a verdict against the
target: at most 1.35 times the text window's time and 1.12 times its memory.
Run it inside a private network namespace (bench/run-startup-bench does).
"""

import itertools
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

OURS = "qel_vardek_gate"
TEXT = "qvg_bench_bare_window --text"
BARE = "qvg_bench_bare_window"
TIME_TARGET = 1.35
MEMORY_TARGET = 1.12
NAMES = {OURS: "ours", TEXT: "text", BARE: "bare"}
DEADLINE_S = 60
# A runtime folder of the benchmark's own, for all three windows alike: a copy
# of the program running on the desktop would take the measured start's place.
RUNTIME_DIR = tempfile.mkdtemp(prefix="qvg-startup-bench-")


def measure(command, bin_dir, with_memory):
    """Milliseconds from exec to the first frame, and the idle MiB or None."""
    binary, *arguments = command.split()
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QT_PLUGIN_PATH=os.path.join(bin_dir, "plugins"),
               QT_QPA_GENERIC_PLUGINS="qvgprobe", QVG_PROBE_STARTUP="1", XDG_RUNTIME_DIR=RUNTIME_DIR)
    first_paint = rss = None
    with tempfile.TemporaryFile(mode="w+") as errors:
        start = time.monotonic_ns()
        process = subprocess.Popen([os.path.join(bin_dir, binary), *arguments], env=env, stdout=subprocess.PIPE,
                                   stderr=errors, text=True)
        watchdog = threading.Timer(DEADLINE_S, process.kill)
        watchdog.start()
        try:
            for line in process.stdout:
                if line.startswith("first_paint_ns "):
                    first_paint = int(line.split()[1])
                    if not with_memory:
                        process.kill()
                        break
                elif line.startswith("rss_kib "):
                    rss = int(line.split()[1])
        finally:
            process.stdout.close()
            code = process.wait()
            watchdog.cancel()
        if first_paint is None or (with_memory and rss is None):
            errors.seek(0)
            sys.exit(f"{binary}: no figures from the probe (exit {code}): {errors.read()}")
    return (first_paint - start) / 1e6, None if rss is None else rss / 1024


def allowed_cpus():
    cpus = sorted(os.sched_getaffinity(0))
    ranges, first = [], None
    for i, cpu in enumerate(cpus):
        if first is None:
            first = cpu
        if i + 1 == len(cpus) or cpus[i + 1] != cpu + 1:
            ranges.append(str(first) if first == cpu else f"{first}-{cpu}")
            first = None
    return f"{len(cpus)} CPUs ({','.join(ranges)})"


def load_average():
    with open("/proc/loadavg") as load:
        return float(load.read().split()[0])


def spread_line(values, median_digits, spread_digits):
    middle = statistics.median(values)
    spread = f"({min(values):.{spread_digits}f}-{max(values):.{spread_digits}f})"
    return f"{middle:15.{median_digits}f}  {spread:<13}", middle


def main():
    bin_dir = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 45
    memory_runs = min(runs, int(sys.argv[3]) if len(sys.argv) > 3 else 5)
    if memory_runs < 1:
        sys.exit("RUNS and MEMORY_RUNS must be at least 1")
    print(f"{runs} runs of each, in turns, the first {memory_runs} also for the idle memory; offscreen, on "
          f"{allowed_cpus()}; load average {load_average():.1f}")
    times = {binary: [] for binary in NAMES}
    sizes = {binary: [] for binary in NAMES}
    # In turns, so that a busy spell on the machine falls on all three alike,
    # and in every order in turn, so that none always starts after the same
    # one (whose pages it may find in the cache, or whose exit it may meet).
    orders = itertools.cycle(itertools.permutations(NAMES))
    for run in range(1, runs + 1):
        with_memory = run <= memory_runs
        cells = []
        for binary in next(orders):
            ms, mib = measure(binary, bin_dir, with_memory)
            times[binary].append(ms)
            if mib is not None:
                sizes[binary].append(mib)
            cells.append(f"{NAMES[binary]} {ms:4.0f} ms" + (f" {mib:5.1f} MiB" if mib is not None else ""))
        print(f"run {run:<3}" + "   ".join(cells), flush=True)
    end_load = load_average()
    print(f"load average {end_load:.1f} at the end")
    print(f"{'median (min-max)':30}{'first frame, ms':>15}  {'':<13}{'idle RSS, MiB':>15}")
    medians = {}
    for binary in NAMES:
        time_text, time_median = spread_line(times[binary], 1, 0)
        size_text, size_median = spread_line(sizes[binary], 1, 1)
        medians[binary] = (time_median, size_median)
        print(f"{binary:30}{time_text}{size_text}".rstrip())
    ours, text, bare = medians[OURS], medians[TEXT], medians[BARE]
    time_ratio, memory_ratio = ours[0] / text[0], ours[1] / text[1]
    print(f"against the window with text: time {time_ratio:.2f}x (target at most {TIME_TARGET}), "
          f"memory {memory_ratio:.2f}x (target at most {MEMORY_TARGET})")
    print(f"against the bare window:      time {ours[0] / bare[0]:.2f}x, memory {ours[1] / bare[1]:.2f}x "
          f"(the text window itself: {text[0] / bare[0]:.2f}x, {text[1] / bare[1]:.2f}x)")
    missed = [what for what, ratio, target in (("time", time_ratio, TIME_TARGET), ("memory", memory_ratio, MEMORY_TARGET))
              if ratio > target]
    print(f"verdict: target {'NOT met (' + ' and '.join(missed) + ')' if missed else 'met'}: at most {TIME_TARGET}x "
          f"the text window's time and {MEMORY_TARGET}x its memory; medians of {runs} runs for time, {memory_runs} for memory")
    cpus = os.cpu_count() or 1
    if end_load > cpus:
        print(f"note: the machine is busy (load average {end_load:.1f} on {cpus} CPUs): single start-ups vary "
              f"widely and the time ratio with them; measure again when it is quieter, or several times")


if __name__ == "__main__":
    try:
        main()
    finally:
        shutil.rmtree(RUNTIME_DIR, ignore_errors=True)
