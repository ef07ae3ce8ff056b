#!/usr/bin/env python3
"""Puts some PIDs of a transport stream on a clock of their own.

usage: shift-program.py IN OUT TICKS PID [PID ...]

Adds TICKS (90 kHz) to the PTS and DTS of every PES header on the given
PIDs and to the base of every PCR and OPCR they carry, modulo 2^33: a
program of a multiplex then runs on its own clock, as in a DVB multiplex
where each program comes from its own encoder.
"""
import sys

WRAP = 1 << 33


def read_timestamp(b, at):
    return ((b[at] >> 1) & 7) << 30 | b[at + 1] << 22 | (b[at + 2] >> 1) << 15 | \
        b[at + 3] << 7 | b[at + 4] >> 1


def write_timestamp(b, at, value):
    # The 4-bit prefix and the marker bits stay as they are.
    b[at] = (b[at] & 0xF1) | ((value >> 30) & 7) << 1
    b[at + 1] = (value >> 22) & 0xFF
    b[at + 2] = ((value >> 15) & 0x7F) << 1 | 1
    b[at + 3] = (value >> 7) & 0xFF
    b[at + 4] = (value & 0x7F) << 1 | 1


def shift_clock(b, at, ticks):
    base = b[at] << 25 | b[at + 1] << 17 | b[at + 2] << 9 | b[at + 3] << 1 | b[at + 4] >> 7
    base = (base + ticks) % WRAP
    b[at] = base >> 25 & 0xFF
    b[at + 1] = base >> 17 & 0xFF
    b[at + 2] = base >> 9 & 0xFF
    b[at + 3] = base >> 1 & 0xFF
    b[at + 4] = (base & 1) << 7 | (b[at + 4] & 0x7F)


def main():
    source, target, ticks = sys.argv[1], sys.argv[2], int(sys.argv[3])
    pids = {int(p) for p in sys.argv[4:]}
    data = bytearray(open(source, "rb").read())
    for at in range(0, len(data) - 187, 188):
        p = memoryview(data)[at:at + 188]
        pid = (p[1] & 0x1F) << 8 | p[2]
        if p[0] != 0x47 or pid not in pids:
            continue
        payload = 4
        if p[3] & 0x20:
            length = p[4]
            if length > 0:
                flags = p[5]
                clock = 6
                if flags & 0x10:
                    shift_clock(p, clock, ticks)
                    clock += 6
                if flags & 0x08:
                    shift_clock(p, clock, ticks)
            payload = 5 + length
        if not (p[1] & 0x40) or not (p[3] & 0x10) or payload + 14 > 188:
            continue
        if bytes(p[payload:payload + 3]) != b"\0\0\1":
            continue
        flags = p[payload + 7]
        if flags & 0x80:
            write_timestamp(p, payload + 9,
                            (read_timestamp(p, payload + 9) + ticks) % WRAP)
        if flags & 0x40:
            write_timestamp(p, payload + 14,
                            (read_timestamp(p, payload + 14) + ticks) % WRAP)
    open(target, "wb").write(data)


if __name__ == "__main__":
    main()
