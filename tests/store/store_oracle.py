#!/usr/bin/env python3
"""An independent reading and writing of Dovrane's file formats, for the tests.

Data goes in and out as hexadecimal text (one item per line) or as files, so
that GBK bytes pass through unchanged.

  pack IN OUT           OUT = the container of IN's bytes
  unpack IN OUT         OUT = the data in the container IN; exit 2 when invalid
  compress6 IN OUT      OUT = zlib.compress(IN's bytes, 6)
  write-settings PATH FIELD...   Sign.dat holding the hex fields joined by "|"
  read-settings PATH    the fields of Sign.dat, one hex line each
  write-skip PATH NAME...        Sign_NO.dat holding the hex names
  read-skip PATH        the names of Sign_NO.dat, one hex line each
  write-users PATH USER:PASSWORD:BDUSS...   Sign_User.dat, fields in clear form
  read-users PATH       one line per record: user hex, then how each secret
                        field is stored: empty, clear:<hex>,
                        protected:<length of the protected value> or bad
"""

import base64
import binascii
import re
import struct
import sys
import zlib

MAGIC = 0x033E0F0D


def pack(data: bytes) -> bytes:
    header = struct.pack("<II", MAGIC, len(data))
    return header if not data else header + zlib.compress(data, 6)


def unpack(container: bytes):
    if len(container) < 8:
        return None
    magic, length = struct.unpack("<Ii", container[:8])
    if magic != MAGIC or not 1 <= length <= 1073741823:
        return None
    inflater = zlib.decompressobj(15)
    try:
        data = inflater.decompress(container[8:], 2 * length)
    except zlib.error:
        return None
    if not inflater.eof:
        return None
    return data


def split(text: bytes, separator: bytes):
    """GBK-aware: a byte of 0x80 or above starts a two-byte character."""
    pieces, start, i = [], 0, 0
    while i < len(text):
        if text[i:i + len(separator)] == separator:
            pieces.append(text[start:i])
            i += len(separator)
            start = i
        elif text[i] >= 0x80:
            i += 2
        else:
            i += 1
    if start < len(text):
        pieces.append(text[start:])
    return pieces


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def print_hex_lines(items):
    for item in items:
        print(item.hex())


PROTECTED = re.compile(rb"^dpapi:[A-Za-z0-9+/]*={0,2}$")


def field_kind(field: bytes) -> str:
    if not field:
        return "empty"
    if not field.startswith(b"dpapi:"):
        return "clear:" + field.hex()
    if not PROTECTED.match(field):
        return "bad"
    try:
        blob = base64.b64decode(field[6:], validate=True)
    except binascii.Error:
        return "bad"
    # nonce (12) || ciphertext (as long as the value) || tag (16)
    if len(blob) < 28 + 1:
        return "bad"
    return "protected:%d" % (len(blob) - 28)


def main(argv):
    command, args = argv[1], argv[2:]
    if command == "pack":
        write_file(args[1], pack(read_file(args[0])))
    elif command == "unpack":
        data = unpack(read_file(args[0]))
        if data is None:
            return 2
        write_file(args[1], data)
    elif command == "compress6":
        write_file(args[1], zlib.compress(read_file(args[0]), 6))
    elif command == "write-settings":
        write_file(args[0], pack(b"|".join(bytes.fromhex(a) for a in args[1:])))
    elif command == "read-settings":
        data = unpack(read_file(args[0]))
        if data is None:
            return 2
        print_hex_lines(split(data.split(b"\0")[0], b"|"))
    elif command == "write-skip":
        write_file(args[0], pack(b"".join(bytes.fromhex(a) + b"|" for a in args[1:])))
    elif command == "read-skip":
        data = read_file(args[0])
        if not data:
            return 0
        data = unpack(data)
        if data is None:
            return 2
        print_hex_lines(split(data, b"|"))
    elif command == "write-users":
        records = []
        for a in args[1:]:
            user, password, bduss = (bytes.fromhex(x) for x in a.split(":"))
            records.append(user + b"|" + password + b"|" + bduss + b"-!!-")
        write_file(args[0], b"".join(records))
    elif command == "read-users":
        for record in split(read_file(args[0]), b"-!!-"):
            fields = split(record, b"|")
            if len(fields) == 2 and record.endswith(b"|"):
                fields.append(b"")  # an empty BDUSS field: the split drops it
            if len(fields) != 3:
                print("bad-record " + record.hex())
                continue
            print(fields[0].hex(), field_kind(fields[1]), field_kind(fields[2]))
    else:
        print("unknown command " + command, file=sys.stderr)
        return 64
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
