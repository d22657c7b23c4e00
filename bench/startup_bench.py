#!/usr/bin/python3
"""Start-up cost against Qt's own floor.

    startup_bench.py BIN_DIR [RUNS]

Runs qel_vardek_gate, a bare Qt window of the same size, and that window
with one line of text in the program's font, in turn, on the offscreen
platform, RUNS times each (default 5). The probe plugin reports
the first painted frame and, a second later, the resident memory. Prints the
time from exec to the first frame and the idle memory of both, and the ratios.
Run it inside a private network namespace (bench/run-startup-bench does).
"""

import os
import statistics
import subprocess
import sys
import time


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


def main():
    bin_dir = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    figures = {"qel_vardek_gate": [], "qvg_bench_bare_window": [], "qvg_bench_bare_window --text": []}
    for _ in range(runs):
        for binary in figures:
            figures[binary].append(measure(binary, bin_dir))
    print(f"{'':30}{'first frame (ms)':>18}{'idle RSS (MiB)':>16}   runs: {runs}, offscreen")
    medians = {}
    for binary, rows in figures.items():
        ms = statistics.median(r[0] for r in rows)
        mib = statistics.median(r[1] for r in rows)
        medians[binary] = (ms, mib)
        print(f"{binary:30}{ms:18.1f}{mib:16.1f}   each: " + ", ".join(f"{r[0]:.0f} ms/{r[1]:.1f} MiB" for r in rows))
    ours, bare, text = (medians[b] for b in figures)
    print(f"against the bare window:        time {ours[0] / bare[0]:.2f} (target at most 1.3), "
          f"memory {ours[1] / bare[1]:.2f} (target at most 1.2)")
    print(f"against the window with a text: time {ours[0] / text[0]:.2f}, memory {ours[1] / text[1]:.2f}")


if __name__ == "__main__":
    main()
