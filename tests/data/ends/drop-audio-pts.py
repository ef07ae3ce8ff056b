#!/usr/bin/env python3
"""Takes the PTS out of the PES headers of one PID but every Nth (a muxer
may give one PTS every 0.7 s), in place: PTS_DTS_flags become 00 and the
five PTS bytes PES header stuffing (0xFF), so that every packet stays where
it was.

usage: drop-audio-pts.py IN OUT PID N
"""
import sys


def main():
    source, target, pid, every = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    data = bytearray(open(source, "rb").read())
    seen = 0
    for at in range(0, len(data) - 187, 188):
        packet = data[at:at + 188]
        if packet[0] != 0x47 or (packet[1] & 0x1F) << 8 | packet[2] != pid:
            continue
        if not packet[1] & 0x40:
            continue
        start = 4
        if packet[3] & 0x20:
            start += 1 + packet[4]
        pes = at + start
        if data[pes:pes + 3] != b"\x00\x00\x01" or data[pes + 7] >> 6 != 2:
            continue
        seen += 1
        if seen % every == 1:
            continue
        data[pes + 7] &= 0x3F
        data[pes + 9:pes + 14] = b"\xff" * 5
    open(target, "wb").write(data)


main()
