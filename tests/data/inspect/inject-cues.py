#!/usr/bin/env python3
"""Puts SCTE-35 cues into a constant-rate stream, as an ad-insertion
encoder would: the PMT names a cue PID (stream_type 0x86, registration
"CUEI"), and each cue's splice_info_section takes the place of a null
packet once the program clock reaches its arrival time, so every other
packet stays where it was.

The sections are written by the syntax of ANSI/SCTE 35 (splice_info_section,
splice_insert, time_signal, splice_null, segmentation_descriptor), each
closed by the CRC_32 of every PSI section.

usage: inject-cues.py IN.ts OUT.ts

Cues (12 s of 25 fps video, an IDR every 25 frames; splice times are frame
numbers from the video's first picture; the muxer sends no null packet in
its first two seconds):
  - splice_null heartbeats every second;
  - splice_insert out, event 100, at frame 200 (an IDR), break_duration
    2 s, 6 s pre-roll, sent three times, 0.5 s apart;
  - splice_insert in, event 101, at frame 250 (an IDR), 5.5 s pre-roll;
  - splice_insert out, event 102, at frame 288 (no IDR), 2 s pre-roll, no
    in before the end;
  - time_signal Provider Placement Opportunity Start (event 200, 1 s, a
    URI UPID) at frame 150 and its End at frame 175, with a pts_adjustment
    that carries pts_time across the 33-bit wrap;
  - a splice_insert whose CRC_32 does not match.
"""
import sys

CUE_PID = 500
NULL_PID = 0x1FFF
FRAME = 3600  # ticks of 25 fps
WRAP = 1 << 33


