#!/usr/bin/env python3
"""A stand-in for the Baidu forum service that Dovrane's tests talk to.

It listens on 127.0.0.1 only, answers every endpoint the program uses with
replies shaped like the real service's, checks what the real service checks
(the client API digest, BDUSS, tbs, password, captcha), and writes one JSON
line per request to a log that tests read. Standard library only.

See README.md next to this file for the scenario format and the endpoints.
"""

import argparse
import base64
import hashlib
import json
import os
import random
import select
import socket
import socketserver
import struct
import sys
import threading
import time
import urllib.parse
import zlib

CLIENT_SIGN_SALT = b"tiebaclient!!!"
DEFAULT_UPDATE_TEXT = "NewVer:1.6.2 END;"
MAX_HEADER_BYTES = 64 * 1024
DEFAULT_IDLE_TIMEOUT_MS = 5000
DEFAULT_ENDLESS_SECONDS = 20

SIGN_MESSAGES = {
    "1": "用户未登录或登录失败，请更换账号或重试",
    "160002": "亲，你之前已经签过了",
    "160003": "零点时分，赶快捂住小口袋，签到高峰期，等会再签吧",
    "110001": "未知错误",
    "340006": "贴吧目录出问题啦，请到贴吧签到吧反馈",
    "340011": "你签得太快了，先看看贴子再来签吧:)",
    "2280015": "您的账号已被封禁",
    "2280001": "您已被本吧封禁",
    "110000": "用户未登录",
    "1990055": "帐号未实名，功能禁用。请先完成帐号的手机实名验证",
    "2280007": "签到服务忙，请稍后再试",
}

NOT_FOUND_PAGE = (b"<html><head><title>404 Not Found</title></head>"
                  b"<body><h1>404 Not Found</h1></body></html>")

SESSION_PAGE_NO_USER = ('<!DOCTYPE html><html><head><meta charset="utf-8"><title>百度知道</title>'
                        '</head><body><div class="header">百度知道</div>'
                        '<a class="login-btn" href="/login">登录</a></body></html>')


# ---- Scenario ---------------------------------------------------------------

class Forum:
    def __init__(self, entry, index):
        if isinstance(entry, str):
            entry = {"name": entry}
        self.name = str(entry["name"])
        self.level = str(entry.get("level", 1 + index % 12))
        self.exp = str(entry.get("exp", 10 * (index + 1)))


class Account:
    def __init__(self, entry, index):
        self.user = str(entry["user"])
        self.password = str(entry.get("password", ""))
        token = entry.get("bduss")
        if not token:
            digest = hashlib.sha256(("bduss:" + self.user).encode("utf-8")).hexdigest()
            token = (digest * 4)[:192]
        if token.startswith("BDUSS="):
            token = token[len("BDUSS="):]
        self.token = str(token)
        self.tbs = str(entry.get("tbs") or hashlib.md5(("tbs:" + self.token).encode("utf-8")).hexdigest()[:26])
        self.uid = str(entry.get("uid", 1000 + index))
        self.captcha = bool(entry.get("captcha", False))
        self.captcha_answer = str(entry.get("captcha_answer", "abcd"))
        self.forums = [Forum(f, i) for i, f in enumerate(entry.get("forums", []))]
        self.per_page = max(1, int(entry.get("per_page", 20)))
        self.sign_error = entry.get("sign_error")
        self.session_valid = bool(entry.get("session_valid", True))


class Scenario:
    def __init__(self, data):
        if not isinstance(data, dict):
            raise ValueError("a scenario is a JSON object")
        self.accounts = [Account(a, i) for i, a in enumerate(data.get("accounts", []))]
        self.by_token = {a.token: a for a in self.accounts}
        self.by_user = {a.user: a for a in self.accounts}
        self.sign_errors = [dict(e) for e in data.get("sign_errors", [])]
        self.faults = [dict(f) for f in data.get("faults", [])]
        self.latency_ms = int(data.get("latency_ms", 0))
        # What opening a connection costs the client: the first reply on a
        # new connection waits this long on top of its latency.
        self.connection_cost_ms = int(data.get("connection_cost_ms", 0))
        self.keep_alive = bool(data.get("keep_alive", True))
        self.idle_timeout_ms = int(data.get("idle_timeout_ms", DEFAULT_IDLE_TIMEOUT_MS))
        self.update_text = str(data.get("update_text", DEFAULT_UPDATE_TEXT))
        # Each account may sign at this pace: a bucket of `burst` signs that
        # refills at `per_second`; an empty bucket answers "signing too fast".
        rate = data.get("sign_rate")
        self.sign_rate = (float(rate.get("per_second", 0)), float(rate.get("burst", 0))) if rate else None
        # After this many signs that went through, an account's tbs changes;
        # a sign with the old one is refused as a failed tbs check.
        self.tbs_lifetime = int(data.get("tbs_lifetime", 0))
        # The QR login: how long a channel lives, and how long a poll of it
        # waits for news before it answers "nothing yet".
        self.qr_lifetime_ms = int(data.get("qr_lifetime_ms", 180000))
        self.qr_hold_ms = int(data.get("qr_hold_ms", 30000))


# ---- Helpers ------------------------------------------------------------------

def latin1(data):
    """Bytes as a text of one code point per byte, for the JSON log."""
    return data.decode("latin-1")


def parse_form(body):
    """A form body as (name, raw value) byte pairs, in order."""
    fields = []
    for piece in body.split(b"&"):
        if not piece:
            continue
        name, _, value = piece.partition(b"=")
        fields.append((name, value))
    return fields


def expected_sign(fields):
    """The digest the client API expects over the fields other than sign:
    name=value pairs in ascending byte order of the names, each value
    percent-decoded, "&" removed, the salt appended, "+" read as a space."""
    text = b""
    for name, value in sorted(f for f in fields if f[0] != b"sign"):
        text += name + b"=" + urllib.parse.unquote_to_bytes(value).replace(b"&", b"")
    text += CLIENT_SIGN_SALT
    text = text.replace(b"+", b" ")
    return hashlib.md5(text).hexdigest().upper()


