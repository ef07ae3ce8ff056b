#!/usr/bin/env python3
"""Times vantrel and vantrel-inspect against cat, and against other tools where installed.

usage: bench/run_bench.py [--megabytes 1000] [--rounds 5] [--build build]
                          [--no-cold] [--no-peers]

Streams: a generated one (deterministic, seed 1) and, when ffmpeg is
installed, a real muxer's stream of the same size (a bundled fixture copied
over and over by ffmpeg's own muxer) and a broadcast one (standard
definition MPEG-2 video at 4 Mbit/s with two MP2 tracks and 5.1 AC-3 at a
constant 5 Mbit/s: 20 s encoded by ffmpeg, then copied over and over). Each is read once to be in the page
cache; then each command runs in turn, round after round (in reverse order
every other round), so that all see the same machine state. Before each run
the output file is removed and dirty pages are synced.

Prints per stream the median wall time, MB/s, the ratio to the matching cat
(analysis and inspection against `cat >/dev/null`, modification against
`cat >file`, the inspection drawing a picture against the one without) and
the peak resident memory (/usr/bin/time) with its anonymous part (sampled
from /proc while the run lasts); then damaged input (random bytes) against a
clean stream in modification mode, per MiB; then the same file cold (evicted
from the page cache with posix_fadvise before each run); the memory of one
inspection of 1,000 files; then the peers
(ffprobe -show_packets, tsreport -b) where installed.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def timed(command, output_file=None):
    """Runs command under /usr/bin/time; returns (seconds, peak KiB)."""
    seconds, kib, _ = timed_with_anonymous(command)
    return seconds, kib


def timed_with_anonymous(command):
    """Returns (seconds, peak KiB, peak anonymous KiB sampled from /proc)."""
    with tempfile.NamedTemporaryFile("r") as report:
        started = time.perf_counter()
        # Warnings (bytes outside packets in random input, a peer's
        # complaints) are not the figures.
        process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", report.name] + command,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        anonymous = 0
        child = None
        while process.poll() is None:
            if child is None:
                try:
                    with open(f"/proc/{process.pid}/task/{process.pid}/children") as f:
                        child = int(f.read().split()[0])
                except (OSError, ValueError, IndexError):
                    pass
            if child is not None:
                try:
                    with open(f"/proc/{child}/status") as f:
                        for line in f:
                            if line.startswith("RssAnon:"):
                                anonymous = max(anonymous, int(line.split()[1]))
                except OSError:
                    pass
            time.sleep(0.002)
        elapsed = time.perf_counter() - started
        # vantrel-inspect says 2 for a stream with errors: still a good run.
        allowed = (0, 2) if os.path.basename(command[0]) == "vantrel-inspect" else (0,)
        if process.returncode not in allowed:
            raise subprocess.CalledProcessError(process.returncode, command)
        return elapsed, int(report.read().split()[-1]), anonymous


def evict(path):
    with open(path, "rb") as f:
        os.posix_fadvise(f.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)


def run_rounds(commands, rounds, out, before=None):
    """Returns {name: (median seconds, peak KiB, peak anonymous KiB)}."""
    times = {name: [] for name in commands}
    memory = {name: (0, 0) for name in commands}
    for round_number in range(rounds):
        order = list(commands.items())
        if round_number % 2:
            order.reverse()
        for name, command in order:
            if os.path.exists(out):
                os.remove(out)
            os.sync()
            if before:
                before()
            seconds, kib, anonymous = timed_with_anonymous(command)
            times[name].append(seconds)
            memory[name] = (max(memory[name][0], kib), max(memory[name][1], anonymous))
    if os.path.exists(out):
        os.remove(out)
    return {name: (statistics.median(times[name]),) + memory[name] for name in commands}


def print_table(results, size, baseline):
    print(f"  {'command':30} {'seconds':>8} {'MB/s':>7} {'ratio':>6} "
          f"{'peak RSS':>10} {'anonymous':>10}")
    for name, (median, kib, anonymous) in results.items():
        ratio = ""
        if name in baseline:
            ratio = f"{median / results[baseline[name]][0]:.2f}x"
        print(f"  {name:30} {median:8.3f} {size / 1e6 / median:7.0f} {ratio:>6} "
              f"{kib / 1024:6.2f} MiB {anonymous / 1024:6.2f} MiB")


def make_real_stream(path, megabytes):
    """A real muxer's stream: ffmpeg copies a bundled fixture over and over."""
    fixture = os.path.join(HERE, "..", "tests", "data", "h264_bframes.ts")
    loops = int(megabytes * 1e6 / os.path.getsize(fixture))
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                    "-stream_loop", str(loops), "-i", fixture, "-c", "copy",
                    "-f", "mpegts", path], check=True)


