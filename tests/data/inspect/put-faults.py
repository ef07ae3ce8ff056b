#!/usr/bin/env python3
"""Puts faults at known places into a clean constant-rate stream.

usage: put-faults.py CLEAN.ts   (writes the faulted streams beside it, and
                                 faults.txt: where each fault was put)

The clean stream is ffmpeg's: H.264 on PID 256 (the PCR PID), AAC on PID
257, PAT on PID 0 and PMT on PID 4096 every 0.1 s, at a constant 250 kbit/s
with null packets. Each fault is put at the first packet of the wanted kind
at or after a file time; file time is read from the PCRs as the inspector
reads it (constant rate, so the same as interpolation).
"""
import os
import sys

SIZE = 188
NULL = bytes([0x47, 0x1F, 0xFF, 0x10]) + b"\xff" * 184
PCR_SECOND = 27_000_000


def pid(p):
    return (p[1] & 0x1F) << 8 | p[2]


def has_adaptation(p):
    return p[3] & 0x20 != 0


def has_pcr(p):
    return has_adaptation(p) and p[4] > 0 and p[5] & 0x10 != 0


def read_pcr(p):
    base = p[6] << 25 | p[7] << 17 | p[8] << 9 | p[9] << 1 | p[10] >> 7
    return base * 300 + ((p[10] & 1) << 8 | p[11])


def write_pcr(p, value):
    base, ext = divmod(value % ((1 << 33) * 300), 300)
    p[6] = base >> 25 & 0xFF
    p[7] = base >> 17 & 0xFF
    p[8] = base >> 9 & 0xFF
    p[9] = base >> 1 & 0xFF
    p[10] = (base & 1) << 7 | 0x7E | ext >> 8
    p[11] = ext & 0xFF


def plain_payload(p):
    """Payload only, no unit start: a packet no table or clock needs."""
    return p[3] & 0x30 == 0x10 and p[1] & 0x40 == 0


def times(packets):
    """File time of each packet by linear interpolation between PCRs."""
    pcrs = [(i, read_pcr(p)) for i, p in enumerate(packets) if pid(p) == 256 and has_pcr(p)]
    first_index, first = pcrs[0]
    rate = (pcrs[-1][1] - first) / (pcrs[-1][0] - first_index)  # ticks per packet
    return [max(0.0, (i - first_index) * rate / PCR_SECOND) for i in range(len(packets))]


def first_at(packets, clock, seconds, wanted):
    for i, p in enumerate(packets):
        if clock[i] >= seconds and wanted(p):
            return i
    raise SystemExit(f"no packet wanted after {seconds} s")


def renumber(packets, which):
    """Makes the counters of one PID continuous again after packets were removed."""
    counter = None
    for p in packets:
        if pid(p) != which or p[3] & 0x10 == 0:
            continue
        counter = p[3] & 0x0F if counter is None else (counter + 1) & 0x0F
        p[3] = p[3] & 0xF0 | counter