def sign_is_valid(fields):
    given = [v for n, v in fields if n == b"sign"]
    if len(given) != 1 or fields[-1][0] != b"sign":
        return False
    return given[0].decode("latin-1") == expected_sign(fields)


def field(fields, name):
    for n, v in fields:
        if n == name:
            return v
    return None


def cookie_value(headers, wanted):
    for name, value in headers:
        if name.lower() != b"cookie":
            continue
        for pair in value.split(b";"):
            n, _, v = pair.strip().partition(b"=")
            if n == wanted:
                return v.decode("latin-1")
    return None


def json_reply(obj):
    return json.dumps(obj, separators=(",", ":")).encode("ascii")


def png_image(seed):
    """A small grey PNG whose pattern depends on seed."""
    width, height = 60, 24
    rng = random.Random(seed)
    rows = b""
    for _ in range(height):
        rows += b"\x00" + bytes(rng.randrange(96, 256) for _ in range(width))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


class QrChannel:
    """A QR login channel: what the phone did, and the news a poll has not
    yet delivered."""

    def __init__(self, sign, expires):
        self.sign = sign
        self.expires = expires
        self.state = "waiting"  # scanned, confirmed, refused
        self.news = []

    def expired(self, now):
        # A confirmed or refused channel has done its work and lives on
        # until its news is read.
        return now >= self.expires and self.state in ("waiting", "scanned")


class Reply:
    def __init__(self, status=200, body=b"", content_type="text/html", headers=None):
        self.status = status
        self.body = body
        self.content_type = content_type
        self.headers = list(headers or [])


REASONS = {200: "OK", 301: "Moved Permanently", 302: "Found", 303: "See Other",
           307: "Temporary Redirect", 308: "Permanent Redirect", 400: "Bad Request",
           404: "Not Found", 431: "Request Header Fields Too Large",
           500: "Internal Server Error", 503: "Service Unavailable"}


# ---- The service ----------------------------------------------------------------

