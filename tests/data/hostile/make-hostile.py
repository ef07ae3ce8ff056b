#!/usr/bin/env python3
"""Makes small hostile streams: program tables built to cost time or memory.

usage: make-hostile.py   (writes the streams beside this script)

pat_bomb.ts     256 PAT sections (section_number 0 to 255) of 253 programs
                each, 64,768 programs in all on PMT PIDs spread over the
                PID range; the whole table is sent four times (1.1 MB).
shared_pmt.ts   a PAT of 16 sections naming 4,048 programs that all share
                PMT PID 0x100, then 16 rounds of the first 253 programs' PMT
                sections, each round a new version and each PMT naming 32
                elementary PIDs; then sections of 4,096 bytes on the shared
                PID, one after another.
The streams carry no PCR or PES: they are tables alone.
"""
import os

SIZE = 188


def crc32_mpeg(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = (crc << 1) ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def long_section(table_id, extension, version, number, last, body):
    """A long-form section with its CRC_32."""
    length = 5 + len(body) + 4
    head = bytes([table_id, 0xB0 | length >> 8, length & 0xFF,
                  extension >> 8, extension & 0xFF, 0xC1 | version << 1, number, last])
    section = head + body
    return section + crc32_mpeg(section).to_bytes(4, "big")


class Packetizer:
    def __init__(self):
        self.counters = {}

    def packets(self, pid, section):
        """The section in packets of its own: a pointer field of 0 in the
        first, stuffing after it in the last."""
        out = []
        rest = bytes([0]) + section
        first = True
        while rest:
            chunk, rest = rest[:184], rest[184:]
            cc = self.counters.get(pid, 0)
            self.counters[pid] = (cc + 1) & 15
            header = bytes([0x47, (0x40 if first else 0) | pid >> 8, pid & 0xFF, 0x10 | cc])
            out.append(header + chunk + b"\xff" * (184 - len(chunk)))
            first = False
        return out


def pat_bomb():
    mux = Packetizer()
    table = []
    for number in range(256):
        body = b""
        for j in range(253):
            program = number * 253 + j + 1
            pmt_pid = 0x20 + (program * 7919) % (0x1FFE - 0x20)
            body += program.to_bytes(2, "big") + bytes([0xE0 | pmt_pid >> 8, pmt_pid & 0xFF])
        table += mux.packets(0, long_section(0x00, 1, 0, number, 255, body))
    return table * 4


def pmt_body(pcr_pid, pids):
    body = bytes([0xE0 | pcr_pid >> 8, pcr_pid & 0xFF, 0xF0, 0x00])
    for pid in pids:
        body += bytes([0x1B, 0xE0 | pid >> 8, pid & 0xFF, 0xF0, 0x00])
    return body


def shared_pmt():
    mux = Packetizer()
    shared = 0x100
    out = []
    for number in range(16):
        body = b"".join(p.to_bytes(2, "big") + bytes([0xE0 | shared >> 8, shared & 0xFF])
                        for p in range(1 + number * 253, 1 + (number + 1) * 253))
        out += mux.packets(0, long_section(0x00, 1, 0, number, 15, body))
    programs = range(1, 254)
    for version in range(16):
        for program in programs:
            first = 0x200 + (program - 1) * 31 % 0x1D00
            pids = [first + k for k in range(32)]
            out += mux.packets(shared, long_section(0x02, program, version, 0, 0,
                                                    pmt_body(pids[0], pids)))
    # Sections of the largest size the section_length field can name.
    for i in range(16):
        big = long_section(0x02, 1 + i, 31, 0, 0, bytes([0xE0, 0x00, 0xF0, 0x00]) +
                           bytes(4093 - 5 - 4 - 4))
        out += mux.packets(shared, big)
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, packets in (("pat_bomb.ts", pat_bomb()), ("shared_pmt.ts", shared_pmt())):
        with open(os.path.join(here, name), "wb") as f:
            f.write(b"".join(packets))


if __name__ == "__main__":
    main()
