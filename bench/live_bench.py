#!/usr/bin/env python3
"""The largest aggregate rate one vantrel-inspect thread takes from the test
sender over loopback with no datagram dropped by the kernel, for 1, 10 and
50 streams; and its memory over a long run.

usage: bench/live_bench.py [--build DIR] [--seconds S] [--capture]
       bench/live_bench.py [--build DIR] --long S [--capture]  (the long run only)
       bench/live_bench.py [--build DIR] --pcr-pids  (the cost of many PCR PIDs only)

--capture runs the probe with --capture (every datagram kept in its input's
ring, the rings within the default 256 MiB) for 10 and 50 streams, and the
long run with it.

The probe runs on CPU 0 and the sender on CPU 1 (taskset). For each count
of streams the per-stream rate is searched (doubling, then halving the
step) for the highest at which the kernel drops nothing and the probe takes
what was sent. The stream is a generated 10 MB one (bench/make_stream),
paced at the rate asked for (--rate), looped as long as needed.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))


def start(build, stream, streams, rate, seconds, port, probe_words, wrapper=()):
    """Starts the probe on CPU 0 (its reports to a file: a pipe read only at
    the end would fill and stop it) and, half a second later, the sender on
    CPU 1 playing the stream to each input at `rate` for `seconds`.
    Returns (probe, sender, report file)."""
    urls = [f"udp://127.0.0.1:{port + i}" for i in range(streams)]
    report = tempfile.TemporaryFile(mode="w+")
    probe = subprocess.Popen(
        ["taskset", "-c", "0", *wrapper, os.path.join(build, "vantrel-inspect"), "-j",
         *probe_words, *urls],
        stdout=report, stderr=subprocess.PIPE, text=True)
    time.sleep(0.5)
    loops = max(1, int(rate * seconds / 8 / os.path.getsize(stream)) + 1)
    sender = subprocess.Popen(
        ["taskset", "-c", "1", os.path.join(build, "vantrel_send_stream"), "--rate", str(rate),
         "--streams", str(streams), "--loop", str(loops), stream, "127.0.0.1", str(port)])
    return probe, sender, report


def finish(probe, sender, report):
    """Stops the sender, waits for the probe; returns (its reports, its
    standard error)."""
    sender.kill()
    sender.wait()
    _, err = probe.communicate()
    report.seek(0)
    out = report.read()
    report.close()
    return out, err


def kernel_drops(out):
    """The kernel's drops of every input: the last period line of each
    carries its total."""
    totals = {}
    for line in out.splitlines():
        if '"kernel_drops_total"' in line:
            entry = json.loads(line)
            totals[entry["input"]] = entry["kernel_drops_total"]
    return sum(totals.values()), sum(1 for line in out.splitlines() if '"period"' in line)


def run_once(build, stream, streams, rate, seconds, port, extra=()):
    """Returns (kernel drops, bits received per second, peak RSS KiB)."""
    running = start(build, stream, streams, rate, seconds, port,
                    ["--every", "1", "--duration", str(seconds + 1.5), *extra],
                    ["/usr/bin/time", "-f", "%M"])
    time.sleep(seconds)
    out, err = finish(*running)
    received = 0
    for line in out.splitlines():
        if line.startswith('{"file"'):
            received += json.loads(line)["size"] * 8
    drops, _ = kernel_drops(out)
    peak = int(err.strip().splitlines()[-1]) if err.strip() else 0
    return drops, received / seconds, peak


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def long_run(build, stream, streams, rate, seconds, port, metrics_port, extra=()):
    """The probe's resident memory, read every minute of a long run with its
    metrics served and scraped; returns (samples, kernel drops, periods)."""
    running = start(build, stream, streams, rate, seconds, port,
                    ["--every", "10", "--duration", str(seconds + 2),
                     "--metrics", f"127.0.0.1:{metrics_port}", *extra])
    probe = running[0]
    samples = []
    begun = time.time()
    while time.time() - begun < seconds:
        time.sleep(min(60, seconds - (time.time() - begun)))
        urllib.request.urlopen(f"http://127.0.0.1:{metrics_port}/metrics").read()
        samples.append((time.time() - begun, resident_kib(probe.pid)))
        print(f"  {samples[-1][0]:7.0f} s: {samples[-1][1]} KiB resident", flush=True)
    out, _ = finish(*running)
    drops, periods = kernel_drops(out)
    return samples, drops, periods


def search(build, stream, streams, seconds, port, extra=()):
    rate = 160e6 / streams  # per stream
    best = None
    step = 2.0
    for _ in range(16):
        drops, received, peak = run_once(build, stream, streams, rate, seconds, port, extra)
        ok = drops == 0 and received >= 0.9 * rate * streams
        print(f"  {streams:3} streams x {rate / 1e6:8.2f} Mbit/s: received "
              f"{received / 1e6:8.1f} Mbit/s, kernel drops {drops}, peak RSS {peak} KiB"
              f"{'' if ok else '  <-'}", flush=True)
        if ok:
            best = (rate * streams, received, peak)
            rate *= step
        else:
            step = (step + 1) / 2
            rate /= step
            if step < 1.1:
                break
    return best


def pcr_pid_stream(path, pcr_pids):
    """100,000 packets: every fourth carries a PCR, on PCR PIDs 0x20 on in
    turn (each PID's PCRs 20 ms apart at the rate it is sent), the rest
    null packets."""
    packets = []
    null = bytes([0x47, 0x1F, 0xFF, 0x10]) + bytes(184)
    for i in range(100000):
        if i % 4:
            packets.append(null)
            continue
        pid = 0x20 + (i // 4) % pcr_pids
        ticks = i * 188 * 8 * 27000000 // 400000000 + (i // 4) % pcr_pids
        base, ext = ticks // 300, ticks % 300
        field = bytes([base >> 25 & 0xFF, base >> 17 & 0xFF, base >> 9 & 0xFF, base >> 1 & 0xFF,
                       (base & 1) << 7 | 0x7E | ext >> 8, ext & 0xFF])
        packets.append(bytes([0x47, pid >> 8, pid & 0xFF, 0x20, 183, 0x10]) + field +
                       b"\xff" * 176)
    with open(path, "wb") as f:
        f.write(b"".join(packets))


def pcr_pid_cost(build, scratch, seconds, port):
    """The probe's CPU time per packet for a stream with 8 and with 8,000
    PCR PIDs, sent at 400 Mbit/s."""
    rate = 400e6
    for pcr_pids in (8, 8000):
        stream = os.path.join(scratch, f"pcr{pcr_pids}.ts")
        pcr_pid_stream(stream, pcr_pids)
        running = start(build, stream, 1, rate, seconds, port,
                        ["--every", "1", "--duration", str(seconds + 1.5)],
                        ["/usr/bin/time", "-f", "%U %S %M"])
        time.sleep(seconds)
        out, err = finish(*running)
        user, system, peak = err.strip().splitlines()[-1].split()
        packets = sum(json.loads(line)["packets"] for line in out.splitlines()
                      if line.startswith('{"file"'))
        drops, _ = kernel_drops(out)
        cpu = float(user) + float(system)
        print(f"  {pcr_pids:5} PCR PIDs at {rate / 1e6:.0f} Mbit/s: {packets} packets, "
              f"{cpu:.2f} s CPU ({float(user):.2f} user), "
              f"{cpu * 1e9 / max(packets, 1):.0f} ns a packet, kernel drops {drops}, "
              f"peak RSS {peak} KiB", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--seconds", type=float, default=3)
    parser.add_argument("--long", type=float, default=0)
    parser.add_argument("--pcr-pids", action="store_true")
    parser.add_argument("--capture", action="store_true")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        extra = []
        if args.capture:
            captures = os.path.join(scratch, "captures")
            os.makedirs(captures)
            extra = ["--capture", captures, "--capture-format", "both"]
        if args.pcr_pids:
            print("probe CPU for many PCR PIDs (one stream, probe on one core):", flush=True)
            pcr_pid_cost(args.build, scratch, args.seconds, 47500)
            return 0
        stream = os.path.join(scratch, "stream.ts")
        subprocess.run([os.path.join(args.build, "vantrel_make_stream"), stream, "10"],
                       check=True, stdout=subprocess.DEVNULL)
        if args.long > 0:
            print(f"long run: {args.long:.0f} s, 10 streams x 20 Mbit/s, metrics scraped "
                  f"every minute{', with --capture' if args.capture else ''}:", flush=True)
            samples, drops, periods = long_run(args.build, stream, 10, 20e6, args.long,
                                               47400, 47490, extra)
            print(f"long run: kernel drops {drops}, {periods} period reports, resident "
                  f"{samples[0][1]} KiB after {samples[0][0]:.0f} s, "
                  f"{max(kib for _, kib in samples)} KiB at most, {samples[-1][1]} KiB at the end")
            return 0
        results = []
        for streams in ((10, 50) if args.capture else (1, 10, 50)):
            best = search(args.build, stream, streams, args.seconds, 47300, extra)
            results.append((streams, best))
        print("largest aggregate rate with no kernel drop (probe on one core"
              f"{', with --capture' if args.capture else ''}):")
        for streams, best in results:
            if best is None:
                print(f"  {streams:3} streams: none found")
            else:
                print(f"  {streams:3} streams: {best[1] / 1e6:8.1f} Mbit/s received, "
                      f"peak RSS {best[2]} KiB")
        return 0

if __name__ == "__main__":
    sys.exit(main())
