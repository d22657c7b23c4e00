#!/usr/bin/python3
"""Uploads over a rate-limited link: the program's `--send` against curl -F,
in turns, to qvg_bench_sink across a veth pair between two network
namespaces whose both ends are shaped by `tbf` (1 Gbit/s, then 100 Mbit/s by
default). Run by bench/run-link-bench inside a private network namespace
(the senders'); the receivers' namespace is made here and ends with the run.

Each round sends the file four times, in an order that turns with the
rounds: ours and curl with every TCP socket under the verdict's congestion
control (--congestion, default cubic, through libqvg_bench_congestion.so
preloaded into each process), and ours and curl under the system's, each to
a sink of its own kind (one address of the receivers' namespace each).

Figures: each upload's wall time and CPU time (user + system) as
qvg_bench_spawn measures the process, and its goodput: the file's bytes over
that wall time, as a share of the link's rate. With MTU 1500 and TCP
timestamps a segment carries 1,448 bytes of a 1,514-byte frame, so no
sender gets above 0.956 of the rate.

Verdict for each rate, under the verdict's congestion control (medians):
ours' goodput at least 0.95 of the rate, the per-pair ratios ours/curl of
the wall time at most 1.0 and of the CPU time at most 0.5. The system's
figures stand beside it with a bound of 1.10 on the time ratio (and only
that); the exit status is the verdict's.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SENDER_IP = "10.78.0.1"
VERDICT_IP = "10.78.0.2"  # the sink whose sockets use the verdict's congestion control
SYSTEM_IP = "10.78.0.3"  # the sink with the system's
PORT = 5050
# A segment's payload over the frame tbf counts: 1500 - 20 (IP) - 32 (TCP
# with timestamps) over 1500 + 14 (Ethernet).
WIRE_LIMIT = 1448 / 1514
GOODPUT_TARGET = 0.95
TIME_BOUND = 1.0
SYSTEM_TIME_BOUND = 1.10
CPU_BOUND = 0.5


def parse_rate(text):
    """Bits a second from 100mbit, 1gbit, 250mbit and the like."""
    units = {"gbit": 10**9, "mbit": 10**6, "kbit": 10**3}
    for unit, factor in units.items():
        if text.lower().endswith(unit):
            return int(float(text[: -len(unit)]) * factor)
    raise argparse.ArgumentTypeError(f"not a rate (say 1gbit or 100mbit): {text}")


def run(*command, quiet=False):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL if quiet else None)


def uptime():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


class Link:
    """The receivers' namespace, held by a sleeping process, and the veth
    pair into it: va here, vb there."""

    def __init__(self):
        self.holder = subprocess.Popen(["unshare", "--net", "sleep", "infinity"])
        self.ns = f"/proc/{self.holder.pid}/ns/net"
        deadline = time.monotonic() + 10
        # The holder's namespace is its own once unshare has exec'd sleep.
        while os.readlink(self.ns) == os.readlink("/proc/self/ns/net"):
            if time.monotonic() > deadline or self.holder.poll() is not None:
                raise SystemExit("the receivers' namespace was not made (unshare --net)")
            time.sleep(0.01)
        run("ip", "link", "add", "va", "type", "veth", "peer", "name", "vb")
        run("ip", "link", "set", "vb", "netns", str(self.holder.pid))
        run("ip", "addr", "add", f"{SENDER_IP}/24", "dev", "va")
        run("ip", "link", "set", "va", "up")
        self.inside("ip", "link", "set", "lo", "up")
        for address in (VERDICT_IP, SYSTEM_IP):
            self.inside("ip", "addr", "add", f"{address}/24", "dev", "vb")
        self.inside("ip", "link", "set", "vb", "up")

    def inside(self, *command):
        run("nsenter", f"--net={self.ns}", *command)

    def command_inside(self, command):
        return ["nsenter", f"--net={self.ns}", *command]

    def shape(self, rate):
        """Both ends at `rate`, as a link of that speed is both ways."""
        # tbf's bucket must hold at least a timer tick's worth of the rate
        # (4 ms at 250 Hz) and the largest packet it passes (a GSO packet of
        # up to 64 KiB): 10 ms of the rate, and no less than 128 KiB, is both.
        burst = max(rate // 8 // 100, 128 * 1024)
        qdisc = ["tbf", "rate", f"{rate}bit", "burst", str(burst), "latency", "50ms"]
        run("tc", "qdisc", "replace", "dev", "va", "root", *qdisc)
        self.inside("tc", "qdisc", "replace", "dev", "vb", "root", *qdisc)

    def qdisc_line(self):
        return subprocess.run(["tc", "qdisc", "show", "dev", "va"], capture_output=True, text=True).stdout.strip()

    def close(self):
        self.holder.kill()
        self.holder.wait(10)


class Sink:
    """qvg_bench_sink in the receivers' namespace, one line per upload."""

    def __init__(self, link, bin_dir, address, env):
        command = link.command_inside([str(bin_dir / "qvg_bench_sink"), "--bind", address, "--port", str(PORT)])
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True, env=env)
        first = self.process.stdout.readline()
        if not first.startswith("listening on"):
            raise SystemExit(f"the sink on {address} did not start: {first!r}")

    def upload_line(self, size):
        # upload 200 parts 2 files 1 file_bytes N body_bytes M cpu C seconds S
        words = self.process.stdout.readline().split()
        fields = dict(zip(words[2::2], words[3::2]))
        if len(words) < 2 or words[1] != "200" or int(fields.get("file_bytes", -1)) != size:
            raise SystemExit(f"the sink did not receive the whole file: {' '.join(words)}")
        return float(fields["seconds"])

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def measure(bin_dir, env, command):
    """(seconds, CPU seconds) of one run, which must succeed."""
    line = subprocess.run([str(bin_dir / "qvg_bench_spawn"), "/dev/null", *command], capture_output=True, text=True,
                          check=True, env=env).stdout.split()
    seconds, code, user, system = float(line[0]), int(line[2]), float(line[3]), float(line[4])
    if code != 0:
        raise SystemExit(f"{command[0]} ended with {code}")
    return seconds, user + system


