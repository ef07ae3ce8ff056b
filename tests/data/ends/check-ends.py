#!/usr/bin/env python3
"""Checks that the three programs read every stream's ends alike, and as
ffprobe reads them.

usage: tests/data/ends/check-ends.py [build dir]   (needs ffprobe)

For each fixture here and in the other fixture folders, per PES PID:
- agreement: `vantrel -a -j` ("pts_last": the highest PTS, audio counted to
  its last frame), `vantrel-inspect -j` ("pts_highest") and `vantrel-join -c
  -j` (its segment's "pts_highest") give the same value. A stream that
  crosses the 33-bit wrap is the exception: vantrel compares the values as
  read (its highest is the last before the wrap), the others follow the
  unwrapped line; there only the other two are compared;
- ends: the inspection's "pts_highest" is ffprobe's highest packet PTS and
  its "end" ffprobe's highest packet PTS plus that packet's duration, each
  within one tick modulo 2^33 (ffprobe splits audio PES packets into their
  frames, and moves a stream that wraps below 0);
- parameters: width, height, frame rate, interlacing (ffprobe's field_order
  where it gives one), video profile, sample rate, channels, and the bit
  rate where ffprobe gives one (within 1 %: it averages AAC over what it
  probed), for Opus that of its packets' sizes over their durations;
- service and provider names: those ffprobe gives each program.
Prints one line per fixture and a line per difference; exits with status 1
on any difference.
"""
import glob
import json
import os
import subprocess
import sys
from fractions import Fraction

WRAP = 1 << 33
HERE = os.path.dirname(os.path.abspath(__file__))


def run_json(command):
    done = subprocess.run(command, capture_output=True, text=True)
    return json.loads(done.stdout)


def probe(path):
    return run_json(["ffprobe", "-v", "error", "-show_entries",
                     "program=program_num:program_tags:stream=index,id,codec_type,codec_name,"
                     "profile,width,height,r_frame_rate,field_order,sample_rate,channels,"
                     "bit_rate:packet=stream_index,pts,duration,pos,size",
                     "-of", "json", path])


