#!/usr/bin/env python3
"""Writes fuzz seeds of shapes the test streams lack, each a small transport
stream:

sdt_selectors.ts  a PAT of programs 1 to 35 and an SDT naming each in
                  another text table (every selector byte, 0x10 with each
                  part number, text the table cannot read among them).
long_sps_h264.ts, long_sps_hevc.ts
                  a PAT, a PMT naming H.264 (0x1B) or HEVC (0x24) on PID
                  256, and a PES packet whose sequence parameter set is as
                  long as its syntax allows before the timing: every
                  scaling list, 255 reference frame offsets (H.264), 64
                  short-term reference picture sets of 16 pictures (HEVC).
no_sync_gap.ts    packets with PCRs, 12 KB in which no sync byte is found,
                  then packets again.
cues.ts           tests/data/inspect/cues.ts without most of its packets:
                  its tables once, its SCTE-35 cues and a few PCRs and
                  pictures, so that the cues lie in the head a fuzz input
                  takes.

usage: fuzz/make_seeds.py <dir>
"""
import os
import sys

sys.dont_write_bytecode = True  # nothing left beside the fixtures' script
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "data", "hostile"))
hostile = __import__("make-hostile")


class BitWriter:
    def __init__(self):
        self.bits = []

    def put(self, value, count):
        self.bits += [(value >> i) & 1 for i in range(count - 1, -1, -1)]

    def ue(self, value):
        length = (value + 1).bit_length() - 1
        self.put(0, length)
        self.put(value + 1, length + 1)

    def se(self, value):
        self.ue(2 * value - 1 if value > 0 else -2 * value)

    def nal_unit(self):
        """The bits with a stop bit, in bytes with emulation prevention."""
        bits = self.bits + [1]
        bits += [0] * (-len(bits) % 8)
        raw = bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))
        out = bytearray()
        zeros = 0
        for byte in raw:
            if zeros >= 2 and byte <= 3:
                out.append(3)
                zeros = 0
            out.append(byte)
            zeros = zeros + 1 if byte == 0 else 0
        return bytes(out)


def long_scaling_list(w, coefficients):
    scale = 8
    for k in range(coefficients):
        delta = -128 if k % 2 == 0 else 127
        if (scale + delta) % 256 == 0:
            delta = -127
        scale = (scale + delta) % 256
        w.se(delta)


def long_h264_sps():
    w = BitWriter()
    w.put(0x67, 8)
    w.put(100, 8)
    w.put(0, 8)
    w.put(40, 8)
    for value in (0, 1, 0, 0):
        w.ue(value)
    w.put(0, 1)
    w.put(1, 1)
    for i in range(8):
        w.put(1, 1)
        long_scaling_list(w, 16 if i < 6 else 64)
    w.ue(0)
    w.ue(1)
    w.put(0, 1)
    w.se(0)
    w.se(0)
    w.ue(255)
    for i in range(255):
        w.se(-(1 << 30) if i % 2 == 0 else 1 << 30)
    w.ue(4)
    w.put(0, 1)
    w.ue(119)
    w.ue(67)
    w.put(3, 2)
    w.put(1, 1)
    for offset in (0, 0, 0, 4):
        w.ue(offset)
    w.put(1, 1)
    w.put(0, 4)
    w.put(1, 1)
    w.put(1001, 32)
    w.put(48000, 32)
    w.put(1, 1)
    w.put(0, 5)
    return w.nal_unit()


def long_hevc_sps():
    w = BitWriter()
    w.put(0x4201, 16)
    w.put(0, 4)
    w.put(0, 3)
    w.put(1, 1)
    w.put(1, 8)
    w.put(0x60000000, 32)
    w.put(0b1001, 4)
    w.put(0, 44)
    w.put(123, 8)
    for value in (0, 1, 1920, 1088):
        w.ue(value)
    w.put(1, 1)
    for offset in (0, 0, 0, 4):
        w.ue(offset)
    for value in (0, 0, 4):
        w.ue(value)
    w.put(1, 1)
    for value in (16, 15, 0, 0, 3, 0, 3, 0, 0):
        w.ue(value)
    w.put(3, 2)
    for size_id in range(4):
        for _ in range(0, 6, 3 if size_id == 3 else 1):
            w.put(1, 1)
            if size_id > 1:
                w.se(-7)
            long_scaling_list(w, 16 if size_id == 0 else 64)
    w.put(3, 2)
    w.put(0, 1)
    w.ue(64)
    for ref_set in range(64):
        if ref_set > 0:
            w.put(0, 1)
        w.ue(8)
        w.ue(8)
        for _ in range(16):
            w.ue(32767)
            w.put(1, 1)
    w.put(0, 1)
    w.put(3, 2)
    w.put(1, 1)
    w.put(0, 8)
    w.put(1, 1)
    w.put(1001, 32)
    w.put(60000, 32)
    w.put(0, 4)
    return w.nal_unit()


