"""Checks of what the program sent, from the request log of the fake service.

The client API digest is the fake service's own computation from the
digest's definition, made independently of the program.
"""

import json
import pathlib
import re
import sys
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "fake_service"))
from fake_forum import expected_sign, parse_form  # noqa: E402

SIGN_FIELDS = ["BDUSS", "_client_id", "_client_type", "_client_version", "fid", "kw", "tbs",
               "timestamp", "sign"]


def read_log(path):
    requests = []
    with open(path, encoding="utf-8") as log:
        for line in log:
            entry = json.loads(line)
            for key in ("target", "path", "query", "body"):
                entry[key] = entry[key].encode("latin-1")
            entry["headers"] = [(k, v.encode("latin-1")) for k, v in entry["headers"]]
            requests.append(entry)
    return requests


def header(request, name):
    for key, value in request["headers"]:
        if key.lower() == name.lower():
            return value
    return None


def escaped_every_byte(name):
    return b"".join(b"%%%02X" % byte for byte in name.encode("utf-8"))


def check_sign_request(request, tokens_to_tbs):
    """Checks one sign request; returns (token, forum name)."""
    body = request["body"]
    got = parse_form(body)
    names = [name.decode() for name, _ in got]
    assert names == SIGN_FIELDS, f"sign body fields {names}"
    values = dict((name.decode(), value) for name, value in got)
    assert values["BDUSS"], "empty BDUSS field"
    token = values["BDUSS"].decode()
    assert re.fullmatch(rb"wappc_[1-9]\d{4}[1-9]\d{3}[1-9]\d{3}_[1-9]\d{2}", values["_client_id"]), values["_client_id"]
    assert values["_client_type"] == b"2" and values["_client_version"] == b"6.2.2" and values["fid"] == b""
    assert re.fullmatch(rb"(%[0-9A-F]{2})+", values["kw"]), f"kw not escaped byte by byte: {values['kw']!r}"
    forum = urllib.parse.unquote_to_bytes(values["kw"]).decode("utf-8")
    assert values["kw"] == escaped_every_byte(forum)
    assert values["tbs"] == tokens_to_tbs[token].encode(), f"tbs {values['tbs']!r} for {token}"
    assert re.fullmatch(rb"\d{13}", values["timestamp"]), values["timestamp"]
    expected = expected_sign(got).encode()
    assert values["sign"] == expected, f"digest {values['sign']!r}, expected {expected!r}"
    assert header(request, "Cookie") is None, "the sign request sent a cookie"
    assert header(request, "Content-Type") == b"application/x-www-form-urlencoded", header(request, "Content-Type")
    return token, forum


def sign_requests(requests):
    return [r for r in requests if r["method"] == "POST" and r["path"] == b"/c/c/forum/sign"]


def check_login_request(request):
    body = request["body"]
    got = parse_form(body)
    names = [name.decode() for name, _ in got]
    assert names[-1] == "sign" and names[:-1] == sorted(names[:-1]), f"login fields {names}"
    values = dict((name.decode(), value) for name, value in got)
    assert values["sign"] == expected_sign(got).encode(), "login digest"
    return values