def spread(values):
    return f"{min(values):8.3f} {statistics.median(values):8.3f} {max(values):8.3f}"


def rate_name(rate):
    return f"{rate / 1e9:g} Gbit/s" if rate >= 10**9 else f"{rate / 1e6:g} Mbit/s"


def one_rate(link, sinks, bin_dir, envs, work, rate, seconds, runs, kinds):
    # As many whole MiB as the wire carries in `seconds`.
    size = max(1, int(rate / 8 * WIRE_LIMIT * seconds) >> 20) << 20
    path = work / "link.flac"
    with open(path, "wb") as f:
        f.truncate(size)
    link.shape(rate)
    addresses = {"verdict": VERDICT_IP, "system": SYSTEM_IP}

    def command(tool, kind):
        if tool == "ours":
            return [str(bin_dir / "qel_vardek_gate"), "--to", addresses[kind], "--send", str(path)]
        return ["curl", "-s", "-o", "/dev/null", "-F", f"file=@{path}", "-F", "dest=hdd_tracks",
                f"http://{addresses[kind]}:{PORT}/upload"]

    def upload(tool, kind):
        took, cpu = measure(bin_dir, envs[kind], command(tool, kind))
        return took, cpu, sinks[kind].upload_line(size)

    print(f"{rate_name(rate)}: {link.qdisc_line()}")
    print(f"  a {size >> 20} MiB file (sparse), {runs} rounds of {2 * len(kinds)} uploads in turns; {uptime()}")
    # One of each first, not counted: the file into the page cache, the
    # sinks' first connection.
    for kind in kinds:
        upload("ours", kind)
        upload("curl", kind)
    figures = {(tool, kind): [] for kind in kinds for tool in ("ours", "curl")}
    turns = list(figures)
    for round_number in range(1, runs + 1):
        # Each upload at each place of a round in turn, so that neither
        # tool nor congestion control always follows the same one.
        shift = (round_number - 1) % len(turns)
        for tool, kind in turns[shift:] + turns[:shift]:
            took, cpu, sink_seconds = upload(tool, kind)
            figures[(tool, kind)].append((took, cpu))
            print(f"  round {round_number:2}  {kind:7}  {tool}  {took:7.3f} s  goodput {size * 8 / took / rate:.3f}  "
                  f"cpu {cpu:.3f} s  sink {sink_seconds:.3f} s", flush=True)
    path.unlink()

    verdicts = []
    for kind in kinds:
        ours, curl = figures[("ours", kind)], figures[("curl", kind)]
        goodput_ours = [size * 8 / t / rate for t, _ in ours]
        goodput_curl = [size * 8 / t / rate for t, _ in curl]
        time_ratios = [o[0] / c[0] for o, c in zip(ours, curl)]
        cpu_ratios = [o[1] / c[1] for o, c in zip(ours, curl)]
        print(f"  {envs['name'][kind] + ':':30}{'min':>8} {'median':>8} {'max':>8}")
        print(f"    {'ours, seconds':28}{spread([t for t, _ in ours])}")
        print(f"    {'curl, seconds':28}{spread([t for t, _ in curl])}")
        print(f"    {'ours, goodput of the rate':28}{spread(goodput_ours)}")
        print(f"    {'curl, goodput of the rate':28}{spread(goodput_curl)}")
        print(f"    {'ours, CPU seconds':28}{spread([c for _, c in ours])}")
        print(f"    {'curl, CPU seconds':28}{spread([c for _, c in curl])}")
        print(f"    {'time ratio, each round':28}{spread(time_ratios)}")
        print(f"    {'CPU ratio, each round':28}{spread(cpu_ratios)}")
        goodput, time_ratio, cpu_ratio = (statistics.median(v) for v in (goodput_ours, time_ratios, cpu_ratios))
        curl_goodput = statistics.median(goodput_curl)
        if kind == "verdict":
            met = goodput >= GOODPUT_TARGET and time_ratio <= TIME_BOUND and cpu_ratio <= CPU_BOUND
            print(f"  verdict at {rate_name(rate)}, {envs['name'][kind]}: ours' goodput {goodput:.3f} of the rate "
                  f"(at least {GOODPUT_TARGET}; curl's {curl_goodput:.3f}), time ours/curl {time_ratio:.3f} "
                  f"(at most {TIME_BOUND}), CPU ours/curl {cpu_ratio:.3f} (at most {CPU_BOUND}): "
                  f"{'met' if met else 'NOT met'}", flush=True)
        else:
            met = time_ratio <= SYSTEM_TIME_BOUND
            print(f"  beside it at {rate_name(rate)}, {envs['name'][kind]}: time ours/curl {time_ratio:.3f} "
                  f"(at most {SYSTEM_TIME_BOUND}): {'met' if met else 'NOT met'}; ours' goodput {goodput:.3f} of "
                  f"the rate (curl's {curl_goodput:.3f}), CPU ours/curl {cpu_ratio:.3f}", flush=True)
        verdicts.append((kind, met))
    return verdicts


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True, type=Path)
    parser.add_argument("--rates", default="1gbit,100mbit",
                        help="the link's rates in turn, comma-separated (default 1gbit,100mbit)")
    parser.add_argument("--seconds", type=float, default=8,
                        help="the file's size as the seconds the link needs for it (default 8)")
    parser.add_argument("--runs", type=int, default=5, help="rounds at each rate (default 5)")
    parser.add_argument("--congestion", default="cubic",
                        help="the verdict's congestion control for every TCP socket (default cubic)")
    arguments = parser.parse_args()
    rates = [parse_rate(r) for r in arguments.rates.split(",")]
    offered = Path("/proc/sys/net/ipv4/tcp_available_congestion_control").read_text().split()
    if arguments.congestion not in offered:
        parser.error(f"--congestion {arguments.congestion}: the kernel offers only {' '.join(offered)}")
    system = Path("/proc/sys/net/ipv4/tcp_congestion_control").read_text().strip()
    preload = arguments.bin / "libqvg_bench_congestion.so"
    if not preload.exists():
        raise SystemExit(f"{preload} is missing; build qvg_bench_congestion")

    verdict_env = dict(os.environ, QVG_BENCH_CONGESTION=arguments.congestion,
                       LD_PRELOAD=":".join(filter(None, [str(preload), os.environ.get("LD_PRELOAD")])))
    system_env = {k: v for k, v in os.environ.items() if k != "QVG_BENCH_CONGESTION"}
    envs = {"verdict": verdict_env, "system": system_env,
            "name": {"verdict": f"{arguments.congestion} (every socket)", "system": f"{system} (the system's)"}}
    # Where the system's is the verdict's, its figures would be the same.
    kinds = ["verdict"] if system == arguments.congestion else ["verdict", "system"]
    print(f"rate-limited link: {SENDER_IP} (va) to the sinks at {VERDICT_IP} and {SYSTEM_IP} (vb), "
          f"MTU 1500, tbf both ways; {os.cpu_count()} CPUs; {uptime()}")
    link = Link()
    sinks = {}
    try:
        with tempfile.TemporaryDirectory(prefix="qvg-link-bench-", dir=os.environ.get("QVG_BENCH_DIR")) as work:
            sinks["verdict"] = Sink(link, arguments.bin, VERDICT_IP, verdict_env)
            sinks["system"] = Sink(link, arguments.bin, SYSTEM_IP, system_env)
            verdicts = []
            for rate in rates:
                verdicts += one_rate(link, sinks, arguments.bin, envs, Path(work), rate, arguments.seconds,
                                     arguments.runs, kinds)
    finally:
        for sink in sinks.values():
            sink.stop()
        link.close()
    print(f"at the end: {uptime()}")
    return 0 if all(met for kind, met in verdicts if kind == "verdict") else 1


if __name__ == "__main__":
    sys.exit(main())
