#!/usr/bin/env python3
"""Times vantrel against cat on one generated stream held in the page cache.

usage: bench/run_bench.py [--megabytes 1000] [--rounds 5] [--build build]

Makes the stream once (deterministic, seed 1), reads it once to warm the
page cache, then runs each command in turn, round after round (in reverse
order every other round), so that all of them see the same machine state.
Prints the median wall time, MB/s, the ratio to the matching cat, and the
peak resident memory that /usr/bin/time reports. Before each run the output
file is removed and dirty pages are synced, so that no run pays for the
truncation or the writeback of an earlier one.
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time


def timed(command, output_file=None):
    """Runs command under /usr/bin/time; returns (seconds, peak KiB)."""
    with tempfile.NamedTemporaryFile("r") as report:
        started = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command,
                       stdout=subprocess.DEVNULL, check=True)
        elapsed = time.perf_counter() - started
        return elapsed, int(report.read().split()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--megabytes", type=float, default=1000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--build", default="build")
    parser.add_argument("--dir", default="/tmp/vantrel-bench")
    args = parser.parse_args()

    os.makedirs(args.dir, exist_ok=True)
    stream = os.path.join(args.dir, f"stream-{args.megabytes:g}MB.ts")
    small = os.path.join(args.dir, "stream-10MB.ts")
    out = os.path.join(args.dir, "out.ts")
    maker = os.path.join(args.build, "vantrel_make_stream")
    tool = os.path.join(args.build, "vantrel")
    for path, megabytes in ((stream, args.megabytes), (small, 10)):
        if not os.path.exists(path):
            subprocess.run([maker, path, str(megabytes), "1"], check=True)
    size = os.path.getsize(stream)

    offsets = ["-pcr", "18273"]
    for pid in ("0", "256", "257", "4096", "8191"):
        offsets += ["-ts", pid, "-18273", "-cc", pid, "3"]
    commands = {
        "cat >/dev/null": ["sh", "-c", f"cat {stream} >/dev/null"],
        "vantrel -a (text)": [tool, "-a", "-i", stream],
        "vantrel -a -j (JSON)": [tool, "-a", "-j", "-i", stream],
        "cat >file": ["sh", "-c", f"cat {stream} >{out}"],
        "vantrel -m (all offsets)": [tool, "-m", "-i", stream, "-o", out] + offsets,
    }
    baseline = {
        "vantrel -a (text)": "cat >/dev/null",
        "vantrel -a -j (JSON)": "cat >/dev/null",
        "vantrel -m (all offsets)": "cat >file",
    }

    subprocess.run(["sh", "-c", f"cat {stream} >/dev/null"], check=True)
    times = {name: [] for name in commands}
    memory = {name: 0 for name in commands}
    for round_number in range(args.rounds):
        order = list(commands.items())
        if round_number % 2:
            order.reverse()
        for name, command in order:
            if os.path.exists(out):
                os.remove(out)
            os.sync()
            seconds, kib = timed(command)
            times[name].append(seconds)
            memory[name] = max(memory[name], kib)
    if os.path.exists(out):
        os.remove(out)

    print(f"stream: {size / 1e6:.0f} MB, {size // 188} packets; "
          f"{args.rounds} rounds; median wall time")
    print(f"{'command':28} {'seconds':>8} {'MB/s':>8} {'ratio':>6} {'peak RSS':>10}")
    for name in commands:
        median = statistics.median(times[name])
        ratio = ""
        if name in baseline:
            ratio = f"{median / statistics.median(times[baseline[name]]):.2f}x"
        print(f"{name:28} {median:8.3f} {size / 1e6 / median:8.0f} {ratio:>6} "
              f"{memory[name] / 1024:7.2f} MiB")
    for name, command in (("vantrel -a, 10 MB", [tool, "-a", "-i", small]),
                          ("vantrel -m, 10 MB", [tool, "-m", "-i", small, "-o", out] + offsets)):
        _, kib = timed(command)
        print(f"{name:28} {'':8} {'':8} {'':6} {kib / 1024:7.2f} MiB")
    if os.path.exists(out):
        os.remove(out)


if __name__ == "__main__":
    main()
