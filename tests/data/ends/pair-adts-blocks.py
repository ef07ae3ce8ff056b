#!/usr/bin/env python3
"""Joins each two AAC frames of an ADTS stream into one frame of two raw data
blocks (as some encoders write them): the first header, its
number_of_raw_data_blocks_in_frame set to 1 and its aac_frame_length to both
blocks; without a CRC the blocks simply follow each other. An odd last frame
is left out, so that the last frame too carries two blocks.

usage: pair-adts-blocks.py IN.aac OUT.aac
"""
import sys


def frames(data):
    out, at = [], 0
    while at + 7 <= len(data):
        if data[at] != 0xFF or data[at + 1] & 0xF6 != 0xF0:
            raise SystemExit("not an ADTS frame at byte %d" % at)
        if not data[at + 1] & 0x01:
            raise SystemExit("expected frames without a CRC")
        length = (data[at + 3] & 0x03) << 11 | data[at + 4] << 3 | data[at + 5] >> 5
        out.append(data[at:at + length])
        at += length
    return out


def joined(first, second):
    header = bytearray(first[:7])
    length = len(first) + len(second) - 7
    header[3] = header[3] & 0xFC | length >> 11
    header[4] = length >> 3 & 0xFF
    header[5] = header[5] & 0x1F | (length & 0x07) << 5
    header[6] = header[6] & 0xFC | 1
    return bytes(header) + first[7:] + second[7:]


def main():
    parts = frames(open(sys.argv[1], "rb").read())
    with open(sys.argv[2], "wb") as out:
        for i in range(0, len(parts) - 1, 2):
            out.write(joined(parts[i], parts[i + 1]))


main()
