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
sdt_bomb.ts     a PAT of programs 1 to 7, then 65,536 SDT sections of the actual
                transport stream packed back to back, each a new one naming
                one more service (service_id 0 to 65535), its name in one of
                the text tables in turn (default, 8859-5, two-byte, Korean,
                Chinese, Big5, UTF-8; some with bytes the table cannot read)
                (2.4 MB).
sdt_long_names.ts  a PAT of program 1, then 8,192 SDT sections naming one service
                each with the longest provider and name a service descriptor
                holds, in UTF-8 and two-byte text (2.3 MB).
The streams carry no PCR or PES: they are tables alone.
"""
import os

SIZE = 188


def crc_table():
    table = []
    for byte in range(256):
        crc = byte << 24
        for _ in range(8):
            crc = (crc << 1) ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
        table.append(crc)
    return table


CRC_TABLE = crc_table()


def crc32_mpeg(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc = ((crc << 8) & 0xFFFFFFFF) ^ CRC_TABLE[(crc >> 24) ^ byte]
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


def packed(pid, sections):
    """Sections back to back in the packets of one PID: a pointer field in
    each packet where a section starts, stuffing only at the end."""
    out = []
    data = b"".join(sections)
    starts = set()
    at = 0
    for section in sections:
        starts.add(at)
        at += len(section)
    cc = 0
    position = 0
    while position < len(data):
        # The first section that starts in this packet's payload.
        first = next((p for p in range(position, min(position + 183, len(data)))
                      if p in starts), None)
        if first is None:
            header = bytes([0x47, pid >> 8, pid & 0xFF, 0x10 | cc])
            chunk = data[position:position + 184]
        else:
            header = bytes([0x47, 0x40 | pid >> 8, pid & 0xFF, 0x10 | cc])
            chunk = bytes([first - position]) + data[position:position + 183]
        position += len(chunk) - (0 if first is None else 1)
        out.append(header + chunk + b"\xff" * (184 - len(chunk)))
        cc = (cc + 1) & 15
    return out


def programs(count):
    """A PAT of programs 1 to count, their PMTs on PIDs 0x100 on."""
    body = b"".join(p.to_bytes(2, "big") + bytes([0xE1, p - 1]) for p in range(1, count + 1))
    return Packetizer().packets(0, long_section(0x00, 1, 0, 0, 0, body))


def sdt_section(service_id, provider, name, number):
    descriptor = bytes([0x48, 3 + len(provider) + len(name), 0x01, len(provider)]) + provider + \
        bytes([len(name)]) + name
    service = service_id.to_bytes(2, "big") + bytes([0xFC, 0x80 | len(descriptor) >> 8,
                                                     len(descriptor) & 0xFF]) + descriptor
    # A new version or section number each time: no section repeats another.
    return long_section(0x42, 1, number % 32, number // 32 % 256, 255,
                        bytes([0xFF, 0x01, 0xFF]) + service)


def sdt_bomb():
    texts = [b"Service %d", b"\x01\xbd\xd5\xe0 %d", b"\x11\x04\x1f\xd8\x00\x00%c",
             b"\x12\xb0\xa1 %d", b"\x13\xff\xff %d", b"\x14\xa4\x40 %d",
             b"\x15\xe2\x80\xae %d \xff"]
    sections = []
    for service_id in range(65536):
        text = texts[service_id % len(texts)]
        name = text % (service_id % 256 if b"%c" in text else service_id)
        sections.append(sdt_section(service_id, b"P", name, service_id))
    return programs(7) + packed(0x11, sections)


def sdt_long_names():
    provider = b"\x15" + "\u00e9".encode() * 63          # 127 bytes of UTF-8
    name = b"\x11" + "\u041f".encode("utf-16-be") * 61   # 123 bytes of two-byte text
    sections = [sdt_section(i, provider, name, i) for i in range(8192)]
    return programs(1) + packed(0x11, sections)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, packets in (("pat_bomb.ts", pat_bomb()), ("shared_pmt.ts", shared_pmt()),
                          ("sdt_bomb.ts", sdt_bomb()), ("sdt_long_names.ts", sdt_long_names())):
        with open(os.path.join(here, name), "wb") as f:
            f.write(b"".join(packets))


if __name__ == "__main__":
    main()
