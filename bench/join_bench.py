#!/usr/bin/env python3
"""Times vantrel-join against cat and against analysing the same segments.

usage: bench/join_bench.py [--megabytes 1000] [--rounds 5] [--build build]

1. Joining two generated segments of half the size each (seeds 1 and 2, so
   that the second must be shifted) into one file, against
   `cat a.ts b.ts > out`.
2. Checking 1,000 segments of 1 MB each with one vantrel-join -c, against
   analysing each of them with vantrel -a.
3. Peak memory of -c, -o and -e over 10,000 segments of 11 kB with names of
   30 characters: it must not grow with the number of segments (goal: under
   8 MiB).
Every stream is read once before timing, to be in the page cache; before each
run the output is removed and dirty pages are synced. Prints medians.
"""
import argparse
import os
import statistics
import subprocess

from run_bench import timed


def median_of(command, rounds, out=None):
    seconds = []
    peak = 0
    for _ in range(rounds):
        if out and os.path.exists(out):
            os.remove(out)
        os.sync()
        elapsed, kib = timed(command)
        seconds.append(elapsed)
        peak = max(peak, kib)
    return statistics.median(seconds), peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--megabytes", type=float, default=1000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--segments", type=int, default=1000)
    parser.add_argument("--many", type=int, default=10000)
    parser.add_argument("--build", default="build")
    parser.add_argument("--dir", default="/tmp/vantrel-bench")
    args = parser.parse_args()

    os.makedirs(args.dir, exist_ok=True)
    maker = os.path.join(args.build, "vantrel_make_stream")
    tool = os.path.abspath(os.path.join(args.build, "vantrel"))
    join = os.path.abspath(os.path.join(args.build, "vantrel-join"))
    half = args.megabytes / 2
    a = os.path.join(args.dir, f"join-a-{half:g}MB.ts")
    b = os.path.join(args.dir, f"join-b-{half:g}MB.ts")
    for path, seed in ((a, 1), (b, 2)):
        if not os.path.exists(path):
            subprocess.run([maker, path, str(half), str(seed)], check=True)
    small_dir = os.path.join(args.dir, f"segments-{args.segments}")
    os.makedirs(small_dir, exist_ok=True)
    small = [os.path.join(small_dir, f"s{i:05d}.ts") for i in range(args.segments)]
    for i, path in enumerate(small):
        if not os.path.exists(path):
            subprocess.run([maker, path, "1", str(i + 1)], check=True)
    out = os.path.join(args.dir, "joined.ts")
    subprocess.run(["sh", "-c", f"cat {a} {b} {' '.join(small)} >/dev/null"], check=True)

    size = os.path.getsize(a) + os.path.getsize(b)
    rows = [
        ("cat a.ts b.ts >out", ["sh", "-c", f"cat {a} {b} >{out}"], out),
        ("vantrel-join -o out a.ts b.ts", [join, "-o", out, a, b], out),
    ]
    print(f"join: two segments, {size / 1e6:.0f} MB together; {args.rounds} rounds; medians")
    results = {}
    for name, command, output in rows:
        results[name] = median_of(command, args.rounds, output)
    cat_seconds = results[rows[0][0]][0]
    for name, (seconds, kib) in results.items():
        print(f"  {name:34} {seconds:7.3f} s {size / 1e6 / seconds:7.0f} MB/s "
              f"{seconds / cat_seconds:5.2f}x  {kib / 1024:6.2f} MiB")
    if os.path.exists(out):
        os.remove(out)

    analyse = ["sh", "-c", f"for f in {small_dir}/*.ts; do {tool} -a -i $f >/dev/null; done"]
    check = [join, "-c"] + small
    print(f"check: {args.segments} segments of 1 MB")
    analyse_seconds, analyse_kib = median_of(analyse, args.rounds)
    check_seconds, check_kib = median_of(["sh", "-c", " ".join(check) + " >/dev/null; true"],
                                         args.rounds)
    print(f"  {'vantrel -a on each':34} {analyse_seconds:7.3f} s")
    print(f"  {'vantrel-join -c on all':34} {check_seconds:7.3f} s "
          f"{check_seconds / analyse_seconds:5.2f}x  {check_kib / 1024:6.2f} MiB")

    many_dir = os.path.join(args.dir, f"many-{args.many}")
    os.makedirs(many_dir, exist_ok=True)
    first = os.path.join(many_dir, "channel_one_segment_000000.ts")
    if not os.path.exists(first):
        subprocess.run([maker, first, "0.011", "1"], check=True)
    many = [first]
    for i in range(1, args.many):
        path = os.path.join(many_dir, f"channel_one_segment_{i:06d}.ts")
        if not os.path.exists(path):
            os.link(first, path)
        many.append(path)
    each_dir = os.path.join(args.dir, "each")
    os.makedirs(each_dir, exist_ok=True)
    print(f"memory: {args.many} segments of 11 kB; peak resident")
    for name, mode in (("-c", ["-c"]), ("-o", ["-o", out]), ("-e, new files", ["-e", each_dir]),
                       ("-e, replacing them", ["-e", each_dir])):
        # A check that finds a join not continuous exits 2, no failure here.
        seconds, kib = median_of(["sh", "-c", '"$@"; true', "sh", join] + mode + many, 1)
        print(f"  {'vantrel-join ' + name:34} {seconds:7.3f} s  {kib / 1024:6.2f} MiB")
    if os.path.exists(out):
        os.remove(out)


if __name__ == "__main__":
    main()
