#!/usr/bin/python3
"""The commands without a window against curl, to the same HTTP sink on
loopback (qvg_bench_sink on port 5050, the HTTP library's own server; or
with --receiver device the simulated device's streaming reader), in turns;
run by bench/run-cli-bench inside a private network namespace.

  big     one large file (1 GiB: one MiB of random bytes written over and
          over, so that it costs one MiB of entropy and not a GiB):
          `qel_vardek_gate --send FILE --to 127.0.0.1` against
          `curl -F file=@FILE -F dest=hdd_tracks`; the time and CPU time
          (user + system) of each, per-pair ratios ours/curl, with every
          socket under cubic (--congestion) and, in turn with them, under
          the system's congestion control, each to a receiver of its own
          (127.0.0.1 and 127.0.0.2).
          Target, under cubic: medians of the ratios, time <= 1.0,
          CPU <= 0.5; under the system's, beside it: time <= 1.10 (printed,
          not part of the exit status).
  many    1,000 small files in one --send against one curl process that sends
          them one request after the other (--next between them): files per
          second of each. Target: ours >= curl's.
  list    the peak memory of --send --files-from with 10,000 and with 100,000
          paths of empty files, and of --send with 100 files as arguments
          (the program's own floor): flat when the first two are alike.

Every figure comes from qvg_bench_spawn (wall time, peak RSS, CPU times).
With --congestion NAME (default cubic) every TCP socket of the verdict's
uploads (ours, curl's, the receiver's) uses that congestion control, through
libqvg_bench_congestion.so preloaded into each process; `many` and `list`
run under it too. The system's pairs use what the system gives each socket.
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
# The receiver whose sockets use the verdict's congestion control, and the
# one with the system's.
HOSTS = {"verdict": "127.0.0.1", "system": "127.0.0.2"}
TIME_BOUND = 1.0
SYSTEM_TIME_BOUND = 1.10
CPU_BOUND = 0.5


def url(kind="verdict"):
    return f"http://{HOSTS[kind]}:{PORT}/upload"


class Bench:
    def __init__(self, bin_dir, work, cpus, receiver, congestion, kinds):
        self.bin = Path(bin_dir)
        self.work = Path(work)
        self.cpus = cpus  # (sink's, uploaders') CPU lists, or None
        preload = self.bin / "libqvg_bench_congestion.so"
        if not preload.exists():
            raise SystemExit(f"{preload} is missing; build qvg_bench_congestion")
        system_env = {k: v for k, v in os.environ.items() if k != "QVG_BENCH_CONGESTION"}
        self.envs = {"verdict": dict(system_env, QVG_BENCH_CONGESTION=congestion,
                                     LD_PRELOAD=":".join(filter(None, [str(preload), os.environ.get("LD_PRELOAD")]))),
                     "system": system_env}
        self.sinks = []
        for kind in kinds:
            host = HOSTS[kind]
            if receiver == "sink":
                sink_command = [str(self.bin / "qvg_bench_sink"), "--bind", host, "--port", str(PORT)]
            else:
                # The simulated device with its own streaming reader, dropping
                # what it counted; it answers no probe, as --to needs none.
                sink_command = [str(self.bin / "qvg_sim_device"), "--bind", host, "--http-port", str(PORT),
                                "--discovery-port", "0", "--streaming-forms", "--drop-uploads", "--no-discovery",
                                "--data-dir", str(self.work / f"device-{kind}")]
            if cpus:
                sink_command = ["taskset", "-c", cpus[0], *sink_command]
            log_path = self.work / f"sink-{kind}.log"
            log = open(log_path, "w")
            sink = subprocess.Popen(sink_command, stdout=log, stderr=subprocess.STDOUT, env=self.envs[kind])
            self.sinks.append((sink, log))
            deadline = time.monotonic() + 10
            while "listening" not in log_path.read_text():
                if time.monotonic() > deadline or sink.poll() is not None:
                    raise SystemExit(f"the receiver at {host} did not start: " + log_path.read_text())
                time.sleep(0.02)

    def stop(self):
        for sink, log in self.sinks:
            sink.terminate()
            sink.wait(10)
            log.close()

    def measure(self, command, out="/dev/null", kind="verdict"):
        """(seconds, peak KiB, CPU seconds) of one run, which must succeed."""
        spawn = [str(self.bin / "qvg_bench_spawn")]
        if self.cpus:
            spawn += ["--cpus", self.cpus[1]]
        line = subprocess.run([*spawn, out, *command], capture_output=True, text=True, check=True,
                              env=self.envs[kind]).stdout.split()
        seconds, peak, code, user, system = float(line[0]), int(line[1]), int(line[2]), float(line[3]), float(line[4])
        if code != 0:
            raise SystemExit(f"{command[:3]}… ended with {code}")
        return seconds, peak, user + system

    def ours(self, *arguments, kind="verdict"):
        return [str(self.bin / "qel_vardek_gate"), "--to", HOSTS[kind], *arguments]


def spread(values):
    return f"{min(values):8.3f} {statistics.median(values):8.3f} {max(values):8.3f}"


def load_average():
    return " ".join(Path("/proc/loadavg").read_text().split()[:3])


def big(bench, size, runs, kinds, names):
    path = bench.work / "big.flac"
    with open(path, "wb") as f:
        block = os.urandom(1 << 20)
        for _ in range(size >> 20):
            f.write(block)
    commands = {
        kind: {"ours": bench.ours("--send", str(path), kind=kind),
               "curl": ["curl", "-s", "-o", "/dev/null", "-F", f"file=@{path}", "-F", "dest=hdd_tracks", url(kind)]}
        for kind in kinds}
    # One of each first, not counted: the file into the page cache.
    for kind in kinds:
        for command in commands[kind].values():
            bench.measure(command, kind=kind)
    figures = {kind: {"ours": [], "curl": []} for kind in kinds}
    for run in range(runs):
        # Both congestion controls in turn, each pair taking turns at going
        # first, so that a busy spell on the machine meets all four alike.
        for kind in kinds:
            pair = ["ours", "curl"] if run % 2 == 0 else ["curl", "ours"]
            for tool in pair:
                figures[kind][tool].append(bench.measure(commands[kind][tool], kind=kind))
    print(f"big: {size >> 20} MiB (one MiB of random bytes repeated), {runs} pairs under each congestion control "
          f"taking turns; load average {load_average()} at the end")
    verdict_met = True
    for kind in kinds:
        ours, curl = figures[kind]["ours"], figures[kind]["curl"]
        time_ratios = [o[0] / c[0] for o, c in zip(ours, curl)]
        cpu_ratios = [o[2] / c[2] for o, c in zip(ours, curl)]
        print(f"  {names[kind] + ':':24}{'min':>8} {'median':>8} {'max':>8}")
        print(f"  {'ours, seconds':24}{spread([o[0] for o in ours])}")
        print(f"  {'curl, seconds':24}{spread([c[0] for c in curl])}")
        print(f"  {'ours, CPU seconds':24}{spread([o[2] for o in ours])}")
        print(f"  {'curl, CPU seconds':24}{spread([c[2] for c in curl])}")
        print(f"  {'time ratio, each pair':24}{spread(time_ratios)}")
        print(f"  {'CPU ratio, each pair':24}{spread(cpu_ratios)}")
        print(f"  peak memory: ours {max(o[1] for o in ours) / 1024:.1f} MiB, "
              f"curl {max(c[1] for c in curl) / 1024:.1f} MiB")
        time_ratio, cpu_ratio = statistics.median(time_ratios), statistics.median(cpu_ratios)
        if kind == "verdict":
            verdict_met = time_ratio <= TIME_BOUND and cpu_ratio <= CPU_BOUND
            print(f"verdict big, {names[kind]}: median time ratio {time_ratio:.3f} (at most {TIME_BOUND:.2f}), "
                  f"CPU ratio {cpu_ratio:.3f} (at most {CPU_BOUND}): {'met' if verdict_met else 'NOT met'}")
        else:
            met = time_ratio <= SYSTEM_TIME_BOUND
            print(f"beside it, big, {names[kind]}: median time ratio {time_ratio:.3f} (at most "
                  f"{SYSTEM_TIME_BOUND:.2f}): {'met' if met else 'NOT met'}; CPU ratio {cpu_ratio:.3f}")
    path.unlink()
    return verdict_met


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
        curl_command += ["-o", "/dev/null", "-F", f"file=@{path}", "-F", "dest=hdd_tracks", url()]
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
    parser.add_argument("--congestion", default="cubic",
                        help="the verdict's congestion control for every TCP socket of its uploads "
                             "(one the kernel offers); default cubic")
    parser.add_argument("--verdict-only", action="store_true",
                        help="big: no pairs under the system's congestion control")
    arguments = parser.parse_args()
    offered = Path("/proc/sys/net/ipv4/tcp_available_congestion_control").read_text().split()
    if arguments.congestion and arguments.congestion not in offered:
        parser.error(f"--congestion {arguments.congestion}: the kernel offers only {' '.join(offered)}")
    system = Path("/proc/sys/net/ipv4/tcp_congestion_control").read_text().strip()
    cpus = (arguments.sink_cpus, arguments.uploader_cpus) if arguments.sink_cpus and arguments.uploader_cpus else None
    # Where the system's is the verdict's, its figures would be the same.
    kinds = ["verdict"] if arguments.verdict_only or system == arguments.congestion else ["verdict", "system"]
    names = {"verdict": f"{arguments.congestion} (every socket)", "system": f"{system} (the system's)"}
    with tempfile.TemporaryDirectory(prefix="qvg-cli-bench-", dir=os.environ.get("QVG_BENCH_DIR")) as work:
        bench = Bench(arguments.bin, work, cpus, arguments.receiver, arguments.congestion, kinds)
        print(f"receiver: {arguments.receiver}; congestion control: {names['verdict']} for the verdicts"
              + (f", {names['system']} beside it for big" if len(kinds) > 1 else f"; the system's: {system}"))
        try:
            verdicts = []
            for part in arguments.only or ["big", "many", "list"]:
                if part == "big":
                    verdicts.append(big(bench, arguments.size << 20, arguments.runs, kinds, names))
                elif part == "many":
                    verdicts.append(many(bench, arguments.files, arguments.runs))
                else:
                    verdicts.append(listed(bench))
        finally:
            bench.stop()
    return 0 if all(verdicts) else 1


if __name__ == "__main__":
    sys.exit(main())
