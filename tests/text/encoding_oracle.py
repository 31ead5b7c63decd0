#!/usr/bin/env python3
"""Writes the reference tables of the encoding tests, computed with Python's
own codecs (gbk = cp936, cp950 = big5 as Windows has it) and urllib.

Usage: encoding_oracle.py OUTPUT_DIR

Every line is space-separated hexadecimal; "." is an empty byte string and
"-" marks bytes that Python refuses to decode.
"""
import os
import random
import sys
import urllib.parse


def hx(data):
    return data.hex().upper() if data else "."


def gbk_table(out):
    # Single bytes 0x80..0xFF, then every lead 0x81..0xFE with every trail
    # 0x40..0x7E, 0x80..0xFE.
    codes = [bytes([b]) for b in range(0x80, 0x100)]
    codes += [bytes([lead, trail]) for lead in range(0x81, 0xFF)
              for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFF))]
    for code in codes:
        try:
            utf8 = code.decode("gbk").encode("utf-8")
            out.write(f"{hx(code)} {hx(utf8)}\n")
        except UnicodeDecodeError:
            out.write(f"{hx(code)} -\n")


def big5_table(out):
    # Every lead 0x81..0xFE with every trail 0x40..0x7E, 0xA1..0xFE: the
    # character as UTF-8 and its GBK form ("!" when GBK has none).
    for lead in range(0x81, 0xFF):
        for trail in list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF)):
            code = bytes([lead, trail])
            try:
                char = code.decode("cp950")
            except UnicodeDecodeError:
                out.write(f"{hx(code)} - -\n")
                continue
            try:
                gbk = hx(char.encode("gbk"))
            except UnicodeEncodeError:
                gbk = "!"
            out.write(f"{hx(code)} {hx(char.encode('utf-8'))} {gbk}\n")


def url_decode_table(out):
    # Random texts of escapes (well-formed and not), letters, "+" and GBK
    # characters. A decoded zero byte adds nothing in the program, so it is
    # dropped from the reference too (the inputs hold no literal zero).
    rng = random.Random(20240601)
    gbk_chars = []
    for lead in range(0xB0, 0xF8):
        for trail in range(0xA1, 0xFF):
            try:
                bytes([lead, trail]).decode("gbk")
                gbk_chars.append(bytes([lead, trail]))
            except UnicodeDecodeError:
                pass
    hexdigits = b"0123456789abcdefABCDEF"
    for _ in range(3000):
        parts = []
        for _ in range(rng.randrange(0, 12)):
            kind = rng.randrange(8)
            if kind == 0:
                parts.append(b"%" + bytes([rng.choice(hexdigits), rng.choice(hexdigits)]))
            elif kind == 1:
                parts.append(b"%" + bytes([rng.choice(hexdigits)]))  # one digit only
            elif kind == 2:
                parts.append(b"%" + bytes([rng.choice(b"gGxZ% +&")]))
            elif kind == 3:
                parts.append(rng.choice(gbk_chars))
            elif kind == 4:
                parts.append(b"%%%02X%%%02X" % tuple(rng.choice(gbk_chars)))
            elif kind == 5:
                parts.append(b"%00")
            else:
                parts.append(bytes([rng.choice(b"abcXYZ09+&=.%")]))
        text = b"".join(parts)
        decoded = urllib.parse.unquote_to_bytes(text).replace(b"\x00", b"")
        out.write(f"{hx(text)} {hx(decoded)}\n")


def url_decode_utf8_table(out):
    # Escaped UTF-8 of characters that GBK holds, mixed with plain ASCII: the
    # decoded text back in GBK.
    rng = random.Random(19700101)
    chars = []
    for lead in range(0x81, 0xFF):
        for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFF)):
            try:
                chars.append(bytes([lead, trail]).decode("gbk"))
            except UnicodeDecodeError:
                pass
    for _ in range(3000):
        pieces = []
        for _ in range(rng.randrange(0, 10)):
            if rng.randrange(3):
                char = rng.choice(chars)
                pieces.append("".join("%%%02X" % b for b in char.encode("utf-8")))
            else:
                pieces.append(rng.choice("abcXYZ09+=.-"))
        text = "".join(pieces)
        decoded = urllib.parse.unquote_to_bytes(text).decode("utf-8").encode("gbk")
        out.write(f"{hx(text.encode('ascii'))} {hx(decoded)}\n")


def main():
    directory = sys.argv[1]
    os.makedirs(directory, exist_ok=True)
    tables = {
        "gbk.txt": gbk_table,
        "big5.txt": big5_table,
        "url_decode.txt": url_decode_table,
        "url_decode_utf8.txt": url_decode_utf8_table,
    }
    for name, write in tables.items():
        path = os.path.join(directory, name)
        with open(path + ".part", "w", encoding="ascii", newline="\n") as out:
            write(out)
        os.replace(path + ".part", path)


if __name__ == "__main__":
    main()
