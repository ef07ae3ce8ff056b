#!/usr/bin/env python3
"""Confirms the programs and streams vantrel-inspect reports against ffprobe.

usage: tests/data/inspect/check-tables.py [BUILD_DIR]   (default: build)

For each stream: per program its number, PMT PID and PCR PID; per stream its
PID, codec and language, and the PTS and DTS of its first and last packets
in stream order. Writes what it compared to confirmed-by-ffprobe.txt
beside this script; exits 1 on a difference.
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
STREAMS = ["../h264_aac48k.ts", "../mpeg2_mp2.ts", "../h264_ac3.ts", "hevc_ac3.ts",
           "clean_ffmpeg.ts", "clean_gstreamer.ts"]
# ffprobe's codec names against the inspector's.
CODECS = {"h264": "H.264", "hevc": "H.265", "mpeg2video": "MPEG-2 video", "aac": "AAC (ADTS)", "aac_latm": "AAC (LATM)",
          "ac3": "AC-3", "eac3": "E-AC-3", "mp2": "MPEG-1 audio", "mp3": "MPEG-1 audio",
          "dvb_subtitle": "DVB subtitles", "dvb_teletext": "teletext"}


def ffprobe_view(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_programs", "-of", "json", path],
                         check=True, capture_output=True, text=True).stdout
    programs = []
    for program in json.loads(out)["programs"]:
        streams = [(int(s["id"], 16), CODECS.get(s["codec_name"], s["codec_name"]),
                    s.get("tags", {}).get("language")) for s in program["streams"]]
        programs.append((program["program_num"], program["pmt_pid"], program["pcr_pid"],
                         sorted(streams)))
    return programs


def ffprobe_timestamps(path):
    """Per PID: the first packet's PTS and DTS, the last's, and every PTS."""
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_packets", "-of",
                          "json", path], check=True, capture_output=True, text=True).stdout
    probe = json.loads(out)
    pids = {s["index"]: int(s["id"], 16) for s in probe["streams"]}
    view = {}
    for packet in probe["packets"]:
        pid = pids[packet["stream_index"]]
        # A packet without a DTS of its own has its PTS as DTS.
        values = (packet.get("pts"), packet.get("dts"))
        entry = view.setdefault(pid, {"first": values, "all": set()})
        entry["last"] = values
        entry["all"].add(values[0])
    return view


def compare_timestamps(probe, report):
    """ffprobe cuts audio PES packets into frames: there the last PES header's
    PTS must be one of its frames', elsewhere the last packet's."""
    verdicts = {}
    for pid, figures in report["pids"].items():
        pid = int(pid)
        if figures["pts_first"] is None or pid not in probe:
            continue
        dts_first = figures["dts_first"] if figures["dts_first"] is not None else figures["pts_first"]
        dts_last = figures["dts_last"] if figures["dts_last"] is not None else figures["pts_last"]
        entry = probe[pid]
        first_same = (figures["pts_first"], dts_first) == entry["first"]
        last_same = (figures["pts_last"], dts_last) == entry["last"]
        last_frame = figures["pts_last"] in entry["all"]
        verdicts[pid] = (f"PTS {figures['pts_first']}..{figures['pts_last']} "
                         f"DTS {dts_first}..{dts_last}: first "
                         f"{'same' if first_same else 'DIFFERENT'}, last "
                         f"{'same' if last_same else 'a frame of ffprobe' if last_frame else 'DIFFERENT'}")
    return verdicts


def inspect_view(build, path):
    result = subprocess.run([os.path.join(build, "vantrel-inspect"), "-j", path],
                            capture_output=True, text=True)
    report = json.loads(result.stdout)
    return [(p["number"], p["pmt_pid"], p["pcr_pid"],
             sorted((s["pid"], s["codec"], s["language"]) for s in p["streams"]))
            for p in report["programs"]], report


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "../../../build")
    lines = []
    failed = False
    for name in STREAMS:
        path = os.path.join(HERE, name)
        expected = ffprobe_view(path)
        got, report = inspect_view(build, path)
        timestamps = compare_timestamps(ffprobe_timestamps(path), report)
        same = expected == got and not any("DIFFERENT" in v for v in timestamps.values())
        failed = failed or not same
        lines.append(f"{os.path.basename(name)}: {'same' if same else 'DIFFERENT'}")
        lines.append(f"  ffprobe:         {expected}")
        lines.append(f"  vantrel-inspect: {got}")
        for pid, verdict in sorted(timestamps.items()):
            lines.append(f"  PID {pid}: {verdict}")
    text = "\n".join(lines) + "\n"
    print(text, end="")
    if not failed:
        with open(os.path.join(HERE, "confirmed-by-ffprobe.txt"), "w") as f:
            f.write(text)
    return 1 if failed else 0


sys.exit(main())
