#!/usr/bin/env python3
"""Makes E-AC-3 7.1 as broadcasters carry it: each frame of a 5.1 independent
substream followed by a frame of a dependent substream that adds the rear
surround pair (Lrs/Rrs). ffmpeg encodes no dependent substream, so a stereo
E-AC-3 encoding is turned into one: strmtyp 1, and after compre (and compr)
the chanmape flag and a 16-bit chanmap naming the Lrs/Rrs pair, and without
the converter exponent strategies only an independent substream has. Its
audio blocks are not recoded (they keep fields of an independent substream,
convsnroffste among them): decoders read the headers and say 7.1, but report
errors decoding the rear pair's audio. It is a stream for reading headers.

usage: make-eac3-71.py INDEPENDENT.eac3 STEREO.eac3 OUT.eac3
"""
import sys

# chanmap bit 6 counted from the most significant: the Lrs/Rrs pair.
REAR_PAIR = 1 << (15 - 6)


def frames(data):
    """The frames of an E-AC-3 stream: frmsiz + 1 words each."""
    out, at = [], 0
    while at + 6 <= len(data):
        if data[at:at + 2] != b"\x0b\x77":
            raise SystemExit("not an E-AC-3 frame at byte %d" % at)
        length = ((data[at + 2] & 7) << 8 | data[at + 3]) * 2 + 2
        out.append(data[at:at + length])
        at += length
    return out


def crc16(data):
    """CRC-16, generator x^16 + x^15 + x^2 + 1, most significant bit first."""
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


class Bits:
    def __init__(self, bits, at):
        self.bits, self.at = bits, at

    def read(self, count):
        value = int(self.bits[self.at:self.at + count], 2)
        self.at += count
        return value


def convexpstr_bits(bits, compr_end):
    """Where the converter exponent strategies of an independent frame of
    six blocks lie (5 bits a channel): a dependent substream has none.
    Reads the rest of bsi and audfrm up to them, for the stereo frames
    ffmpeg writes (no mixing metadata, no additional bsi)."""
    reader = Bits(bits, compr_end)
    if reader.read(1):
        raise SystemExit("expected no mixing metadata")
    if reader.read(1):  # infomdate
        reader.read(3 + 1 + 1)  # bsmod, copyrightb, origbs
        reader.read(2 + 2)  # dsurmod, dheadphonmod (acmod 2)
        if reader.read(1):  # audprodie
            reader.read(5 + 2 + 1)
        reader.read(1)  # sourcefscod (fscod < 3)
    if reader.read(1):
        raise SystemExit("expected no additional bsi")
    # audfrm, numblkscod 3: expstre, ahte, snroffststr (2), transproce,
    # blkswe, dithflage, bamode, frmfgaincode, dbaflde, skipflde, spxattene.
    expstre = reader.read(1)
    reader.read(1 + 2 + 8)
    coupled = [reader.read(1)]  # cplinu[0] (acmod 2: coupling may be used)
    for _ in range(5):
        coupled.append(reader.read(1) if reader.read(1) else coupled[-1])
    if expstre:  # cplexpstr and chexpstr (2 bits each) per block
        for block in range(6):
            reader.read((2 if coupled[block] else 0) + 2 * 2)
    else:  # frmcplexpstr and frmchexpstr, 5 bits each, for the frame
        reader.read((5 if any(coupled) else 0) + 5 * 2)
    return reader.at, reader.at + 5 * 2


def dependent(frame):
    bits = "".join(format(byte, "08b") for byte in frame)
    if bits[16:18] != "00" or bits[34:39] != "11010" or bits[39] != "0":
        raise SystemExit("expected a stereo independent frame of six blocks")
    # syncword 16, strmtyp 2, substreamid 3, frmsiz 11, fscod 2, numblkscod 2,
    # acmod 3, lfeon 1, bsid 5, dialnorm 5, compre 1 (then compr 8).
    at = 50
    at += 1 + (8 if bits[at] == "1" else 0)
    conv_start, conv_end = convexpstr_bits(bits, at)
    if bits[-18] != "0":
        raise SystemExit("expected no auxiliary data")
    body = ("01" + bits[18:at] + "1" + format(REAR_PAIR, "016b") + bits[at:conv_start] +
            bits[conv_end:-18])
    # Whole 16-bit words: zeros before auxdatae (0), encinfo and crc2, which
    # the decoder passes over.
    padding = "0" * (-(16 + len(body) + 18) % 16)
    bits = bits[:16] + body + padding + bits[-18:]
    frmsiz = format(len(bits) // 16 - 1, "011b")
    bits = bits[:21] + frmsiz + bits[32:]
    out = bytearray(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    crc = crc16(out[2:-2])
    out[-2:] = bytes([crc >> 8, crc & 0xFF])
    return bytes(out)


def main():
    independent = frames(open(sys.argv[1], "rb").read())
    stereo = frames(open(sys.argv[2], "rb").read())
    with open(sys.argv[3], "wb") as out:
        for first, second in zip(independent, stereo):
            out.write(first + dependent(second))


main()