def check(path, build):
    problems = []
    tool = run_json([os.path.join(build, "vantrel"), "-a", "-j", "-i", path])
    inspect = run_json([os.path.join(build, "vantrel-inspect"), "-j", path])
    join = run_json([os.path.join(build, "vantrel-join"), "-c", "-j", path])
    info = probe(path)
    streams = inspect["streams"]
    joined = join["segments"][0]["streams"]
    for pid, stream in streams.items():
        if stream["pts_highest"] is None:
            continue
        highest = stream["pts_highest"]
        others = {"vantrel-join": joined.get(pid, {}).get("pts_highest")}
        if highest < WRAP:
            others["vantrel"] = tool["original"]["pts_last"].get(pid)
        for name, value in others.items():
            if value is None or value % WRAP != highest % WRAP:
                problems.append(f"PID {pid}: {name} says {value}, vantrel-inspect {highest}")
    by_pid = {int(s["id"], 16): s for s in info["streams"]}
    ends = exact_ends(info)
    for pid, stream in streams.items():
        probed = by_pid.get(int(pid))
        if probed is None or stream["pts_highest"] is None:
            continue
        low, high, end = ends[int(pid)]
        for key, theirs in (("pts_highest", high), ("end", end), ("start", low)):
            if not near(stream[key], theirs):
                problems.append(f"PID {pid}: {key} {stream[key]}, ffprobe {float(theirs):.2f}")
        if probed.get("bit_rate", "N/A") == "N/A" and probed.get("codec_name") == "opus":
            # No rate from ffprobe: that of its packets (Opus packets alone,
            # without the control header each carries through TS).
            sizes = [(int(p["size"]), int(p.get("duration", 0))) for p in info["packets"]
                     if p["stream_index"] == probed["index"]]
            ticks = sum(d for _, d in sizes)
            if ticks > 0:
                probed = dict(probed, bit_rate=str(sum(s for s, _ in sizes) * 8 * 90000 // ticks))
        problems += compare_parameters(pid, stream, probed)
    for program in info.get("programs", []):
        tags = program.get("tags", {})
        mine = next((p for p in inspect["programs"] if p["number"] == program["program_num"]), None)
        if mine is None:
            problems.append(f"program {program['program_num']}: not reported")
            continue
        for key, tag in (("service_name", "service_name"), ("provider_name", "service_provider")):
            if mine[key] != tags.get(tag):
                problems.append(f"program {program['program_num']}: {key} {mine[key]!r}, "
                                f"ffprobe {tags.get(tag)!r}")
    return problems


def exact_ends(info):
    """Per PID the lowest and highest packet PTS and the highest end, exact.

    ffprobe gives each frame of an audio PES packet a PTS of its own, the
    header's plus the durations of the frames before it, each truncated to
    a tick (2089 for 1024 samples at 44.1 kHz): the frame's own samples
    (its duration over the tick, rounded) give the exact times."""
    ends = {}
    anchor = {}
    for packet in info["packets"]:
        if "pts" not in packet:
            continue
        stream = info["streams"][packet["stream_index"]]
        pid = int(stream["id"], 16)
        duration = int(packet.get("duration", 0))
        pts = int(packet["pts"])
        start = Fraction(pts)
        exact = duration
        if stream["codec_type"] == "audio" and "sample_rate" in stream:
            rate = int(stream["sample_rate"])
            exact = Fraction(round(duration * rate / 90000) * 90000, rate)
            if "pos" not in packet and pid in anchor:
                start = anchor[pid]
            anchor[pid] = start + exact
        low, high, last = ends.get(pid, (start, start, start + exact))
        ends[pid] = (min(low, start), max(high, start), max(last, start + exact))
    return ends


def near(a, b):
    """Within a tick, modulo 2^33."""
    difference = (a - b) % WRAP
    return difference <= 1 or difference >= WRAP - 1


# What ffprobe guesses otherwise, by fixture, PID and parameter.
TWO_BLOCKS = ("ffmpeg times an ADTS frame of two raw data blocks as one block (and decodes "
              "only one); its last block starts 1024 samples after the frame")
KNOWN = {
    ("adts_two_blocks.ts", "256", "pts_highest"): TWO_BLOCKS,
    ("adts_two_blocks.ts", "256", "end"): TWO_BLOCKS,
    ("split_looped.ts", "256", "frame rate"):
        "ffprobe guesses the rate of a stream looped three times from its timestamps; "
        "the SPS says 25",
}


def compare_parameters(pid, stream, probed):
    problems = []
    def differ(name, mine, theirs):
        problems.append(f"PID {pid}: {name} {mine}, ffprobe {theirs}")
    if probed["codec_type"] == "video":
        for key in ("width", "height"):
            if stream.get(key) != probed.get(key):
                differ(key, stream.get(key), probed.get(key))
        rate = float(Fraction(probed["r_frame_rate"]))
        if abs(stream.get("frame_rate", 0) - rate) > 0.001:
            differ("frame rate", stream.get("frame_rate"), probed["r_frame_rate"])
        order = probed.get("field_order", "unknown")
        if order != "unknown" and stream.get("interlaced") != (order != "progressive"):
            differ("interlaced", stream.get("interlaced"), order)
        if probed.get("profile", "unknown") != stream.get("profile", "unknown"):
            differ("profile", stream.get("profile"), probed.get("profile"))
    elif probed["codec_type"] == "audio":
        if stream.get("sample_rate") != int(probed["sample_rate"]):
            differ("sample rate", stream.get("sample_rate"), probed["sample_rate"])
        if stream.get("channels") != probed.get("channels"):
            differ("channels", stream.get("channels"), probed.get("channels"))
        theirs = probed.get("bit_rate", "N/A")
        if theirs != "N/A" and abs(stream.get("bitrate", 0) - int(theirs)) > int(theirs) / 100:
            differ("bit rate", stream.get("bitrate"), theirs)
    return problems


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "../../../build")
    fixtures = []
    for folder in (".", "..", "../join", "../inspect"):
        fixtures += sorted(glob.glob(os.path.join(HERE, folder, "*.ts")))
    failed = False
    for path in fixtures:
        name = os.path.relpath(path, HERE)
        problems = []
        for problem in check(path, build):
            pid, what = problem.split(":")[0].split(" ")[-1], problem.split(": ")[1].rsplit(" ", 3)[0]
            known = KNOWN.get((os.path.basename(path), pid, what))
            if known is None:
                problems.append(problem)
            else:
                print(f"{name:24} known: {problem} ({known})")
        print(f"{name:24} {'ok' if not problems else 'DIFFERENT'}")
        for problem in problems:
            print(f"  {problem}")
        failed |= bool(problems)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