def make_broadcast_stream(path, megabytes):
    """MPEG-2 video, two MP2 tracks and AC-3, as a broadcaster sends them."""
    clip = path + ".clip.ts"
    tone = "sine=frequency={}:sample_rate=48000:duration=20"
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=20",
                    "-f", "lavfi", "-i", tone.format(440), "-f", "lavfi", "-i", tone.format(660),
                    "-f", "lavfi", "-i", tone.format(550) + ",aformat=channel_layouts=5.1",
                    "-map", "0", "-map", "1", "-map", "2", "-map", "3",
                    "-c:v", "mpeg2video", "-b:v", "4M", "-maxrate", "4M", "-bufsize", "1835k",
                    "-g", "12", "-bf", "2", "-c:a:0", "mp2", "-b:a:0", "192k",
                    "-c:a:1", "mp2", "-b:a:1", "192k", "-c:a:2", "ac3", "-b:a:2", "384k",
                    "-f", "mpegts", "-muxrate", "5M", clip], check=True)
    loops = int(megabytes * 1e6 / os.path.getsize(clip))
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                    "-stream_loop", str(loops), "-i", clip, "-map", "0", "-c", "copy",
                    "-f", "mpegts", "-muxrate", "5M", path], check=True)
    os.remove(clip)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--megabytes", type=float, default=1000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--build", default="build")
    parser.add_argument("--dir", default="/tmp/vantrel-bench")
    parser.add_argument("--no-cold", action="store_true")
    parser.add_argument("--no-peers", action="store_true")
    args = parser.parse_args()

    os.makedirs(args.dir, exist_ok=True)
    maker = os.path.join(args.build, "vantrel_make_stream")
    tool = os.path.join(args.build, "vantrel")
    inspect = os.path.join(args.build, "vantrel-inspect")
    out = os.path.join(args.dir, "out.ts")
    streams = {"generated": os.path.join(args.dir, f"stream-{args.megabytes:g}MB.ts")}
    if not os.path.exists(streams["generated"]):
        subprocess.run([maker, streams["generated"], str(args.megabytes), "1"], check=True)
    if shutil.which("ffmpeg"):
        streams["real muxer"] = os.path.join(args.dir, f"real-{args.megabytes:g}MB.ts")
        if not os.path.exists(streams["real muxer"]):
            make_real_stream(streams["real muxer"], args.megabytes)
        streams["broadcast"] = os.path.join(args.dir, f"broadcast-{args.megabytes:g}MB.ts")
        if not os.path.exists(streams["broadcast"]):
            make_broadcast_stream(streams["broadcast"], args.megabytes)

    offsets = ["-pcr", "18273"]
    for pid in ("0", "17", "256", "257", "4096", "8191"):
        offsets += ["-ts", pid, "-18273", "-cc", pid, "3"]
    baseline = {"vantrel -a (text)": "cat >/dev/null", "vantrel -a -j (JSON)": "cat >/dev/null",
                "vantrel-inspect (text)": "cat >/dev/null",
                "vantrel-inspect -j (JSON)": "cat >/dev/null",
                "vantrel-inspect --svg": "vantrel-inspect (text)",
                "vantrel -m (all offsets)": "cat >file"}
    for label, stream in streams.items():
        size = os.path.getsize(stream)
        subprocess.run(["sh", "-c", f"cat {stream} >/dev/null"], check=True)
        commands = {
            "cat >/dev/null": ["sh", "-c", f"cat {stream} >/dev/null"],
            "vantrel -a (text)": [tool, "-a", "-i", stream],
            "vantrel -a -j (JSON)": [tool, "-a", "-j", "-i", stream],
            "vantrel-inspect (text)": [inspect, stream],
            "vantrel-inspect -j (JSON)": [inspect, "-j", stream],
            "vantrel-inspect --svg": [inspect, "--svg", os.path.join(args.dir, "picture.svg"),
                                      stream],
            "cat >file": ["sh", "-c", f"cat {stream} >{out}"],
            "vantrel -m (all offsets)": [tool, "-m", "-i", stream, "-o", out] + offsets,
        }
        print(f"{label} stream: {size / 1e6:.0f} MB, {size // 188} packets; "
              f"{args.rounds} rounds; median wall time, page cache warm")
        print_table(run_rounds(commands, args.rounds, out), size, baseline)

    # Many files in one inspection: memory must not grow with their number.
    small = os.path.join(args.dir, "stream-1MB.ts")
    if not os.path.exists(small):
        subprocess.run([maker, small, "1", "1"], check=True)
    print("inspection of many files; 1 round")
    print(f"  {'command':30} {'seconds':>8} {'MB/s':>7} {'peak RSS':>10} {'anonymous':>10}")
    for n in (1, 1000):
        name = f"vantrel-inspect -j, {n} x 1 MB"
        median, kib, anonymous = run_rounds({name: [inspect, "-j"] + [small] * n}, 1, out)[name]
        print(f"  {name:30} {median:8.3f} {n * os.path.getsize(small) / 1e6 / median:7.0f} "
              f"{kib / 1024:6.2f} MiB {anonymous / 1024:6.2f} MiB")

    # Program tables built to cost: time in proportion to the sections, and
    # memory bounded by what tables can name, not by their repeats.
    hostile = os.path.join(HERE, "..", "tests", "data", "hostile")
    print("program tables built to cost (tests/data/hostile); 3 rounds")
    print(f"  {'command':30} {'seconds':>8} {'peak RSS':>10} {'anonymous':>10}")
    for fixture in ("pat_bomb.ts", "shared_pmt.ts"):
        path = os.path.join(hostile, fixture)
        for name, command in ((f"vantrel -a {fixture}", [tool, "-a", "-i", path]),
                              (f"vantrel-inspect {fixture}", [inspect, path])):
            median, kib, anonymous = run_rounds({name: command}, 3, out)[name]
            print(f"  {name:30} {median:8.3f} {kib / 1024:6.2f} MiB {anonymous / 1024:6.2f} MiB")

    # Damaged input: random bytes hold a packet wherever a 0x47 is found.
    clean = os.path.join(args.dir, "stream-10MB.ts")
    damaged = os.path.join(args.dir, "random-10MiB.ts")
    if not os.path.exists(clean):
        subprocess.run([maker, clean, "10", "1"], check=True)
    if not os.path.exists(damaged):
        with open(damaged, "wb") as f:
            f.write(random.Random(1).randbytes(10 << 20))
    per_mib = {}
    for label, path in (("clean", clean), ("random bytes", damaged)):
        subprocess.run(["sh", "-c", f"cat {path} >/dev/null"], check=True)
        command = [tool, "-m", "-i", path, "-o", out] + offsets
        result = run_rounds({label: command}, max(args.rounds, 11), out)[label]
        per_mib[label] = result[0] / (os.path.getsize(path) / (1 << 20))
    print("damaged input, modification mode: "
          f"clean {per_mib['clean'] * 1000:.2f} ms/MiB, random bytes "
          f"{per_mib['random bytes'] * 1000:.2f} ms/MiB, "
          f"ratio {per_mib['random bytes'] / per_mib['clean']:.2f}x")

    stream = streams["generated"]
    size = os.path.getsize(stream)
    if not args.no_cold:
        commands = {
            "cat >/dev/null": ["sh", "-c", f"cat {stream} >/dev/null"],
            "vantrel -a (text)": [tool, "-a", "-i", stream],
        }
        print(f"generated stream cold (evicted before each run); {args.rounds} rounds")
        print_table(run_rounds(commands, args.rounds, out, before=lambda: evict(stream)), size,
                    baseline)
        subprocess.run(["sh", "-c", f"cat {stream} >/dev/null"], check=True)

    if not args.no_peers:
        peers = {}
        if shutil.which("ffprobe"):
            peers["ffprobe -show_packets"] = ["ffprobe", "-v", "error", "-show_packets", stream]
        if shutil.which("tsreport"):
            peers["tsreport -b"] = ["tsreport", "-b", stream]
        if peers:
            peers["vantrel -a (text)"] = [tool, "-a", "-i", stream]
            peers["vantrel-inspect (text)"] = [inspect, stream]
            print("peers, generated stream, page cache warm; 1 round")
            print_table(run_rounds(peers, 1, out), size, {})
        missing = [name for name in ("ffprobe", "tsreport") if not shutil.which(name)]
        if missing:
            print(f"peers not installed, skipped: {', '.join(missing)}")


if __name__ == "__main__":
    main()
