#!/usr/bin/env python3
"""Confirms vantrel-inspect's PCR figures by reading the PCRs directly.

usage: tests/data/inspect/check-pcrs.py [BUILD_DIR]   (default: build)

For each stream, from its packets alone (no other tool): the mean bit rate
(the bytes from the first to the last PCR of the clock's PID over the PCR
time between them), the PCR steps of each PID longer than 40 ms and than
100 ms (PCR_repetition_error with each limit), and whether the PID's decode
time runs on more than the limit after its last PCR (PCRs that stop). Compares them with
`vantrel-inspect -j` and `--pcr-interval 100`; writes what it compared to
confirmed-pcrs.txt beside this script; exits 1 on a difference.
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# Streams whose PCRs run on without a jump (pcr.ts, whose PCRs jump on
# purpose, is checked against faults.txt instead).
STREAMS = ["clean_ffmpeg.ts", "clean_gstreamer.ts", "tables.ts", "jitter.ts", "hevc_ac3.ts",
           "vbr_ffmpeg.ts",
           "../h264_aac48k.ts", "../mpeg2_mp2.ts", "../h264_bframes.ts"]
SIZE = 188
TICKS = 27_000_000


def pcrs_of(data):
    """(packet offset, PID, PCR in 27 MHz ticks) of every PCR, in file order."""
    found = []
    for at in range(0, len(data) - SIZE + 1, SIZE):
        p = data[at:at + SIZE]
        if p[0] != 0x47 or p[3] & 0x20 == 0 or p[4] < 7 or p[5] & 0x10 == 0:
            continue
        base = p[6] << 25 | p[7] << 17 | p[8] << 9 | p[9] << 1 | p[10] >> 7
        found.append((at, (p[1] & 0x1F) << 8 | p[2], base * 300 + ((p[10] & 1) << 8 | p[11])))
    return found


def own_reading(path):
    data = open(path, "rb").read()
    pcrs = pcrs_of(data)
    clock = pcrs[0][1]  # these streams have one PCR PID, the first PCR's
    mine = [(at, pcr) for at, pid, pcr in pcrs if pid == clock]
    (first_at, first), (last_at, last) = mine[0], mine[-1]
    seconds = (last - first) / TICKS
    rate = round((last_at - first_at) * 8 / seconds)
    steps = [(b - a) / TICKS for (_, a), (_, b) in zip(mine, mine[1:])]
    # PCRs that stop while their PID goes on: how far the PID's decode time
    # (DTS, or PTS without one) runs from its first PES packet at or after
    # the last PCR to its last PES packet.
    decodes = []  # (offset, decode time in 90 kHz ticks) of each PES start
    for at in range(0, len(data) - SIZE + 1, SIZE):
        p = data[at:at + SIZE]
        if p[0] != 0x47 or (p[1] & 0x1F) << 8 | p[2] != clock or not p[1] & 0x40:
            continue
        start = 4 + (1 + p[4] if p[3] & 0x20 else 0)
        pes = p[start:]
        if len(pes) < 14 or pes[:3] != b"\0\0\1" or not pes[7] & 0x80:
            continue
        field = pes[14:19] if pes[7] & 0x40 else pes[9:14]
        decodes.append((at, (field[0] >> 1 & 7) << 30 | field[1] << 22 | (field[2] >> 1) << 15
                        | field[3] << 7 | field[4] >> 1))
    after = [d for at, d in decodes if at >= last_at]
    tail = (after[-1] - after[0]) / 90000 if after else 0
    counts = {}
    for limit in (0.040, 0.100):
        counts[limit] = sum(1 for s in steps if s > limit + 1e-9) + (1 if tail > limit + 1e-9 else 0)
    return clock, rate, counts


def inspected(build, path, options):
    run = subprocess.run([os.path.join(build, "vantrel-inspect"), "-j"] + options + [path],
                         capture_output=True, text=True)
    report = json.loads(run.stdout)
    return report["bitrate"], report["indicators"]["PCR_repetition_error"]["count"]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    lines = []
    ok = True
    for name in STREAMS:
        path = os.path.join(HERE, name)
        clock, rate, counts = own_reading(path)
        rate40, count40 = inspected(build, path, [])
        _, count100 = inspected(build, path, ["--pcr-interval", "100"])
        same = (rate40 == rate and count40 == counts[0.040] and count100 == counts[0.100])
        ok = ok and same
        lines.append(f"{name}: {'same' if same else 'DIFFERENT'}\n"
                     f"  PCRs of PID {clock}: mean rate {rate} bit/s, steps over 40 ms "
                     f"{counts[0.040]}, over 100 ms {counts[0.100]} (a stop before the last PES included)\n"
                     f"  vantrel-inspect: bitrate {rate40}, 2.3a {count40} at 40 ms, "
                     f"{count100} at 100 ms\n")
    with open(os.path.join(HERE, "confirmed-pcrs.txt"), "w") as f:
        f.writelines(lines)
    sys.stdout.writelines(lines)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