def main():
    clean_path = sys.argv[1]
    here = os.path.dirname(os.path.abspath(clean_path))
    data = open(clean_path, "rb").read()
    clean = [bytearray(data[i:i + SIZE]) for i in range(0, len(data), SIZE)]
    clock = times(clean)
    notes = []

    def note(name, index, text):
        notes.append(f"{name}: packet {index} (clean), {clock[index]:.3f} s: {text}")

    def save(name, packets):
        with open(os.path.join(here, name), "wb") as f:
            f.write(b"".join(bytes(p) for p in packets))

    # Counters: a video packet lost at 0.5 s, an audio packet repeated once
    # at 1.0 s (allowed) and twice at 1.5 s (the third copy is an error), the
    # transport_error_indicator set at 2.0 s, one scrambled video packet at
    # 2.5 s in a file without a CAT.
    packets = [bytearray(p) for p in clean]
    lost = first_at(packets, clock, 0.5, lambda p: pid(p) == 256 and plain_payload(p))
    once = first_at(packets, clock, 1.0, lambda p: pid(p) == 257 and plain_payload(p))
    twice = first_at(packets, clock, 1.5, lambda p: pid(p) == 257 and plain_payload(p))
    error = first_at(packets, clock, 2.0, lambda p: pid(p) == 256 and plain_payload(p))
    scrambled = first_at(packets, clock, 2.5, lambda p: pid(p) == 256 and plain_payload(p))
    packets[error][1] |= 0x80
    packets[scrambled][3] |= 0x80
    out = []
    for i, p in enumerate(packets):
        if i == lost:
            continue
        out.append(p)
        if i == once:
            out.append(bytearray(p))
        if i == twice:
            out += [bytearray(p), bytearray(p)]
    save("continuity.ts", out)
    note("continuity.ts", lost, "PID 256 packet left out")
    note("continuity.ts", once, "PID 257 packet sent twice")
    note("continuity.ts", twice, "PID 257 packet sent three times")
    note("continuity.ts", error, "PID 256 transport_error_indicator set")
    note("continuity.ts", scrambled, "PID 256 transport_scrambling_control 10")

    # Sync bytes: one damaged at 0.8 s, two in a row at 1.8 s.
    packets = [bytearray(p) for p in clean]
    single = first_at(packets, clock, 0.8, lambda p: pid(p) == 256 and plain_payload(p))
    pair = first_at(packets, clock, 1.8, lambda p: pid(p) == 256 and plain_payload(p))
    while not (pid(packets[pair + 1]) == 256 and plain_payload(packets[pair + 1])):
        pair += 1
    packets[single][0] = 0x46
    packets[pair][0] = 0x00
    packets[pair + 1][0] = 0xB8
    save("sync.ts", packets)
    note("sync.ts", single, "sync byte 0x46")
    note("sync.ts", pair, "sync byte 0x00, and 0xB8 in the next packet (PID 256)")

    # Tables: a PMT section's CRC broken at 0.3 s; PAT packets replaced by
    # null packets from 0.6 s to 1.4 s, PMT packets from 1.8 s to 2.5 s; the
    # counters of both PIDs kept continuous.
    packets = [bytearray(p) for p in clean]
    broken = first_at(packets, clock, 0.3, lambda p: pid(p) == 4096 and p[1] & 0x40)
    section_end = 5 + packets[broken][4] + 3 + ((packets[broken][6] & 0x0F) << 8 | packets[broken][7])
    packets[broken][section_end - 1] ^= 0x01
    pats = [i for i, p in enumerate(packets) if pid(p) == 0 and 0.6 <= clock[i] < 1.4]
    pmts = [i for i, p in enumerate(packets) if pid(p) == 4096 and 1.8 <= clock[i] < 2.5]
    for i in pats + pmts:
        packets[i] = bytearray(NULL)
    renumber(packets, 0)
    renumber(packets, 4096)
    save("tables.ts", packets)
    note("tables.ts", broken, "PMT section CRC_32 changed")
    note("tables.ts", pats[0], f"PAT packets {pats[0]} to {pats[-1]} null")
    note("tables.ts", pmts[0], f"PMT packets {pmts[0]} to {pmts[-1]} null")

    # PCRs: none from 0.8 s for 300 ms; from 1.6 s every PCR a second later
    # without discontinuity_indicator; from 2.4 s a second later again, the
    # first with discontinuity_indicator.
    packets = [bytearray(p) for p in clean]
    removed = [i for i, p in enumerate(packets) if has_pcr(p) and 0.8 <= clock[i] < 1.1]
    for i in removed:
        packets[i][5] &= ~0x10 & 0xFF
    jump = first_at(packets, clock, 1.6, has_pcr)
    marked = first_at(packets, clock, 2.4, has_pcr)
    for i, p in enumerate(packets):
        if has_pcr(p) and i >= jump:
            write_pcr(p, read_pcr(p) + PCR_SECOND * (2 if i >= marked else 1))
    packets[marked][5] |= 0x80
    save("pcr.ts", packets)
    note("pcr.ts", removed[0], f"PCRs of packets {removed[0]} to {removed[-1]} removed")
    note("pcr.ts", jump, "PCRs 1 s later from here, unannounced")
    note("pcr.ts", marked, "PCRs 2 s later from here, discontinuity_indicator set")

    # A stream that stops: PID 257 replaced by null packets from 1.0 s on.
    packets = [bytearray(p) for p in clean]
    silent = [i for i, p in enumerate(packets) if pid(p) == 257 and clock[i] >= 1.0]
    for i in silent:
        packets[i] = bytearray(NULL)
    save("silent.ts", packets)
    note("silent.ts", silent[0], "PID 257 null from here")

    # PCR jitter: one PCR 2 microseconds (54 ticks of 27 MHz) late at 1.5 s.
    packets = [bytearray(p) for p in clean]
    late = first_at(packets, clock, 1.5, has_pcr)
    write_pcr(packets[late], read_pcr(packets[late]) + 54)
    save("jitter.ts", packets)
    note("jitter.ts", late, "PCR 54 ticks (2 us) late")

    with open(os.path.join(here, "faults.txt"), "w") as f:
        f.write("\n".join(notes) + "\n")


main()