def pes_packets(pid, stream_id, payload):
    """A PES packet with a PTS, in packets of its own."""
    pts = 90000
    header = bytes([0, 0, 1, stream_id, 0, 0, 0x80, 0x80, 5,
                    0x21 | (pts >> 29 & 0x0E), pts >> 22 & 0xFF, 0x01 | (pts >> 14 & 0xFE),
                    pts >> 7 & 0xFF, 0x01 | (pts << 1 & 0xFE)])
    data = header + payload
    out = []
    cc = 0
    for at in range(0, len(data), 184):
        chunk = data[at:at + 184]
        flag = 0x40 if at == 0 else 0
        out.append(bytes([0x47, flag | pid >> 8, pid & 0xFF, 0x10 | cc]) + chunk +
                   b"\xff" * (184 - len(chunk)))
        cc = (cc + 1) & 15
    return out


def video_stream(stream_type, sps):
    mux = hostile.Packetizer()
    pat = hostile.long_section(0x00, 1, 0, 0, 0, bytes([0, 1, 0xF0, 0]))
    pmt = hostile.long_section(0x02, 1, 0, 0, 0, bytes([0xE1, 0x00, 0xF0, 0x00, stream_type,
                                                        0xE1, 0x00, 0xF0, 0x00]))
    delimiter = b"\x00\x00\x01\x09\xf0" if stream_type == 0x1B else b"\x00\x00\x01\x46\x01\x50"
    payload = delimiter + b"\x00\x00\x01" + sps + b"\x00\x00\x01" + (
        b"\x68\xee" if stream_type == 0x1B else b"\x44\x01\xc1")
    return b"".join(mux.packets(0, pat) + mux.packets(0x1000, pmt) + pes_packets(256, 0xE0, payload))


def sdt_selectors():
    texts = [b"Default \xa4", b"\x01\xbd\xd5", b"\x02\xc7", b"\x03\xd1\xf8", b"\x04\xe0",
             b"\x05\xde\xfe", b"\x06\xa1", b"\x07\xa1", b"\x08xyz", b"\x09\xa1", b"\x0a\xa1",
             b"\x0b\xa1", b"\x11\x04\x1f\xd8\x00\x00\x41\x00", b"\x12\xb0\xa1\xff",
             b"\x13\xb0\xa1\xff\xff", b"\x14\xa4\x40\xff", b"\x15\xe2\x80\xae\xc3(\xff",
             b"\x1fencoding"] + [b"\x10\x00" + bytes([part]) + b"\xa9\xbe" for part in range(17)]
    services = b""
    for number, text in enumerate(texts, start=1):
        descriptor = bytes([0x48, 3 + 1 + len(text), 0x01, 1]) + b"P" + bytes([len(text)]) + text
        services += number.to_bytes(2, "big") + bytes([0xFC, 0x80 | len(descriptor) >> 8,
                                                       len(descriptor) & 0xFF]) + descriptor
    mux = hostile.Packetizer()
    body = b"".join(n.to_bytes(2, "big") + bytes([0xE1, n]) for n in range(1, len(texts) + 1))
    pat = hostile.long_section(0x00, 1, 0, 0, 0, body)
    sdt = hostile.long_section(0x42, 1, 0, 0, 0, bytes([0xFF, 0x01, 0xFF]) + services)
    return b"".join(mux.packets(0, pat) + mux.packets(0x11, sdt))


def no_sync_gap():
    def pcr_packet(ms):
        ticks = ms * 27000
        base, ext = ticks // 300, ticks % 300
        field = bytes([base >> 25 & 0xFF, base >> 17 & 0xFF, base >> 9 & 0xFF, base >> 1 & 0xFF,
                       (base & 1) << 7 | 0x7E | ext >> 8, ext & 0xFF])
        return bytes([0x47, 0x01, 0x00, 0x20, 183, 0x10]) + field + b"\xff" * 176
    null = bytes([0x47, 0x1F, 0xFF, 0x10]) + bytes(184)
    head = b"".join(pcr_packet(ms) + null * 3 for ms in range(0, 40, 5))
    return head + bytes(12000) + head


def cues():
    here = os.path.dirname(os.path.abspath(__file__))
    data = open(os.path.join(here, "../tests/data/inspect/cues.ts"), "rb").read()
    kept = []
    seen = {}
    for at in range(0, len(data) - 187, 188):
        packet = data[at:at + 188]
        pid = (packet[1] & 0x1F) << 8 | packet[2]
        seen[pid] = seen.get(pid, 0) + 1
        starts = packet[1] & 0x40
        has_pcr = packet[3] & 0x20 and packet[4] > 0 and packet[5] & 0x10
        # The tables once, every cue, and a few of the clock's and the
        # pictures' packets: the cues come within the head.
        if (pid in (0, 0x1000) and seen[pid] <= 2) or pid == 500 or \
                (has_pcr and seen[pid] % 16 == 1) or (pid == 256 and starts and seen[pid] % 8 == 1):
            kept.append(packet)
    return b"".join(kept)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in (("sdt_selectors.ts", sdt_selectors()),
                       ("long_sps_h264.ts", video_stream(0x1B, long_h264_sps())),
                       ("long_sps_hevc.ts", video_stream(0x24, long_hevc_sps())),
                       ("no_sync_gap.ts", no_sync_gap()),
                       ("cues.ts", cues())):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