def crc32(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return crc


def splice_time(pts):
    """splice_time(): time_specified_flag 1, 6 reserved bits, pts_time 33."""
    return bytes([0xFE | (pts >> 32 & 1)]) + (pts & 0xFFFFFFFF).to_bytes(4, "big")


def splice_insert(event, out, pts, duration=None, auto_return=False):
    body = event.to_bytes(4, "big") + bytes([0x7F])  # not cancelled, 7 reserved
    # out_of_network, program_splice_flag, duration_flag, splice_immediate, 4 reserved
    body += bytes([(0x80 if out else 0) | 0x40 | (0x20 if duration else 0) | 0x0F])
    body += splice_time(pts)
    if duration:
        # break_duration(): auto_return 1, 6 reserved bits, duration 33
        body += bytes([(0x80 if auto_return else 0) | 0x7E | (duration >> 32 & 1)])
        body += (duration & 0xFFFFFFFF).to_bytes(4, "big")
    body += bytes([0, 0, 0, 0])  # unique_program_id, avail_num, avails_expected
    return 0x05, body


def segmentation(event, type_id, duration=None, upid=b""):
    body = b"CUEI" + event.to_bytes(4, "big") + bytes([0x7F])
    # program_segmentation_flag, segmentation_duration_flag,
    # delivery_not_restricted_flag, 5 reserved
    body += bytes([0x80 | (0x40 if duration else 0) | 0x20 | 0x1F])
    if duration:
        body += duration.to_bytes(5, "big")
    body += bytes([0x0F if upid else 0x00, len(upid)]) + upid
    body += bytes([type_id, 1, 1])  # segmentation_type_id, segment_num, segments_expected
    return bytes([0x02, len(body)]) + body


def section(command, adjustment=0, descriptors=b"", bad_crc=False):
    command_type, body = command
    after_length = bytes([0x00])  # protocol_version
    # encrypted_packet 0, encryption_algorithm 0, pts_adjustment 33
    after_length += bytes([adjustment >> 32 & 1]) + (adjustment & 0xFFFFFFFF).to_bytes(4, "big")
    after_length += bytes([0xFF])  # cw_index
    after_length += bytes([0xFF, 0xF0 | len(body) >> 8, len(body) & 0xFF])  # tier, length
    after_length += bytes([command_type]) + body
    after_length += len(descriptors).to_bytes(2, "big") + descriptors
    length = len(after_length) + 4
    head = bytes([0xFC, 0x30 | length >> 8, length & 0xFF])  # sap_type 3: not specified
    data = head + after_length
    crc = crc32(data) ^ (1 if bad_crc else 0)
    return data + crc.to_bytes(4, "big")


def packets(data):
    return [bytearray(data[i:i + 188]) for i in range(0, len(data) - 187, 188)]


def pid_of(packet):
    return (packet[1] & 0x1F) << 8 | packet[2]


def payload_start(packet):
    if packet[3] & 0x20:
        return 5 + packet[4]
    return 4


def pcr_of(packet):
    if not packet[3] & 0x20 or packet[4] == 0 or not packet[5] & 0x10:
        return None
    b = packet[6:12]
    return (b[0] << 25 | b[1] << 17 | b[2] << 9 | b[3] << 1 | b[4] >> 7)


def pes_pts(packet):
    at = payload_start(packet)
    if not packet[1] & 0x40 or packet[at:at + 3] != b"\x00\x00\x01" or not packet[at + 7] & 0x80:
        return None
    b = packet[at + 9:at + 14]
    return (b[0] >> 1 & 7) << 30 | b[1] << 22 | (b[2] >> 1) << 15 | b[3] << 7 | b[4] >> 1


def add_cue_stream(packet):
    """The PMT (one section in one packet) with the registration descriptor
    "CUEI" in its program loop and the cue PID at its end, with a
    cue_identifier_descriptor (0x8A; cue_stream_type 1: any command)."""
    at = payload_start(packet)
    at += 1 + packet[at]  # pointer_field
    length = (packet[at + 1] & 0x0F) << 8 | packet[at + 2]
    old = bytes(packet[at:at + 3 + length - 4])
    info_length = (old[10] & 0x0F) << 8 | old[11]
    registration = bytes([0x05, 4]) + b"CUEI"
    info_length += len(registration)
    program = old[3:10] + bytes([0xF0 | info_length >> 8, info_length & 0xFF]) + registration
    entry = bytes([0x86, 0xE0 | CUE_PID >> 8, CUE_PID & 0xFF, 0xF0, 3, 0x8A, 1, 0x01])
    body = program + old[12:] + entry
    new_length = len(body) + 4
    data = bytes([old[0], old[1] & 0xF0 | new_length >> 8, new_length & 0xFF]) + body
    data += crc32(data).to_bytes(4, "big")
    if at + len(data) > 188:
        raise SystemExit("the PMT does not fit one packet")
    packet[at:at + len(data)] = data
    packet[at + len(data):] = b"\xFF" * (188 - at - len(data))


def main():
    source, target = sys.argv[1], sys.argv[2]
    stream = packets(open(source, "rb").read())
    pmt_pid = None
    first_pts = None
    for packet in stream:
        if pid_of(packet) == 0 and packet[1] & 0x40:
            at = payload_start(packet) + 1 + packet[payload_start(packet)]
            pmt_pid = (packet[at + 10] & 0x1F) << 8 | packet[at + 11]
        if pid_of(packet) == 256 and first_pts is None:
            first_pts = pes_pts(packet)
    if pmt_pid is None or first_pts is None:
        raise SystemExit("no PMT or no video PTS")

    def at_frame(frame):
        return first_pts + frame * FRAME

    cues = []  # (arrival on the program clock, section)
    for second in range(2, 12):
        cues.append((at_frame(25 * second) - 90000, section((0x00, b""))))
    out = section(splice_insert(100, True, at_frame(200), duration=2 * 90000))
    for resend in (0, 45000, 90000):
        cues.append((at_frame(200) - 6 * 90000 + resend, out))
    cues.append((at_frame(250) - int(5.5 * 90000),
                 section(splice_insert(101, False, at_frame(250)))))
    cues.append((at_frame(288) - 2 * 90000, section(splice_insert(102, True, at_frame(288)))))
    adjustment = WRAP - 1000
    start = segmentation(200, 0x34, duration=90000, upid=b"urn:vantrel:ad:1")
    cues.append((at_frame(150) - int(5.5 * 90000),
                 section((0x06, splice_time((at_frame(150) + 1000) % WRAP)), adjustment, start)))
    end = segmentation(200, 0x35, upid=b"urn:vantrel:ad:1")
    cues.append((at_frame(175) - int(5.5 * 90000),
                 section((0x06, splice_time((at_frame(175) + 1000) % WRAP)), adjustment, end)))
    cues.append((at_frame(125) - 90000,
                 section(splice_insert(103, True, at_frame(175)), bad_crc=True)))
    cues.sort(key=lambda cue: cue[0])

    clock = None
    counter = 0
    waiting = list(cues)
    for packet in stream:
        pid = pid_of(packet)
        pcr = pcr_of(packet)
        if pcr is not None:
            clock = pcr
        if pid == pmt_pid and packet[1] & 0x40:
            add_cue_stream(packet)
        if pid == NULL_PID and waiting and clock is not None and clock >= waiting[0][0]:
            data = waiting.pop(0)[1]
            packet[:] = bytes([0x47, 0x40 | CUE_PID >> 8, CUE_PID & 0xFF, 0x10 | counter, 0]) + \
                data + b"\xFF" * (183 - len(data))
            counter = (counter + 1) % 16
    if waiting:
        raise SystemExit("%d cues found no null packet in time" % len(waiting))
    open(target, "wb").write(b"".join(stream))


main()
