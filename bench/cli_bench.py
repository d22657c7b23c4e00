#!/usr/bin/python3
"""The commands without a window against curl, to the same HTTP sink on
loopback (qvg_bench_sink on port 5050, the HTTP library's own server; or
with --receiver device the simulated device's streaming reader), in turns;
run by bench/run-cli-bench inside a private network namespace.

  big     one large file: `qel_vardek_gate --send FILE --to 127.0.0.1`
          against `curl -F file=@FILE -F dest=hdd_tracks`; the time and CPU
          time (user + system) of each, per-pair ratios ours/curl.
          Target: medians of the ratios, time <= 1.0, CPU <= 0.5.
  many    1,000 small files in one --send against one curl process that sends
          them one request after the other (--next between them): files per
          second of each. Target: ours >= curl's.
  list    the peak memory of --send --files-from with 10,000 and with 100,000
          paths of empty files, and of --send with 100 files as arguments
          (the program's own floor): flat when the first two are alike.

Every figure comes from qvg_bench_spawn (wall time, peak RSS, CPU times).
With --congestion NAME every TCP socket of the run (ours, curl's, the
receiver's) uses that congestion control, through libqvg_bench_congestion.so
preloaded into each process; by default each uses the system's.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

PORT = 5050
URL = f"http://127.0.0.1:{PORT}/upload"


class Bench:
    def __init__(self, bin_dir, work, cpus, receiver, congestion):
        self.bin = Path(bin_dir)
        self.work = Path(work)
        self.cpus = cpus  # (sink's, uploaders') CPU lists, or None
        if receiver == "sink":
            sink_command = [str(self.bin / "qvg_bench_sink"), "--bind", "127.0.0.1", "--port", str(PORT)]
        else:
            # The simulated device with its own streaming reader, dropping
            # what it counted; it answers no probe, as --to needs none.
            sink_command = [str(self.bin / "qvg_sim_device"), "--bind", "127.0.0.1", "--http-port", str(PORT),
                            "--discovery-port", "0", "--streaming-forms", "--drop-uploads", "--no-discovery",
                            "--data-dir", str(self.work / "device")]
        if cpus:
            sink_command = ["taskset", "-c", cpus[0], *sink_command]
        self.env = os.environ.copy()
        if congestion:
            preload = self.bin / "libqvg_bench_congestion.so"
            if not preload.exists():
                raise SystemExit(f"{preload} is missing; build qvg_bench_congestion")
            self.env["LD_PRELOAD"] = ":".join(filter(None, [str(preload), self.env.get("LD_PRELOAD")]))
            self.env["QVG_BENCH_CONGESTION"] = congestion
        self.sink_log = open(self.work / "sink.log", "w")
        self.sink = subprocess.Popen(sink_command, stdout=self.sink_log, stderr=subprocess.STDOUT, env=self.env)
        deadline = time.monotonic() + 10
        while "listening" not in (self.work / "sink.log").read_text():
            if time.monotonic() > deadline or self.sink.poll() is not None:
                raise SystemExit("the sink did not start: " + (self.work / "sink.log").read_text())
            time.sleep(0.02)

    def stop(self):
        self.sink.terminate()
        self.sink.wait(10)

    def measure(self, command, out="/dev/null"):
        """(seconds, peak KiB, CPU seconds) of one run, which must succeed."""
        spawn = [str(self.bin / "qvg_bench_spawn")]
        if self.cpus:
            spawn += ["--cpus", self.cpus[1]]
        line = subprocess.run([*spawn, out, *command], capture_output=True, text=True, check=True,
                              env=self.env).stdout.split()
        seconds, peak, code, user, system = float(line[0]), int(line[1]), int(line[2]), float(line[3]), float(line[4])
        if code != 0:
            raise SystemExit(f"{command[:3]}… ended with {code}")
        return seconds, peak, user + system

    def ours(self, *arguments):
        return [str(self.bin / "qel_vardek_gate"), "--to", "127.0.0.1", *arguments]


def spread(values):
    return f"{min(values):8.3f} {statistics.median(values):8.3f} {max(values):8.3f}"


def load_average():
    return " ".join(Path("/proc/loadavg").read_text().split()[:3])


def big(bench, size, runs):
    path = bench.work / "big.flac"
    with open(path, "wb") as f:
        block = os.urandom(1 << 20)
        for _ in range(size >> 20):
            f.write(block)
    ours_command = bench.ours("--send", str(path))
    curl_command = ["curl", "-s", "-o", "/dev/null", "-F", f"file=@{path}", "-F", "dest=hdd_tracks", URL]
    # One of each first, not counted: the file into the page cache.
    bench.measure(ours_command)
    bench.measure(curl_command)
    ours, curl, time_ratios, cpu_ratios = [], [], [], []
    for run in range(runs):
        pair = [("ours", ours_command), ("curl", curl_command)]
        if run % 2:
            pair.reverse()
        got = {name: bench.measure(command) for name, command in pair}
        ours.append(got["ours"])
        curl.append(got["curl"])
        time_ratios.append(got["ours"][0] / got["curl"][0])
        cpu_ratios.append(got["ours"][2] / got["curl"][2])
    print(f"big: {size >> 20} MiB, {runs} pairs taking turns; load average {load_average()} at the end")
    print(f"  {'':24}{'min':>8} {'median':>8} {'max':>8}")
    print(f"  {'ours, seconds':24}{spread([o[0] for o in ours])}")
    print(f"  {'curl, seconds':24}{spread([c[0] for c in curl])}")
    print(f"  {'ours, CPU seconds':24}{spread([o[2] for o in ours])}")
    print(f"  {'curl, CPU seconds':24}{spread([c[2] for c in curl])}")
    print(f"  {'time ratio, each pair':24}{spread(time_ratios)}")
    print(f"  {'CPU ratio, each pair':24}{spread(cpu_ratios)}")
    print(f"  peak memory: ours {max(o[1] for o in ours) / 1024:.1f} MiB, curl {max(c[1] for c in curl) / 1024:.1f} MiB")
    time_ratio, cpu_ratio = statistics.median(time_ratios), statistics.median(cpu_ratios)
    met = time_ratio <= 1.0 and cpu_ratio <= 0.5
    print(f"verdict big: median time ratio {time_ratio:.3f} (at most 1.0), CPU ratio {cpu_ratio:.3f} (at most 0.5): "
          f"{'met' if met else 'NOT met'}")
    path.unlink()
    return met


def many(bench, count, runs):
    folder = bench.work / "many"
    folder.mkdir()
    files = []
    for i in range(count):
        path = folder / f"track-{i:04}.mp3"
        path.write_bytes(os.urandom(1024))
        files.append(str(path))
    ours_command = bench.ours("--send", *files)
    curl_command = ["curl", "-s"]
    for i, path in enumerate(files):
        if i:
            curl_command.append("--next")
        curl_command += ["-o", "/dev/null", "-F", f"file=@{path}", "-F", "dest=hdd_tracks", URL]
    bench.measure(ours_command)
    bench.measure(curl_command)
    ours, curl = [], []
    for run in range(runs):
        pair = [("ours", ours_command), ("curl", curl_command)]
        if run % 2:
            pair.reverse()
        got = {name: bench.measure(command) for name, command in pair}
        ours.append(count / got["ours"][0])
        curl.append(count / got["curl"][0])
    print(f"many: {count} files of 1 KiB, {runs} pairs taking turns; load average {load_average()} at the end")
    print(f"  {'':24}{'min':>8} {'median':>8} {'max':>8}")
    print(f"  {'ours, files a second':24}{spread(ours)}")
    print(f"  {'curl, files a second':24}{spread(curl)}")
    ratio = statistics.median(ours) / statistics.median(curl)
    met = ratio >= 1.0
    print(f"verdict many: ours/curl files a second {ratio:.2f} (at least 1.0): {'met' if met else 'NOT met'}")
    return met


def listed(bench):
    folder = bench.work / "listed"
    folder.mkdir()
    paths = []
    for i in range(100_000):
        path = folder / f"{i:06}.mp3"
        path.touch()
        paths.append(bytes(path))
    results = {}
    for count in (10_000, 100_000):
        listing = bench.work / f"list-{count}"
        listing.write_bytes(b"\0".join(paths[:count]) + b"\0")
        seconds, peak, cpu = bench.measure(bench.ours("--send", "--null", "--files-from", str(listing)))
        results[count] = peak
        print(f"list: {count} paths in --files-from: {seconds:.1f} s ({count / seconds:.0f} files a second), "
              f"peak {peak / 1024:.1f} MiB, CPU {cpu:.1f} s")
    _, floor, _ = bench.measure(bench.ours("--send", *[os.fsdecode(p) for p in paths[:100]]))
    print(f"list: 100 files as arguments: peak {floor / 1024:.1f} MiB")
    grew = (results[100_000] - results[10_000]) / 1024
    flat = grew < 2.0
    print(f"verdict list: 90,000 more paths add {grew:.2f} MiB (under 2 MiB): {'met' if flat else 'NOT met'}")
    return flat


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--only", choices=["big", "many", "list"], action="append")
    parser.add_argument("--size", type=int, default=1024, help="MiB for big (default 1024)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--receiver", choices=["sink", "device"], default="sink",
                        help="qvg_bench_sink (the HTTP library's server and form reader, the default) or "
                             "qvg_sim_device with its streaming reader")
    parser.add_argument("--sink-cpus", help="CPU list for the receiver (with --uploader-cpus)")
    parser.add_argument("--uploader-cpus", help="CPU list for the uploaders")
    parser.add_argument("--congestion", help="the congestion control of every TCP socket of the run "
                                             "(one the kernel offers, e.g. cubic); default the system's")
    arguments = parser.parse_args()
    offered = Path("/proc/sys/net/ipv4/tcp_available_congestion_control").read_text().split()
    if arguments.congestion and arguments.congestion not in offered:
        parser.error(f"--congestion {arguments.congestion}: the kernel offers only {' '.join(offered)}")
    system = Path("/proc/sys/net/ipv4/tcp_congestion_control").read_text().strip()
    cpus = (arguments.sink_cpus, arguments.uploader_cpus) if arguments.sink_cpus and arguments.uploader_cpus else None
    with tempfile.TemporaryDirectory(prefix="qvg-cli-bench-", dir=os.environ.get("QVG_BENCH_DIR")) as work:
        bench = Bench(arguments.bin, work, cpus, arguments.receiver, arguments.congestion)
        congestion = (f"{arguments.congestion} (--congestion, every socket of the run)" if arguments.congestion
                      else f"{system} (the system's)")
        print(f"receiver: {arguments.receiver}; congestion control: {congestion}")
        try:
            verdicts = []
            for part in arguments.only or ["big", "many", "list"]:
                if part == "big":
                    verdicts.append(big(bench, arguments.size << 20, arguments.runs))
                elif part == "many":
                    verdicts.append(many(bench, arguments.files, arguments.runs))
                else:
                    verdicts.append(listed(bench))
        finally:
            bench.stop()
    return 0 if all(verdicts) else 1


if __name__ == "__main__":
    sys.exit(main())
