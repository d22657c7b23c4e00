#!/usr/bin/python3
"""Start-up cost against a window that shows text, as a guard against getting slower.

    startup_bench.py BIN_DIR [RUNS]

Runs qel_vardek_gate, a Qt window of the same size with one line of text in
the program's font (the yardstick: no window that shows text starts faster),
and the same window without the text (a second reference: Qt's own floor), in
turn, on the offscreen platform, RUNS times each (default 9). The probe
plugin reports the first painted frame and, a second later, the resident
memory. Prints, for each, the median and the spread (min-max) of the time
from exec to the first frame and of the idle memory, the ratios of the
medians, and a verdict against the target: at most 1.5 times the text
window's time and 1.25 times its memory.
Run it inside a private network namespace (bench/run-startup-bench does).
"""

import os
import statistics
import subprocess
import sys
import time

OURS = "qel_vardek_gate"
TEXT = "qvg_bench_bare_window --text"
BARE = "qvg_bench_bare_window"
TIME_TARGET = 1.5
MEMORY_TARGET = 1.25
NAMES = {OURS: "ours", TEXT: "text", BARE: "bare"}


def measure(command, bin_dir):
    binary, *arguments = command.split()
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QT_PLUGIN_PATH=os.path.join(bin_dir, "plugins"),
               QT_QPA_GENERIC_PLUGINS="qvgprobe", QVG_PROBE_STARTUP="1")
    start = time.monotonic_ns()
    done = subprocess.run([os.path.join(bin_dir, binary), *arguments], env=env, capture_output=True, text=True, timeout=60)
    first_paint = rss = None
    for line in done.stdout.splitlines():
        if line.startswith("first_paint_ns "):
            first_paint = int(line.split()[1])
        elif line.startswith("rss_kib "):
            rss = int(line.split()[1])
    if first_paint is None or rss is None:
        sys.exit(f"{binary}: no figures from the probe (exit {done.returncode}): {done.stdout} {done.stderr}")
    return (first_paint - start) / 1e6, rss / 1024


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


def main():
    bin_dir = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    if runs < 1:
        sys.exit("RUNS must be at least 1")
    print(f"{runs} runs of each, in turns, offscreen, on {allowed_cpus()}; load average {load_average():.1f}")
    figures = {OURS: [], TEXT: [], BARE: []}
    # In turns, so that a busy spell on the machine falls on all three alike.
    for run in range(1, runs + 1):
        for binary in figures:
            figures[binary].append(measure(binary, bin_dir))
        print(f"run {run:<3}" + "   ".join(f"{NAMES[b]} {figures[b][-1][0]:4.0f} ms {figures[b][-1][1]:5.1f} MiB"
                                         for b in figures), flush=True)
    end_load = load_average()
    print(f"load average {end_load:.1f} at the end")
    print(f"{'median (min-max)':30}{'first frame, ms':>15}  {'':<11}{'idle RSS, MiB':>15}")
    medians = {}
    for binary, rows in figures.items():
        times = [r[0] for r in rows]
        sizes = [r[1] for r in rows]
        medians[binary] = (statistics.median(times), statistics.median(sizes))
        time_spread = f"({min(times):.0f}-{max(times):.0f})"
        size_spread = f"({min(sizes):.1f}-{max(sizes):.1f})"
        print(f"{binary:30}{medians[binary][0]:15.1f}  {time_spread:<11}{medians[binary][1]:15.1f}  {size_spread}")
    ours, text, bare = medians[OURS], medians[TEXT], medians[BARE]
    time_ratio, memory_ratio = ours[0] / text[0], ours[1] / text[1]
    print(f"against the window with text: time {time_ratio:.2f}x (target at most {TIME_TARGET}), "
          f"memory {memory_ratio:.2f}x (target at most {MEMORY_TARGET})")
    print(f"against the bare window:      time {ours[0] / bare[0]:.2f}x, memory {ours[1] / bare[1]:.2f}x "
          f"(the text window itself: {text[0] / bare[0]:.2f}x, {text[1] / bare[1]:.2f}x)")
    missed = [what for what, ratio, target in (("time", time_ratio, TIME_TARGET), ("memory", memory_ratio, MEMORY_TARGET))
              if ratio > target]
    print(f"verdict: target {'NOT met (' + ' and '.join(missed) + ')' if missed else 'met'}: at most {TIME_TARGET}x "
          f"the text window's time and {MEMORY_TARGET}x its memory, medians of {runs} run{'s' if runs > 1 else ''}")
    cpus = os.cpu_count() or 1
    if end_load > cpus:
        print(f"note: the machine is busy (load average {end_load:.1f} on {cpus} CPUs): single start-ups vary "
              f"widely and the time ratio with them; measure again when it is quieter, or several times")


if __name__ == "__main__":
    main()
