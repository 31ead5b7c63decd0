"""Reads and writes Dovrane's data files from their documented formats alone.

Nothing here comes from the program: the end-to-end tests use these to set a
data directory up and to read back what the program left in it.
"""

import base64
import os
import struct
import zlib

PACKED_MAGIC = 0x033E0F0D
PROTECTED_MARKER = b"dpapi:"


def gbk(text):
    return text.encode("gbk")


def pack(data):
    """A container as the program writes it: magic, length, zlib stream."""
    header = struct.pack("<II", PACKED_MAGIC, len(data))
    return header + (zlib.compress(data) if data else b"")


def unpack(container):
    magic, length = struct.unpack("<II", container[:8])
    assert magic == PACKED_MAGIC, f"not a packed container: magic {magic:#x}"
    data = zlib.decompress(container[8:]) if length else b""
    assert len(data) == length, f"container says {length} bytes, holds {len(data)}"
    return data


def settings_bytes(auto_start=False, retry_failed=False, auto_sign=False, threads=5,
                   local_list="Sign_Tieba.txt"):
    flag = lambda on: "0" if on else "1"  # "0" means on
    fields = [flag(auto_start), flag(retry_failed), flag(auto_sign), str(threads), local_list]
    return pack(gbk("|".join(fields)))


def read_settings(path):
    return unpack(open(path, "rb").read()).decode("gbk").split("|")


def skip_list_bytes(names):
    return pack(b"".join(gbk(name) + b"|" for name in names))


def account_file_bytes(accounts):
    """Records in the clear form: user|password|BDUSS=token-!!-."""
    return b"".join(gbk(user) + b"|" + gbk(password) + b"|" + gbk(bduss) + b"-!!-"
                    for user, password, bduss in accounts)


def read_account_records(path):
    """[(user, password field, BDUSS field)] as raw bytes."""
    data = open(path, "rb").read()
    records = [r for r in data.split(b"-!!-")]
    assert records[-1] == b"", "the account file does not end with a record terminator"
    return [tuple(record.split(b"|")) for record in records[:-1]]


def reveal(field, key_file):
    """The value of a protected field under the key in a key file."""
    key = open(key_file, "rb").read()
    assert len(key) == 32, f"the key file holds {len(key)} bytes"
    return reveal_with(field, key)


def reveal_with(field, key):
    """The value of a protected field: AES-256-GCM, nonce || ciphertext || tag."""
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM
    assert field.startswith(PROTECTED_MARKER), f"field is not protected: {field[:12]!r}..."
    blob = base64.b64decode(field[len(PROTECTED_MARKER):], validate=True)
    return AESGCM(key).decrypt(blob[:12], blob[12:], None)


def mode(path):
    return oct(os.stat(path).st_mode & 0o777)
