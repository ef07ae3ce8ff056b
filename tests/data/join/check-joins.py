#!/usr/bin/env python3
"""Confirms with ffmpeg and ffprobe that the joins of the join fixtures play.

usage: tests/data/join/check-joins.py [build dir]   (needs ffmpeg, ffprobe)

For every sequence of segments it joins them with vantrel-join -o and checks
that
- ffmpeg decodes the joined file with no warning or error. The video is
  decoded with "-fps_mode vfr": a join that leaves a gap of more than a frame
  (one offset serves all streams, and the audio may end later than the video)
  has variable frame spacing, and at a constant rate ffmpeg's null output
  would warn about its own rounding of the frame times;
- in the joined file every stream's decode times (DTS, or PTS where ffprobe
  gives no DTS) go forward from packet to packet: no join goes back or
  overlaps;
- the segments written by -e check as continuous with vantrel-join -c, but
  where the join kept a gap (so that the PCR does not go back): there -c
  says the gap (exit status 2).
Prints one line per sequence; exits with status 1 on any failure.
"""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SEQUENCES = [
    ["apart_a.ts", "apart_b.ts"],
    ["hls_0.ts", "hls_1.ts", "hls_2.ts"],
    ["plain.ts", "bframes.ts"],
    ["wrap_a.ts", "wrap_b.ts"],
    ["aac44k_a.ts", "aac44k_b.ts"],
    ["mpeg2_a.ts", "mpeg2_b.ts"],
    ["pcr_a.ts", "pcr_b.ts"],
    ["ac3_hls_0.ts", "ac3_hls_1.ts", "ac3_hls_2.ts"],
    ["mp2_hls_0.ts", "mp2_hls_1.ts", "mp2_hls_2.ts"],
    ["hls5994_0.ts", "hls5994_1.ts", "hls5994_2.ts", "hls5994_3.ts", "hls5994_4.ts"],
    ["mp3_a.ts", "mp3_b.ts"],
    ["ac3_a.ts", "ac3_b.ts"],
    ["eac3_a.ts", "eac3_b.ts"],
    ["latm_a.ts", "latm_b.ts"],
    ["opus_a.ts", "opus_b.ts"],
    ["dts_a.ts", "dts_b.ts"],
    ["apart_a.ts", "apart_b.ts", "plain.ts", "bframes.ts", "hls_0.ts"],
]


def decode_warnings(path):
    done = subprocess.run(["ffmpeg", "-v", "warning", "-i", path, "-fps_mode", "vfr", "-f", "null", "-"],
                          capture_output=True, text=True)
    if done.returncode != 0:
        return "exit %d: %s" % (done.returncode, done.stderr.strip())
    return done.stderr.strip()


def decode_times_go_forward(path):
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_packets", "-of", "json", path],
                           capture_output=True, text=True, check=True)
    last = {}
    for packet in json.loads(probe.stdout)["packets"]:
        stream = packet["stream_index"]
        time = packet.get("dts_time", packet.get("pts_time"))
        if time in (None, "N/A"):
            continue
        time = float(time)
        if stream in last and time <= last[stream]:
            return "stream %d goes from %.6f to %.6f" % (stream, last[stream], time)
        last[stream] = time
    return ""


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "..", "build")
    join = os.path.abspath(os.path.join(build, "vantrel-join"))
    failed = False
    with tempfile.TemporaryDirectory() as scratch:
        for sequence in SEQUENCES:
            joined = os.path.join(scratch, "joined.ts")
            each = os.path.join(scratch, "each")
            os.makedirs(each, exist_ok=True)
            subprocess.run([join, "-o", joined] + sequence, cwd=HERE, check=True,
                           stdout=subprocess.DEVNULL)
            subprocess.run([join, "-e", each] + sequence, cwd=HERE, check=True,
                           stdout=subprocess.DEVNULL)
            rewritten = [os.path.join(HERE, sequence[0])] + [
                os.path.join(each, name) for name in sequence[1:]]
            report = subprocess.run([join, "-o", os.devnull] + sequence, cwd=HERE, check=True,
                                    stdout=subprocess.PIPE, text=True).stdout
            gap_kept = "joined: gaps kept" in report
            check = subprocess.run([join, "-c"] + rewritten, stdout=subprocess.DEVNULL)
            problems = [p for p in (decode_warnings(joined), decode_times_go_forward(joined)) if p]
            if check.returncode != (2 if gap_kept else 0):
                problems.append("-e outputs check %d" % check.returncode)
            failed = failed or bool(problems)
            print("%-60s %s" % (" ".join(sequence), "; ".join(problems) if problems else "ok"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