class ForumService:
    def __init__(self, scenario, log_path):
        self.lock = threading.Lock()
        self.scenario = scenario
        self.signed = []          # (user, forum name) in the order first signed
        self.sign_attempts = {}   # (user, forum) -> count
        self.captchas = {}        # captcha id -> user name
        self.stopping = threading.Event()
        self.log_file = open(log_path, "a", encoding="ascii") if log_path else None
        self.sequence = 0
        self.connections = 0
        self.buckets = {}         # user -> [tokens, time of the last refill]
        self.refused = {}         # user -> signs refused as too fast
        self.tbs_changes = {}     # user -> how often the tbs changed
        self.signs_through = {}   # user -> signs that passed the tbs check
        self.qr_channels = {}     # channel id -> QrChannel
        self.qr_logins = {}       # one-time login token -> user name
        self.qr_changed = threading.Condition(self.lock)

    def new_connection(self):
        """A number for a connection just accepted, counting from 1."""
        with self.lock:
            self.connections += 1
            return self.connections

    def connection_settings(self):
        """(keep alive, idle timeout in seconds, cost of a new connection in seconds)."""
        with self.lock:
            scenario = self.scenario
            return (scenario.keep_alive, max(0, scenario.idle_timeout_ms) / 1000.0,
                    max(0, scenario.connection_cost_ms) / 1000.0)

    # -- log

    def log(self, request):
        with self.lock:
            self.sequence += 1
            record = {
                "seq": self.sequence,
                "conn": request.connection,
                "time": time.time(),
                "method": latin1(request.method),
                "target": latin1(request.target),
                "path": latin1(request.path),
                "query": latin1(request.query),
                "headers": [[latin1(n), latin1(v)] for n, v in request.headers],
                "body": latin1(request.body),
            }
            if self.log_file:
                self.log_file.write(json.dumps(record, ensure_ascii=True) + "\n")
                self.log_file.flush()

    # -- faults

    def faults_for(self, request, consume=True):
        """The delays to apply, and the first other fault, for a request;
        with consume False the counts of the faults stay as they are. A
        fault with "cookie" applies only to requests whose Cookie header
        holds that text (one account's requests)."""
        target = request.target
        delays = 0
        chosen = None
        with self.lock:
            for fault in self.scenario.faults:
                prefix = fault.get("path", "")
                if prefix not in ("", "*") and not latin1(target).startswith(prefix):
                    continue
                if "cookie" in fault:
                    cookies = b"; ".join(v for n, v in request.headers if n.lower() == b"cookie")
                    if fault["cookie"].encode("latin-1") not in cookies:
                        continue
                if "count" in fault and int(fault["count"]) <= 0:
                    continue
                action = fault.get("action", "")
                if action == "delay":
                    delays += int(fault.get("ms", 0))
                elif chosen is None:
                    chosen = fault
                else:
                    continue
                if "count" in fault and consume:
                    fault["count"] = int(fault["count"]) - 1
            delays += self.scenario.latency_ms
        return delays, chosen

    # -- endpoints

    def tbs(self, request):
        token = cookie_value(request.headers, b"BDUSS")
        with self.lock:
            account = self.scenario.by_token.get(token) if token else None
        if account:
            return Reply(body=json_reply({"tbs": account.tbs, "is_login": 1}), content_type="application/json")
        anonymous = "".join(random.choice("0123456789abcdef") for _ in range(26))
        return Reply(body=json_reply({"tbs": anonymous, "is_login": 0}), content_type="application/json")

    def sign(self, request):
        fields = parse_form(request.body)
        now = int(time.time())
        if not sign_is_valid(fields):
            return self.sign_reply({"error_code": "-1", "error_msg": "sign check failed"})
        token = (field(fields, b"BDUSS") or b"").decode("latin-1")
        forum = urllib.parse.unquote_to_bytes(field(fields, b"kw") or b"").decode("utf-8", "replace")
        tbs = (field(fields, b"tbs") or b"").decode("latin-1")
        with self.lock:
            account = self.scenario.by_token.get(token)
            if account is None:
                return self.sign_reply({"error_code": "1", "error_msg": SIGN_MESSAGES["1"]})
            if not self.take_sign_token(account.user):
                self.refused[account.user] = self.refused.get(account.user, 0) + 1
                return self.sign_reply({"error_code": "340011", "error_msg": SIGN_MESSAGES["340011"],
                                        "info": [], "time": now, "ctime": 0})
            if tbs != account.tbs:
                return self.sign_reply({"error_code": "1", "error_msg": "tbs check failed"})
            self.count_sign_through(account)
            key = (account.user, forum)
            self.sign_attempts[key] = self.sign_attempts.get(key, 0) + 1
            code = self.sign_error_for(account, forum)
            if code is not None:
                return self.sign_reply({"error_code": code,
                                        "error_msg": SIGN_MESSAGES.get(code, "error"),
                                        "info": [], "time": now, "ctime": 0})
            if key in self.signed:
                return self.sign_reply({"error_code": "160002", "error_msg": SIGN_MESSAGES["160002"],
                                        "info": [], "time": now, "ctime": 0})
            self.signed.append(key)
            rank = len(self.signed)
        return self.sign_reply({
            "user_info": {"user_id": account.uid, "is_sign_in": 1, "user_sign_rank": rank,
                          "sign_time": str(now), "cont_sign_num": 3, "total_sign_num": 10,
                          "cout_total_sing_num": 10, "hun_sign_num": 0, "total_resign_num": 0},
            "error_code": "0", "time": now, "ctime": 0})

    def take_sign_token(self, user):
        """Called with the lock held: False when the account's bucket is empty."""
        if self.scenario.sign_rate is None:
            return True
        per_second, burst = self.scenario.sign_rate
        now = time.monotonic()
        bucket = self.buckets.setdefault(user, [burst, now])
        bucket[0] = min(burst, bucket[0] + (now - bucket[1]) * per_second)
        bucket[1] = now
        if bucket[0] < 1:
            return False
        bucket[0] -= 1
        return True

    def count_sign_through(self, account):
        """Called with the lock held: ages the account's tbs."""
        through = self.signs_through.get(account.user, 0) + 1
        self.signs_through[account.user] = through
        lifetime = self.scenario.tbs_lifetime
        if lifetime > 0 and through % lifetime == 0:
            changes = self.tbs_changes.get(account.user, 0) + 1
            self.tbs_changes[account.user] = changes
            account.tbs = hashlib.md5(f"tbs:{account.token}:{changes}".encode("utf-8")).hexdigest()[:26]

    def sign_error_for(self, account, forum):
        """Called with the lock held."""
        if account.sign_error:
            return str(account.sign_error)
        for rule in self.scenario.sign_errors:
            if rule.get("forum") not in (None, forum):
                continue
            if rule.get("user") not in (None, account.user):
                continue
            if "count" in rule:
                if int(rule["count"]) <= 0:
                    continue
                rule["count"] = int(rule["count"]) - 1
            return str(rule.get("code", "110001"))
        return None

    @staticmethod
    def sign_reply(obj):
        obj.setdefault("logid", random.randrange(10**9, 10**10))
        return Reply(body=json_reply(obj), content_type="application/json")

    def login(self, request):
        fields = parse_form(request.body)
        if not sign_is_valid(fields):
            return Reply(body=json_reply({"error_code": "-1", "error_msg": "sign check failed"}),
                         content_type="application/json")
        user = urllib.parse.unquote_to_bytes(field(fields, b"un") or b"").decode("utf-8", "replace")
        passwd_b64 = urllib.parse.unquote_to_bytes(field(fields, b"passwd") or b"")
        try:
            password = base64.b64decode(passwd_b64, validate=True)
        except ValueError:
            password = None
        vcode = field(fields, b"vcode")
        vcode_md5 = field(fields, b"vcode_md5")
        host = request.host or "127.0.0.1"
        with self.lock:
            account = self.scenario.by_user.get(user)
            if account and account.captcha:
                issued_for = self.captchas.pop(vcode_md5.decode("latin-1"), None) if vcode_md5 else None
                if issued_for != account.user or vcode is None:
                    return self.captcha_reply(account, host, "5", "请输入验证码")
                if vcode.decode("latin-1").lower() != account.captcha_answer.lower():
                    return self.captcha_reply(account, host, "6", "验证码输入错误")
            if account is None or password is None or password != account.password.encode("gbk"):
                return Reply(body=json_reply({"error_code": "4", "error_msg": "您输入的帐号或密码有误"}),
                             content_type="application/json")
            suffix = hashlib.md5(("more:" + account.token).encode("utf-8")).hexdigest()
            return Reply(body=json_reply({
                "user": {"id": account.uid, "name": account.user, "BDUSS": account.token + "|" + suffix,
                         "portrait": hashlib.md5(account.user.encode("utf-8")).hexdigest()},
                "anti": {"tbs": account.tbs},
                "error_code": "0", "time": int(time.time())}), content_type="application/json")

    def captcha_reply(self, account, host, code, message):
        """Called with the lock held."""
        captcha_id = "captchaservice" + hashlib.md5(
            ("%s:%f:%d" % (account.user, time.time(), random.randrange(10**9))).encode("utf-8")).hexdigest()
        self.captchas[captcha_id] = account.user
        return Reply(body=json_reply({
            "anti": {"need_vcode": "1", "vcode_md5": captcha_id,
                     "vcode_pic_url": "http://%s/cgi-bin/genimage?%s" % (host, captcha_id)},
            "error_code": code, "error_msg": message}), content_type="application/json")

    def captcha_image(self, request):
        captcha_id = latin1(request.query)
        with self.lock:
            known = captcha_id in self.captchas
        if not known:
            return Reply(404, b"", "image/png")
        return Reply(body=png_image(captcha_id), content_type="image/png")

    def liked_page(self, request, forced_page=None):
        page = 1
        for piece in latin1(request.query).split("&"):
            name, _, value = piece.partition("=")
            if name == "pn":
                try:
                    page = int(value)
                except ValueError:
                    page = 1
        if forced_page is not None:
            page = forced_page
        token = cookie_value(request.headers, b"BDUSS")
        with self.lock:
            account = self.scenario.by_token.get(token) if token else None
            forums = []
            if account:
                start = (page - 1) * account.per_page
                forums = account.forums[start:start + account.per_page] if page >= 1 else []
        rows = []
        for forum in forums:
            # Like the real pages: a space is "+", a real "+" is "%2B".
            escaped = urllib.parse.quote_plus(forum.name.encode("gbk"), safe="")
            shown = forum.name.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;")
            level_link = "/f/like/level?kw=%s&lv_t=lv_nav_intro" % escaped
            rows.append(
                '<tr><td><a href="/f?kw=%s" title="%s">%s</a></td>'
                '<td><a class="cur_exp" href="%s">%s</a></td><td>'
                '<a class="like_badge" href="%s" title="本吧头衔%s级"><div class="like_badge_title">粉丝</div>'
                '<div class="like_badge_lv">%s</div></a></td>'
                '<td><span class="cancel_focus">取消喜欢</span></td></tr>'
                % (escaped, shown, shown, level_link, forum.exp, level_link, forum.level, forum.level))
        title = "我喜欢的吧" if account else "请登录"
        html = ('<!DOCTYPE html><html><head><meta charset="gbk"><title>%s</title></head><body>'
                '<div class="forum_table"><table><tr><th>吧名</th><th>经验值</th><th>头衔等级</th>'
                '<th>操作</th></tr>%s</table></div><div class="pager">第%d页</div></body></html>'
                % (title, "".join(rows), page))
        return Reply(body=html.encode("gbk"), content_type="text/html; charset=gbk")

    def session_page(self, request):
        token = cookie_value(request.headers, b"BDUSS")
        with self.lock:
            account = self.scenario.by_token.get(token) if token else None
        if not account or not account.session_valid:
            return Reply(body=SESSION_PAGE_NO_USER.encode("utf-8"), content_type="text/html; charset=utf-8")
        html = ('<!DOCTYPE html><html><head><meta charset="utf-8"><title>百度知道</title></head><body>'
                '<div class="header">百度知道</div><div class="user-name">%s</div>'
                '<a href="/logout">退出</a></body></html>' % account.user)
        return Reply(body=html.encode("utf-8"), content_type="text/html; charset=utf-8")

    def update_text(self, _request):
        with self.lock:
            text = self.scenario.update_text
        return Reply(body=text.encode("gbk"), content_type="text/plain")

    # -- QR login

    def qr_code(self, request):
        """GET /v2/api/getqrcode: a new channel."""
        sign = "".join(random.choice("0123456789abcdef") for _ in range(32))
        host = request.host or "127.0.0.1"
        with self.lock:
            lifetime = max(0, self.scenario.qr_lifetime_ms) / 1000.0
            self.qr_channels[sign] = QrChannel(sign, time.monotonic() + lifetime)
        return Reply(body=json_reply({
            "imgurl": "%s/v2/api/qrcode?sign=%s&lp=pc&qrloginfrom=pc" % (host, sign),
            "errno": 0, "sign": sign, "prompt": "请使用百度App扫码登录"}), content_type="application/json")

    def qr_poll(self, request):
        """GET /channel/unicast: news of a channel, waiting for it a while."""
        params = urllib.parse.parse_qs(latin1(request.query), encoding="latin-1")
        sign = params.get("channel_id", [""])[0]
        with self.lock:
            hold_until = time.monotonic() + max(0, self.scenario.qr_hold_ms) / 1000.0
            while True:
                channel = self.qr_channels.get(sign)
                now = time.monotonic()
                if channel is None or channel.expired(now):
                    reply = {"errno": 2, "msg": "channel not found or expired"}
                    break
                if channel.news:
                    reply = {"errno": 0, "channel_id": sign, "channel_v": json.dumps(channel.news.pop(0), separators=(",", ":"))}
                    break
                if now >= hold_until or self.stopping.is_set():
                    reply = {"errno": 1}
                    break
                self.qr_changed.wait(min(hold_until, channel.expires) - now + 0.001)
        return Reply(body=json_reply(reply), content_type="application/json")

    def qr_session(self, request):
        """GET /v3/login/main/qrbdusslogin: the one-time token for the session."""
        params = urllib.parse.parse_qs(latin1(request.query), encoding="latin-1")
        once = params.get("bduss", [""])[0]
        with self.lock:
            user = self.qr_logins.pop(once, None)
            account = self.scenario.by_user.get(user) if user is not None else None
        if account is None:
            return Reply(body=json_reply({"errInfo": {"no": "400021", "msg": "login token not valid"},
                                          "data": {}}), content_type="application/json")
        stoken = hashlib.sha256(("stoken:" + account.token).encode("utf-8")).hexdigest()
        cookie = "; expires=Thu, 01-Jan-2037 00:00:00 GMT; path=/; httponly"
        return Reply(body=json_reply({
            "errInfo": {"no": "0", "msg": ""},
            "data": {"hao123Param": "", "u": "", "userName": account.user,
                     "user": {"username": account.user, "displayname": account.user, "portrait": ""},
                     "session": {"bduss": account.token, "stoken": stoken}}}),
            content_type="application/json",
            headers=[("Set-Cookie", "BDUSS=" + account.token + cookie),
                     ("Set-Cookie", "STOKEN=" + stoken + cookie)])

    def qr_control(self, request):
        """POST /control/qr?channel=ID&action=scan|confirm|refuse[&user=NAME][&encoding=ENC]: the phone.
        GET /control/qr: the channels, newest last, each as [id, state]."""
        params = urllib.parse.parse_qs(latin1(request.query), encoding="latin-1")
        if request.method != b"POST":
            with self.lock:
                channels = [[c.sign, c.state if not c.expired(time.monotonic()) else "expired"]
                            for c in self.qr_channels.values()]
            return Reply(body=json_reply(channels), content_type="application/json")
        sign = params.get("channel", [""])[0]
        action = params.get("action", [""])[0]
        encoding = params.get("encoding", ["utf-8"])[0]
        user = params.get("user", [""])[0].encode("latin-1").decode(encoding)
        with self.lock:
            channel = self.qr_channels.get(sign)
            if channel is None or channel.expired(time.monotonic()):
                return Reply(404, b"no such channel, or it has expired", "text/plain")
            if action == "scan" and channel.state == "waiting":
                channel.state = "scanned"
                channel.news.append({"status": 1})
            elif action in ("confirm", "refuse") and channel.state in ("waiting", "scanned"):
                if action == "confirm":
                    if user not in self.scenario.by_user:
                        return Reply(400, b"confirm needs the user of an account", "text/plain")
                    once = "".join(random.choice("0123456789ABCDEFabcdef-~") for _ in range(64))
                    self.qr_logins[once] = user
                    channel.state = "confirmed"
                    channel.news.append({"status": 0, "v": once, "u": ""})
                else:
                    channel.state = "refused"
                    channel.news.append({"status": 2})
            else:
                return Reply(409, ("cannot %s a channel that is %s" % (action, channel.state)).encode("utf-8"),
                             "text/plain")
            self.qr_changed.notify_all()
        return Reply(body=b"ok", content_type="text/plain")

    # -- control

    def control(self, request):
        path = latin1(request.path)
        encoding = None
        for piece in latin1(request.query).split("&"):
            name, _, value = piece.partition("=")
            if name == "encoding" and value:
                encoding = value
        if path == "/control/scenario" and request.method == b"POST":
            encoding = encoding or "utf-8"
            try:
                scenario = Scenario(json.loads(request.body.decode(encoding)))
            except (ValueError, KeyError, TypeError, LookupError) as error:
                return Reply(400, ("bad scenario: %s" % error).encode("utf-8"), "text/plain")
            with self.lock:
                self.scenario = scenario
            return Reply(body=b"ok", content_type="text/plain")
        if path == "/control/reset" and request.method == b"POST":
            with self.lock:
                self.signed = []
                self.sign_attempts = {}
                self.captchas = {}
                self.qr_channels = {}
                self.qr_logins = {}
            return Reply(body=b"ok", content_type="text/plain")
        if path == "/control/new-day" and request.method == b"POST":
            # The next service day: nothing signed yet, every bucket full, no refusal counted.
            with self.lock:
                self.signed = []
                self.sign_attempts = {}
                self.buckets = {}
                self.refused = {}
            return Reply(body=b"ok", content_type="text/plain")
        if path == "/control/signed":
            with self.lock:
                signed = [[u, f] for u, f in self.signed]
            if encoding:
                return Reply(body=json.dumps(signed, ensure_ascii=False).encode(encoding),
                             content_type="application/json; charset=%s" % encoding)
            return Reply(body=json_reply(signed), content_type="application/json")
        if path == "/control/captchas":
            with self.lock:
                ids = sorted(self.captchas)
            return Reply(body=json_reply(ids), content_type="application/json")
        if path == "/control/qr":
            return self.qr_control(request)
        if path == "/control/pace":
            # Per account: signs refused as too fast, and how often the tbs changed.
            with self.lock:
                lines = "".join("%s %d %d\n" % (a.user, self.refused.get(a.user, 0), self.tbs_changes.get(a.user, 0))
                                for a in self.scenario.accounts)
            return Reply(body=lines.encode("utf-8"), content_type="text/plain; charset=utf-8")
        return Reply(404, NOT_FOUND_PAGE)

    # -- test-only endpoints for the web request engine

    def test_endpoint(self, request, conn):
        path = latin1(request.path)
        params = urllib.parse.parse_qs(latin1(request.query), keep_blank_values=True, encoding="latin-1")

        def param(name, default=""):
            return params.get(name, [default])[0]

        cookies = [("Set-Cookie", c) for c in params.get("c", [])]
        if path == "/test/echo" or path.startswith("/test/echo/"):
            return Reply(body=request.raw_head + request.body, content_type="text/plain", headers=cookies)
        if path == "/test/large":
            size = int(param("bytes", "1000000"))
            pattern = b"0123456789abcdefghijklmnopqrstuvwxyz\n"
            body = (pattern * (size // len(pattern) + 1))[:size]
            return Reply(body=body, content_type="text/plain", headers=cookies)
        if path == "/test/set-cookie":
            return Reply(body=b"cookies set", content_type="text/plain", headers=cookies)
        if path == "/test/redirect":
            code = int(param("code", "302"))
            return Reply(code, b"redirect body", "text/plain", [("Location", param("to", "/test/echo"))] + cookies)
        if path == "/test/status":
            return Reply(int(param("code", "404")), NOT_FOUND_PAGE, headers=cookies)
        if path == "/test/slow":
            time.sleep(int(param("ms", "1000")) / 1000.0)
            return Reply(body=b"slow reply", content_type="text/plain", headers=cookies)
        if path == "/test/bytes":
            return Reply(body=bytes.fromhex(param("hex")), content_type=param("type", "text/plain"),
                         headers=cookies)
        if path == "/test/big-headers":
            size = int(param("bytes", "4096"))
            return Reply(body=b"big headers body", content_type="text/plain",
                         headers=cookies + [("X-Padding", "p" * size)])
        if path in ("/test/cut", "/test/cut-chunked", "/test/huge", "/test/slow-body"):
            size = int(param("bytes", "1000"))
            fault = {"action": path[len("/test/"):].replace("-", "_")}
            for name in ("keep", "length", "bytes_per_second"):
                if name in params:
                    fault[name] = float(param(name)) if name == "bytes_per_second" else int(param(name))
            if path == "/test/huge":
                fault["bytes"] = size
                size = 0
            piece = b"0123456789abcdefghijklmnopqrstuvwxyz\n"
            body = (piece * (size // len(piece) + 1))[:size]
            send_shaped(conn, Reply(body=body, content_type="text/plain", headers=cookies), fault, self.stopping)
            return None
        if path in ("/test/hang", "/test/drop", "/test/garbage", "/test/empty"):
            return self.apply_fault({"action": path[len("/test/"):]}, conn)
        if path in ("/test/endless", "/test/endless-headers"):
            return self.apply_fault({"action": path[len("/test/"):].replace("-", "_"),
                                     "seconds": float(param("seconds", str(DEFAULT_ENDLESS_SECONDS))),
                                     "mib_per_second": float(param("mib_per_second", "0"))}, conn)
        return Reply(404, NOT_FOUND_PAGE)

    # -- faults that replace the reply

    def apply_fault(self, fault, conn):
        """A Reply, or None when the fault already dealt with the connection."""
        action = fault.get("action")
        if action == "hang":
            self.hang(conn)
            return None
        if action == "drop":
            return None
        if action == "garbage":
            try:
                conn.sendall(b"\x00\xffGARBAGE\r\n\x01\x02 this is not HTTP \xfe\r\n\r\n")
            except OSError:
                pass
            return None
        if action == "empty":
            return Reply(200, b"", "text/html")
        if action in ("endless", "endless_headers"):
            self.endless(conn, action == "endless_headers", float(fault.get("seconds", DEFAULT_ENDLESS_SECONDS)),
                         float(fault.get("mib_per_second", 0)))
            return None
        if action == "status":
            body = fault.get("body")
            return Reply(int(fault.get("code", 500)),
                         body.encode(fault.get("encoding", "utf-8")) if body is not None else NOT_FOUND_PAGE)
        if action == "body":
            return Reply(200, str(fault.get("body", "")).encode(fault.get("encoding", "utf-8")),
                         fault.get("type", "text/html"))
        return None

    def endless(self, conn, in_headers, seconds, mib_per_second=0):
        """A reply that does not end: a body without a length, or a header
        block without its empty line, sent as fast as the client reads (or at
        most mib_per_second when that is above 0), until the client goes away
        or `seconds` have passed."""
        if in_headers:
            head = b"HTTP/1.1 200 OK\r\nServer: fake-forum\r\n"
            piece = b"X-Endless: " + b"h" * 100 + b"\r\n"
        else:
            head = (b"HTTP/1.1 200 OK\r\nServer: fake-forum\r\nContent-Type: text/plain\r\n"
                    b"Connection: close\r\n\r\n")
            piece = b"endless body\n"
        chunk = piece * (65536 // len(piece))
        started = time.monotonic()
        deadline = started + seconds
        sent = 0
        try:
            conn.sendall(head)
            while time.monotonic() < deadline and not self.stopping.is_set():
                conn.sendall(chunk)
                sent += len(chunk)
                if mib_per_second > 0:
                    ahead = started + sent / (mib_per_second * 1048576.0) - time.monotonic()
                    if ahead > 0:
                        time.sleep(ahead)
        except OSError:
            pass

    def hang(self, conn):
        """Never answers: returns when the client goes away or the server stops."""
        while not self.stopping.is_set():
            try:
                readable, _, _ = select.select([conn], [], [], 0.2)
                if readable and not conn.recv(4096):
                    return
            except OSError:
                return

    # -- dispatch

    def handle(self, request, conn, reused=False):
        """A Reply to send, or None when the connection is to be closed without one.
        reused: the connection has served a request before."""
        path = latin1(request.path)
        if path.startswith("/control/"):
            return self.control(request)
        if reused and self.drops(request):
            # As if the server had closed the idle connection just when the
            # request came: not logged, the fault not used up. A client
            # retries such a request on a new connection, and meets the
            # drop there.
            return None
        self.log(request)
        delay, fault = self.faults_for(request)
        if delay:
            time.sleep(delay / 1000.0)
        if fault is not None and fault.get("action") in SHAPING_FAULTS:
            return self.shaped_reply(request, conn, fault)
        if fault is not None:
            reply = self.apply_fault(fault, conn)
            if fault.get("action") == "big_headers":
                reply = self.route(request, conn)
                if reply is not None:
                    reply.headers.append(("X-Padding", "p" * int(fault.get("bytes", 4096))))
            return reply
        return self.route(request, conn)

    # -- faults that send the normal reply in a broken or hostile shape

    def shaped_reply(self, request, conn, fault):
        """The reply the request would get, sent as the fault says; None when
        the fault has dealt with the connection (it then closes)."""
        action = fault["action"]
        if action == "first_page":
            if latin1(request.path) == "/f/like/mylike":
                return self.liked_page(request, forced_page=1)
            return self.route(request, conn)
        if "body" in fault:
            reply = Reply(int(fault.get("code", 200)),
                          str(fault["body"]).encode(fault.get("encoding", "utf-8")), fault.get("type", "text/html"))
        else:
            reply = self.route(request, conn)
            if reply is None:
                return None
        send_shaped(conn, reply, fault, self.stopping)
        return None

    def drops(self, request):
        """Whether the request is to be dropped."""
        if latin1(request.path) == "/test/drop":
            return True
        _, fault = self.faults_for(request, consume=False)
        return fault is not None and fault.get("action") == "drop"

    def route(self, request, conn):
        path = latin1(request.path)
        method = request.method
        if path == "/dc/common/tbs":
            return self.tbs(request)
        if path == "/c/c/forum/sign" and method == b"POST":
            return self.sign(request)
        if path == "/c/s/login" and method == b"POST":
            return self.login(request)
        if path == "/cgi-bin/genimage":
            return self.captcha_image(request)
        if path == "/f/like/mylike":
            return self.liked_page(request)
        if path == "/":
            return self.session_page(request)
        if path == "/v2/api/getqrcode":
            return self.qr_code(request)
        if path == "/channel/unicast":
            return self.qr_poll(request)
        if path == "/v3/login/main/qrbdusslogin":
            return self.qr_session(request)
        if path == "/update.txt":
            return self.update_text(request)
        if path == "/download":
            return Reply(body="<html><body>下载</body></html>".encode("gbk"))
        if path.startswith("/test/"):
            return self.test_endpoint(request, conn)
        return Reply(404, NOT_FOUND_PAGE)


# ---- HTTP/1.1 on a socket -------------------------------------------------------

# Faults that send the normal reply (or a given body) in another shape:
#   first_page   a liked-forum page whatever its number: page 1 (a cache that drops the query)
#   cut          the head with the whole Content-Length, then only `keep` bytes of the body (default
#                half), or what comes before the text `keep_before`
#   cut_chunked  a chunked body: a chunk of `keep` bytes, then a chunk-size line that is no number
#   slow_body    the head with its Content-Length, then the body at `bytes_per_second` (default 1)
#   huge         the body padded with blanks to `bytes` (default 60 MB), streamed; with "length": 0
#                without a Content-Length, ended by closing the connection
SHAPING_FAULTS = ("first_page", "cut", "cut_chunked", "slow_body", "huge")
DEFAULT_HUGE_BYTES = 60 * 1000 * 1000


def reply_head(reply, extra):
    head = "HTTP/1.1 %d %s\r\n" % (reply.status, REASONS.get(reply.status, "Status"))
    for name, value in [("Server", "fake-forum"), ("Content-Type", reply.content_type)] + extra + reply.headers:
        head += "%s: %s\r\n" % (name, value)
    return (head + "\r\n").encode("latin-1", "replace")


def send_shaped(conn, reply, fault, stopping):
    """Sends the reply as the fault says; the connection closes afterwards."""
    action = fault["action"]
    body = reply.body
    try:
        if action == "cut":
            keep = int(fault.get("keep", len(body) // 2))
            if "keep_before" in fault and body.find(fault["keep_before"].encode("latin-1")) >= 0:
                keep = body.find(fault["keep_before"].encode("latin-1"))
            keep = min(keep, max(len(body) - 1, 0))
            conn.sendall(reply_head(reply, [("Content-Length", str(len(body))), ("Connection", "close")])
                         + body[:keep])
        elif action == "cut_chunked":
            keep = min(int(fault.get("keep", len(body) // 2)), len(body))
            conn.sendall(reply_head(reply, [("Transfer-Encoding", "chunked"), ("Connection", "close")])
                         + b"%x\r\n" % keep + body[:keep] + b"\r\nzz\r\n" + body[keep:])
        elif action == "slow_body":
            rate = float(fault.get("bytes_per_second", 1))
            conn.sendall(reply_head(reply, [("Content-Length", str(len(body))), ("Connection", "close")]))
            for at in range(len(body)):
                if stopping.wait(1.0 / rate):
                    return
                conn.sendall(body[at:at + 1])
        elif action == "huge":
            size = max(int(fault.get("bytes", DEFAULT_HUGE_BYTES)), len(body))
            extra = [("Connection", "close")]
            if int(fault.get("length", 1)):
                extra.insert(0, ("Content-Length", str(size)))
            conn.sendall(reply_head(reply, extra) + body)
            padding = b" " * 65536
            left = size - len(body)
            while left > 0 and not stopping.is_set():
                piece = padding[:min(left, len(padding))]
                conn.sendall(piece)
                left -= len(piece)
    except OSError:
        pass


class Request:
    pass


def read_request(rfile):
    """The next request on the connection, or None at its end or on bad input."""
    head = b""
    line = rfile.readline(MAX_HEADER_BYTES + 1)
    while line in (b"\r\n", b"\n"):
        line = rfile.readline(MAX_HEADER_BYTES + 1)
    if not line:
        return None
    head += line
    parts = line.rstrip(b"\r\n").split(b" ")
    if len(parts) != 3:
        return None
    request = Request()
    request.method, request.target, request.version = parts
    request.headers = []
    while True:
        line = rfile.readline(MAX_HEADER_BYTES + 1)
        if not line:
            return None
        head += line
        if len(head) > MAX_HEADER_BYTES:
            request.too_big = True
            return request
        if line in (b"\r\n", b"\n"):
            break
        name, _, value = line.rstrip(b"\r\n").partition(b":")
        request.headers.append((name, value.strip()))
    request.too_big = False
    request.raw_head = head
    target = request.target
    request.host = None
    if target.lower().startswith(b"http://") or target.lower().startswith(b"https://"):
        split = urllib.parse.urlsplit(latin1(target))
        request.host = split.netloc
        target = (split.path or "/").encode("latin-1") + (b"?" + split.query.encode("latin-1")
                                                          if split.query else b"")
    for name, value in request.headers:
        if name.lower() == b"host" and request.host is None:
            request.host = latin1(value)
    path, _, query = target.partition(b"?")
    request.path, request.query = path, query
    length = 0
    chunked = False
    for name, value in request.headers:
        if name.lower() == b"content-length":
            try:
                length = int(value)
            except ValueError:
                return None
        elif name.lower() == b"transfer-encoding" and b"chunked" in value.lower():
            chunked = True
    if chunked:
        body = b""
        while True:
            size_line = rfile.readline(1024)
            if not size_line:
                return None
            size = int(size_line.split(b";")[0].strip() or b"0", 16)
            if size == 0:
                while rfile.readline(MAX_HEADER_BYTES) not in (b"\r\n", b"\n", b""):
                    pass
                break
            body += rfile.read(size)
            rfile.readline(16)
        request.body = body
    else:
        request.body = rfile.read(length) if length > 0 else b""
        if len(request.body) != length:
            return None
    return request


def wants_keep_alive(request):
    """HTTP/1.1 keeps the connection unless the client asks to close it."""
    if request.version != b"HTTP/1.1":
        return False
    for name, value in request.headers:
        if name.lower() == b"connection" and b"close" in value.lower():
            return False
    return True


def write_reply(conn, reply, keep_alive=False):
    head = "HTTP/1.1 %d %s\r\n" % (reply.status, REASONS.get(reply.status, "Status"))
    lines = [("Server", "fake-forum"), ("Content-Type", reply.content_type),
             ("Content-Length", str(len(reply.body))),
             ("Connection", "keep-alive" if keep_alive else "close")] + reply.headers
    for name, value in lines:
        head += "%s: %s\r\n" % (name, value)
    head += "\r\n"
    conn.sendall(head.encode("latin-1", "replace") + reply.body)


class Handler(socketserver.BaseRequestHandler):
    """One connection: requests one after the other while both sides keep it
    open; closed when the client asks, after a reply that has to close it, or
    when no request comes within the idle time."""

    def handle(self):
        service = self.server.service
        conn = self.request
        connection = service.new_connection()
        rfile = conn.makefile("rb")
        served = 0
        try:
            while True:
                keep_alive, idle_timeout, cost = service.connection_settings()
                # The idle time also bounds how long the client may take to send
                # the request; the reply is written without a time limit.
                conn.settimeout(idle_timeout if idle_timeout > 0 else None)
                try:
                    request = read_request(rfile)
                except (socket.timeout, ValueError):
                    return
                conn.settimeout(None)
                if request is None:
                    return
                request.connection = connection
                if request.too_big:
                    write_reply(conn, Reply(431, b"request header too large", "text/plain"))
                    return
                if served == 0 and cost > 0 and not latin1(request.path).startswith("/control/"):
                    time.sleep(cost)
                reply = service.handle(request, conn, reused=served > 0)
                if reply is None:
                    return
                keep = keep_alive and wants_keep_alive(request)
                write_reply(conn, reply, keep)
                served += 1
                if not keep:
                    return
        except OSError:
            pass
        finally:
            try:
                rfile.close()
            except OSError:
                pass


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True
    request_queue_size = 512


# ---- Command line -----------------------------------------------------------------

def scenario_from_options(options):
    data = {}
    if options.scenario:
        with open(options.scenario, "rb") as handle:
            data = json.loads(handle.read().decode(options.scenario_encoding))
    accounts = data.setdefault("accounts", [])
    for text in options.account or []:
        pieces = text.split(":")
        if len(pieces) < 3:
            raise SystemExit("--account wants USER:PASSWORD:TOKEN[:captcha]")
        accounts.append({"user": pieces[0], "password": pieces[1], "bduss": pieces[2],
                         "captcha": len(pieces) > 3 and pieces[3] == "captcha"})
    for text in options.forum or []:
        pieces = text.split(":")
        owner = next((a for a in accounts if a["user"] == pieces[0]), None)
        if owner is None or len(pieces) < 2:
            raise SystemExit("--forum wants USER:NAME[:LEVEL[:EXP]] of an account given before")
        forum = {"name": pieces[1]}
        if len(pieces) > 2:
            forum["level"] = pieces[2]
        if len(pieces) > 3:
            forum["exp"] = pieces[3]
        owner.setdefault("forums", []).append(forum)
    for text in options.fault or []:
        prefix, _, rest = text.partition("=")
        action, _, argument = rest.partition(":")
        fault = {"path": prefix, "action": action}
        if argument:
            names = {"delay": "ms", "big_headers": "bytes", "huge": "bytes", "cut": "keep", "cut_chunked": "keep",
                     "slow_body": "bytes_per_second"}
            fault[names.get(action, "code")] = int(argument)
        data.setdefault("faults", []).append(fault)
    if options.latency_ms is not None:
        data["latency_ms"] = options.latency_ms
    if options.connection_cost_ms is not None:
        data["connection_cost_ms"] = options.connection_cost_ms
    if options.idle_timeout_ms is not None:
        data["idle_timeout_ms"] = options.idle_timeout_ms
    if options.no_keep_alive:
        data["keep_alive"] = False
    return Scenario(data)


def main():
    parser = argparse.ArgumentParser(description="A fake Baidu forum service on 127.0.0.1 for tests.")
    parser.add_argument("--port", type=int, default=0, help="port to listen on; 0 picks a free one")
    parser.add_argument("--scenario", help="scenario JSON file")
    parser.add_argument("--scenario-encoding", default="utf-8", help="text encoding of the scenario file")
    parser.add_argument("--log", help="request log, one JSON line per request (appended)")
    parser.add_argument("--account", action="append", help="USER:PASSWORD:TOKEN[:captcha]")
    parser.add_argument("--forum", action="append", help="USER:NAME[:LEVEL[:EXP]]")
    parser.add_argument("--fault", action="append", help="PATHPREFIX=ACTION[:NUMBER]")
    parser.add_argument("--latency-ms", type=int, help="delay before every reply")
    parser.add_argument("--connection-cost-ms", type=int,
                        help="extra delay before the first reply on a new connection")
    parser.add_argument("--idle-timeout-ms", type=int,
                        help="close a kept-alive connection when no request comes within this time")
    parser.add_argument("--no-keep-alive", action="store_true", help="close the connection after every reply")
    parser.add_argument("--exit-on-stdin-eof", action="store_true",
                        help="stop when standard input closes (the test that started it is gone)")
    options = parser.parse_args()

    service = ForumService(scenario_from_options(options), options.log)
    server = Server(("127.0.0.1", options.port), Handler)
    server.service = service
    print("LISTENING 127.0.0.1 %d" % server.server_address[1], flush=True)

    if options.exit_on_stdin_eof:
        def watch_stdin():
            while sys.stdin.buffer.read(4096):
                pass
            os._exit(0)
        threading.Thread(target=watch_stdin, daemon=True).start()

    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        service.stopping.set()
        server.server_close()


if __name__ == "__main__":
    main()
