#!/usr/bin/env python3
"""Writes the fuzzers' seed corpus (corpus/<fuzzer>/): one small valid file of
each kind the loaders read, and a few near misses. Run again after a format
change; the files are committed."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def crc32c(data):
    # Castagnoli, reflected, start 0, no final inversion: the parameter pages' CRC.
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x82F63B78 if crc & 1 else crc >> 1
    return crc


def page(content):
    body = bytes(content[:124]).ljust(124, b"\0")
    return body + struct.pack("<I", crc32c(body))


def put(fuzzer, name, data):
    d = os.path.join(HERE, "corpus", fuzzer)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def bmp(width, height, bits):
    stride = ((width * bits + 31) // 32) * 4
    pixels = bytes((i * 7) & 0xFF for i in range(stride * height))
    offset = 54 + (1024 if bits == 8 else 0)
    head = struct.pack("<HIHHI", 0x4D42, offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixels), 0, 0, 0, 0)
    table = bytes(1024) if bits == 8 else b""
    return head + info + table + pixels


def glyphs(count, first=0):
    out = b""
    for g in range(count):
        rec = bytearray(76)
        rec[2] = 8 + (first + g) % 10
        for i in range(4, 76):
            rec[i] = (first + g + i) & 0xFF
        out += bytes(rec)
    return out


def language(texts, glyph_count=2):
    index_end = 20 + 8 * len(texts)
    glyph_end = index_end + 76 * glyph_count
    area = b""
    index = b""
    for t in texts:
        codes = b"".join(struct.pack("<H", c) for c in t)
        index += struct.pack("<II", len(codes), len(area) // 2)
        area += codes
    head = b".FNTV100" + struct.pack("<III", glyph_end, glyph_end, index_end)
    return head + index + glyphs(glyph_count, 256) + area


def record_file(count):
    header = bytearray(30080)
    struct.pack_into("<HHH", header, 0, count, 0, max(count - 1, 0))
    header[6:11] = b"R1.02"
    for s in range(count):
        struct.pack_into("<H", header, 80 + 2 * s, s + 1 if s + 1 < count else 0)
        header[20080 + s] = 1 | 4
    slots = b""
    for s in range(count):
        rec = bytearray(128)
        rec[0] = 5 + s
        rec[12:15] = b"SM\0"
        struct.pack_into("<I", rec, 32, 2026 | 12 << 12 | 12 << 16 | 10 << 21 | s << 26)
        slots += bytes(rec)
    return bytes(header) + slots


def part_image():
    return b"".join(page([(p * 7 + i * 3 + 1) & 0xFF for i in range(124)]) for p in range(233))


def module_info():
    body = bytearray(b"\xff" * 124)
    struct.pack_into("<HHHH", body, 0, 0, 0xE900, 0xEE00, 0xFE00)
    body[8:14] = bytes(6)
    return page(body)


put("bmp", "grey4x4.bmp", bmp(4, 4, 8))
put("bmp", "colour3x2.bmp", bmp(3, 2, 24))
put("bmp", "cut.bmp", bmp(4, 4, 8)[:-5])
put("glyph", "ascii4.fnt", glyphs(4))
put("glyph", "lang2.fnt", language([[65, 66], [256, 257]]))
put("language", "english.fnt", language([[65, 66], [256, 67], [], [72, 105]]))
put("language", "cut.fnt", language([[65, 66], [256, 67]])[:-1])
put("record", "three.bin", record_file(3))
put("record", "empty.bin", record_file(0))
put("defaultpar", "good.par", part_image())
put("defaultpar", "zero.par", bytes(233 * 128))
eeprom = bytearray(b"\xff" * 65536)
eeprom[0:233 * 128] = part_image()
for n in range(4):
    eeprom[(508 + n) * 128:(509 + n) * 128] = module_info()
put("eeprom", "formatted.bin", bytes(eeprom) + module_info())
put("eeprom", "blank.bin", b"\xff")
put("eeprom", "zero.bin", bytes(65536))


# PC link: what a PC sends on the USB line after the takeover.
def frame(word):
    b = struct.pack("<I", word)
    return b + bytes([b[0] ^ b[1] ^ b[2] ^ b[3]])


def block(data):
    x = 0
    for v in data:
        x ^= v
    return bytes(data) + bytes([x])


put("hostlink", "questions.bin", frame(0xAA000005) + frame(0xAA00000E) + frame(0xAA000008) + frame(0xAA000007))
put("hostlink", "key.bin", frame(0xAA000006) + bytes([9, 1]) + frame(0xAA000006) + bytes([9, 2]))
put("hostlink", "send.bin", frame(0xAA000001) + b"\xff" * (1 + 217 + 1 + 235 + 2))
put("hostlink", "receive.bin", frame(0xAA000002) + b"".join(block(page(bytes([k]) * 124)) for k in range(3)))
put("hostlink", "save.bin", frame(0xAA000003) + frame(0xAABB0010) + frame(0xAA000055))
