"""Checks of the fake forum service against its own running server.

The client side of every request is built here from the client API's rules
(not from the server's code), so a digest the server accepts is one the
program's own computation would produce.
"""

import base64
import hashlib
import http.client
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
SALT = "tiebaclient!!!"

SCENARIO = {
    "accounts": [
        {"user": "张三", "password": "密码1", "bduss": "TOKEN-ZHANG",
         "forums": [{"name": "李", "level": 7, "exp": 321}, "abc", {"name": "吧 名", "level": 2, "exp": 0}],
         "per_page": 2},
        {"user": "bob", "password": "pw", "bduss": "TOKEN-BOB", "captcha": True, "captcha_answer": "x7k2"},
        {"user": "banned", "password": "pw", "bduss": "TOKEN-BANNED", "sign_error": "2280015"},
        {"user": "expired", "password": "pw", "bduss": "TOKEN-EXPIRED", "session_valid": False},
    ],
    "sign_errors": [
        {"forum": "merged", "code": "340006"},
        {"forum": "busy", "code": "160003", "count": 1},
    ],
    "qr_hold_ms": 300,
}


def escape_all(text):
    """The program's urlEncodeUtf8: every UTF-8 byte as %XX."""
    return "".join("%%%02X" % b for b in text.encode("utf-8"))


def client_sign(param_text):
    """The client's digest: decode, drop every "&", add the salt, "+" to space, MD5."""
    decoded = urllib.parse.unquote_to_bytes(param_text)
    data = decoded.replace(b"&", b"") + SALT.encode("ascii")
    return hashlib.md5(data.replace(b"+", b" ")).hexdigest().upper()


class FakeForumTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        scenario_path = os.path.join(cls.tmp.name, "scenario.json")
        with open(scenario_path, "w", encoding="utf-8") as handle:
            json.dump(SCENARIO, handle, ensure_ascii=False)
        cls.log_path = os.path.join(cls.tmp.name, "log.jsonl")
        cls.server = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "fake_forum.py"), "--port", "0",
             "--scenario", scenario_path, "--log", cls.log_path],
            stdout=subprocess.PIPE)
        line = cls.server.stdout.readline().decode("ascii")
        cls.port = int(line.split()[2])

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        cls.server.wait()
        cls.server.stdout.close()
        cls.tmp.cleanup()

    def setUp(self):
        self.request("POST", "/control/reset")

    def request(self, method, target, body=b"", headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            connection.request(method, target, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, response.read(), response.getheaders()
        finally:
            connection.close()

    def get(self, target, bduss=None):
        headers = {"Cookie": "BDUSS=" + bduss} if bduss else {}
        return self.request("GET", target, headers=headers)

    def tbs(self, bduss):
        status, body, _ = self.get("/dc/common/tbs", bduss)
        self.assertEqual(status, 200)
        return json.loads(body)

    def sign(self, bduss, forum, tbs=None, tamper=False):
        if tbs is None:
            tbs = self.tbs(bduss)["tbs"]
        param = ("BDUSS=%s&_client_id=wappc_1234567890123_456&_client_type=2&_client_version=6.2.2"
                 "&fid=&kw=%s&tbs=%s&timestamp=%d" % (bduss, escape_all(forum), tbs, int(time.time() * 1000)))
        sign = client_sign(param)
        if tamper:
            sign = "0" * 32
        status, body, _ = self.request("POST", "/c/c/forum/sign", (param + "&sign=" + sign).encode("ascii"),
                                       {"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(status, 200)
        self.assertIn(b'"error_code":"', body)  # the code is always a quoted text
        return json.loads(body)

    def login(self, user, password, vcode=None, vcode_md5=None):
        passwd = escape_all(base64.b64encode(password.encode("gbk")).decode("ascii"))
        if vcode is None:
            param = ("_client_id=wappc_1406016634164_489&_client_type=4&_client_version=3.2.1&from=tieba"
                     "&net_type=1&passwd=%s&un=%s" % (passwd, escape_all(user)))
        else:
            param = ("_client_id=wappc_1406117502283_501&_client_type=2&_client_version=3.2.1&from=tieba"
                     "&net_type=1&passwd=%s&un=%s&vcode=%s&vcode_md5=%s"
                     % (passwd, escape_all(user), vcode, vcode_md5))
        status, body, _ = self.request("POST", "/c/s/login", (param + "&sign=" + client_sign(param)).encode("ascii"))
        self.assertEqual(status, 200)
        return body.decode("ascii")

    def log_records(self):
        with open(self.log_path, encoding="ascii") as handle:
            return [json.loads(line) for line in handle]

    # -- tbs

    def test_tbs_is_26_hex_digits_and_login_state(self):
        known = self.tbs("TOKEN-ZHANG")
        self.assertRegex(known["tbs"], r"^[0-9a-f]{26}$")
        self.assertEqual(known["is_login"], 1)
        self.assertEqual(self.tbs("TOKEN-ZHANG")["tbs"], known["tbs"])
        unknown = self.tbs("NOBODY")
        self.assertRegex(unknown["tbs"], r"^[0-9a-f]{26}$")
        self.assertEqual(unknown["is_login"], 0)
        _, body, _ = self.get("/dc/common/tbs", "TOKEN-ZHANG")
        self.assertRegex(body.decode("ascii"), r'^\{"tbs":"[0-9a-f]{26}","is_login":1\}$')

    # -- sign

    def test_first_sign_is_0_then_160002(self):
        first = self.sign("TOKEN-ZHANG", "李")
        self.assertEqual(first["error_code"], "0")
        self.assertEqual(first["user_info"]["is_sign_in"], 1)
        again = self.sign("TOKEN-ZHANG", "李")
        self.assertEqual(again["error_code"], "160002")
        self.assertEqual(again["error_msg"], "亲，你之前已经签过了")
        _, signed, _ = self.request("GET", "/control/signed")
        self.assertEqual(json.loads(signed), [["张三", "李"]])

    def test_bad_digest_unknown_bduss_and_wrong_tbs_fail(self):
        self.assertEqual(self.sign("TOKEN-ZHANG", "abc", tamper=True)["error_code"], "-1")
        self.assertEqual(self.sign("NOBODY", "abc")["error_code"], "1")
        self.assertEqual(self.sign("TOKEN-ZHANG", "abc", tbs="0" * 26)["error_code"], "1")
        self.assertEqual(self.sign("TOKEN-ZHANG", "abc", tbs="")["error_code"], "1")
        self.assertEqual(self.sign("TOKEN-ZHANG", "abc")["error_code"], "0")

    def test_digest_treats_plus_and_escaped_ampersand_like_the_client(self):
        # A forum name holding "+" and "&": the escapes %2B and %26 are in the body.
        self.assertEqual(self.sign("TOKEN-ZHANG", "a+b&c")["error_code"], "0")

    def test_configured_sign_errors(self):
        self.assertEqual(self.sign("TOKEN-ZHANG", "merged")["error_code"], "340006")
        self.assertEqual(self.sign("TOKEN-ZHANG", "merged")["error_code"], "340006")
        self.assertEqual(self.sign("TOKEN-ZHANG", "busy")["error_code"], "160003")
        self.assertEqual(self.sign("TOKEN-ZHANG", "busy")["error_code"], "0")
        self.assertEqual(self.sign("TOKEN-BANNED", "abc")["error_code"], "2280015")

    def test_a_new_day_fills_the_buckets_and_forgets_the_signs(self):
        scenario = dict(SCENARIO)
        scenario["sign_rate"] = {"per_second": 0, "burst": 1}
        scenario["sign_errors"] = [{"forum": "busy", "code": "2280007"}]
        self.request("POST", "/control/scenario", json.dumps(scenario, ensure_ascii=False).encode("utf-8"))
        try:
            self.assertEqual(self.sign("TOKEN-ZHANG", "abc")["error_code"], "0")
            self.assertEqual(self.sign("TOKEN-ZHANG", "abc")["error_code"], "340011")
            status, _, _ = self.request("POST", "/control/new-day", b"")
            self.assertEqual(status, 200)
            _, pace, _ = self.request("GET", "/control/pace")
            self.assertIn(b"\xe5\xbc\xa0\xe4\xb8\x89 0 0", pace)
            reply = self.sign("TOKEN-ZHANG", "busy")
            self.assertEqual((reply["error_code"], reply["error_msg"]), ("2280007", "签到服务忙，请稍后再试"))
        finally:
            self.request("POST", "/control/scenario", json.dumps(SCENARIO, ensure_ascii=False).encode("utf-8"))
            self.request("POST", "/control/new-day", b"")

    # -- login

    def test_login_gives_the_bduss_token(self):
        reply = self.login("张三", "密码1")
        self.assertNotIn("captchaservice", reply)
        self.assertIn('"BDUSS":"TOKEN-ZHANG|', reply)
        self.assertEqual(json.loads(reply)["error_code"], "0")

    def test_login_with_wrong_password_fails(self):
        reply = self.login("张三", "wrong")
        self.assertNotIn("BDUSS", reply)
        self.assertEqual(json.loads(reply)["error_code"], "4")
        self.assertNotIn("BDUSS", self.login("nobody", "pw"))

    def test_captcha_flow(self):
        first = self.login("bob", "pw")
        self.assertNotIn("BDUSS", first)
        anti = json.loads(first)["anti"]
        captcha_id = anti["vcode_md5"]
        self.assertTrue(captcha_id.startswith("captchaservice"))
        self.assertTrue(anti["vcode_pic_url"].endswith("/cgi-bin/genimage?" + captcha_id))
        # The program cuts the id from the first "captchaservice" to the next quote.
        self.assertEqual(re.search(r"captchaservice[^\"]*", first).group(0), captcha_id)

        status, image, headers = self.get("/cgi-bin/genimage?" + captcha_id)
        self.assertEqual(status, 200)
        self.assertTrue(image.startswith(b"\x89PNG\r\n\x1a\n"))

        wrong = self.login("bob", "pw", "nope", captcha_id)
        self.assertNotIn("BDUSS", wrong)
        # An answered captcha cannot be used again.
        self.assertNotIn("BDUSS", self.login("bob", "pw", "x7k2", captcha_id))

        second_id = json.loads(self.login("bob", "pw"))["anti"]["vcode_md5"]
        right = self.login("bob", "pw", "x7k2", second_id)
        self.assertIn('"BDUSS":"TOKEN-BOB|', right)

    # -- QR login

    def qr_channel(self):
        status, body, _ = self.get("/v2/api/getqrcode?lp=pc&qrloginfrom=pc&apiver=v3&tpl=tb")
        self.assertEqual(status, 200)
        reply = json.loads(body)
        self.assertEqual(reply["errno"], 0)
        self.assertRegex(reply["sign"], "^[0-9a-f]{32}$")
        self.assertIn("sign=" + reply["sign"], reply["imgurl"])
        return reply["sign"]

    def qr_poll(self, sign):
        status, body, _ = self.get("/channel/unicast?channel_id=%s&tpl=tb&apiver=v3" % sign)
        self.assertEqual(status, 200)
        return json.loads(body)

    def phone(self, sign, action, user=""):
        target = "/control/qr?channel=%s&action=%s" % (sign, action)
        if user:
            target += "&user=" + urllib.parse.quote(user)
        return self.request("POST", target)[0]

    def test_qr_login_scanned_confirmed_and_the_session_given_once(self):
        sign = self.qr_channel()
        started = time.monotonic()
        self.assertEqual(self.qr_poll(sign), {"errno": 1})
        self.assertGreaterEqual(time.monotonic() - started, 0.25)  # held for news
        self.assertEqual(self.phone(sign, "scan"), 200)
        scanned = self.qr_poll(sign)
        self.assertEqual((scanned["errno"], json.loads(scanned["channel_v"])), (0, {"status": 1}))
        self.assertEqual(self.phone(sign, "confirm", "张三"), 200)
        confirmed = json.loads(self.qr_poll(sign)["channel_v"])
        self.assertEqual(confirmed["status"], 0)
        self.assertEqual(self.phone(sign, "refuse"), 409)  # too late

        status, body, headers = self.get("/v3/login/main/qrbdusslogin?bduss=%s&qrcode=1&tpl=tb"
                                         % urllib.parse.quote(confirmed["v"]))
        self.assertEqual(status, 200)
        cookies = [v.split(";")[0] for n, v in headers if n.lower() == "set-cookie"]
        self.assertIn("BDUSS=TOKEN-ZHANG", cookies)
        self.assertTrue(any(c.startswith("STOKEN=") for c in cookies))
        self.assertEqual(json.loads(body)["data"]["user"]["username"], "张三")
        # The one-time token is spent.
        status, body, headers = self.get("/v3/login/main/qrbdusslogin?bduss=%s" % urllib.parse.quote(confirmed["v"]))
        self.assertNotEqual(json.loads(body)["errInfo"]["no"], "0")
        self.assertFalse([n for n, _ in headers if n.lower() == "set-cookie"])

    def test_qr_poll_wakes_when_the_phone_acts(self):
        sign = self.qr_channel()
        self.request("POST", "/control/scenario", json.dumps(dict(SCENARIO, qr_hold_ms=5000)).encode("utf-8"))
        try:
            import threading
            timer = threading.Timer(0.3, lambda: self.phone(sign, "refuse"))
            timer.start()
            started = time.monotonic()
            refused = self.qr_poll(sign)
            timer.join()
            self.assertLess(time.monotonic() - started, 3)
            self.assertEqual(json.loads(refused["channel_v"]), {"status": 2})
        finally:
            self.request("POST", "/control/scenario", json.dumps(SCENARIO).encode("utf-8"))

    def test_qr_channel_expires(self):
        self.request("POST", "/control/scenario", json.dumps(dict(SCENARIO, qr_lifetime_ms=200)).encode("utf-8"))
        try:
            sign = self.qr_channel()
            self.assertEqual(self.qr_poll(sign)["errno"], 2)
            self.assertEqual(self.phone(sign, "confirm", "张三"), 404)
            self.assertEqual(self.qr_poll("unknown")["errno"], 2)
            status, body, _ = self.request("GET", "/control/qr")
            self.assertIn([sign, "expired"], json.loads(body))
        finally:
            self.request("POST", "/control/scenario", json.dumps(SCENARIO).encode("utf-8"))

    def test_qr_confirm_needs_a_known_user(self):
        sign = self.qr_channel()
        self.assertEqual(self.phone(sign, "confirm", "nobody"), 400)
        self.assertEqual(self.phone(sign, "wave"), 409)

    def test_unknown_captcha_image_is_not_found(self):
        status, body, _ = self.get("/cgi-bin/genimage?captchaserviceunknown")
        self.assertEqual(status, 404)
        self.assertEqual(body, b"")

    # -- liked forums

    def liked_page(self, page, bduss="TOKEN-ZHANG"):
        status, body, _ = self.get("/f/like/mylike?&pn=%d" % page, bduss)
        self.assertEqual(status, 200)
        return body

    def test_liked_pages_list_the_forums_as_the_program_reads_them(self):
        names = []
        for page in (1, 2, 3):
            body = self.liked_page(page)
            matches = re.findall(rb'f?kw=(.*?)"', body, re.IGNORECASE)
            decoded = [urllib.parse.unquote_to_bytes(m.replace(b"+", b" ")) for m in matches]
            kept = [d for d in decoded if b"&lv_t=lv_nav_intro" not in d]
            self.assertEqual(len(matches), 3 * len(kept))
            levels = re.findall(rb'like_badge_lv">(.*?)<', body, re.IGNORECASE)
            exps = re.findall(rb'lv_nav_intro">(\d*)</a></td><td>', body, re.IGNORECASE)
            self.assertEqual(len(levels), len(kept))
            self.assertEqual(len(exps), len(kept))
            names.append((kept, levels, exps))
        self.assertEqual(names[0], (["李".encode("gbk"), b"abc"], [b"7", b"2"], [b"321", b"20"]))
        self.assertEqual(names[1], (["吧 名".encode("gbk")], [b"2"], [b"0"]))
        self.assertEqual(names[2], ([], [], []))

    def test_liked_page_escapes_names_in_gbk(self):
        self.assertIn(b'href="/f?kw=%C0%EE"', self.liked_page(1))

    def test_liked_page_writes_a_space_as_plus(self):
        self.assertIn(b'href="/f?kw=%B0%C9+%C3%FB"', self.liked_page(2))

    def test_liked_page_without_valid_bduss_has_no_rows(self):
        self.assertNotIn(b"kw=", self.liked_page(1, "NOBODY"))
        self.assertNotIn(b"kw=", self.liked_page(1, None))

    # -- session check and update page

    def test_session_page_shows_the_user_only_for_a_valid_bduss(self):
        target = "/?frompc=1&&device=mobile&bd_page_type=0&pu=&init=middle"
        self.assertIn("张三".encode("utf-8"), self.get(target, "TOKEN-ZHANG")[1])
        self.assertNotIn(b"expired", self.get(target, "TOKEN-EXPIRED")[1])
        self.assertNotIn("张三".encode("utf-8"), self.get(target, "NOBODY")[1])

    def test_update_page(self):
        self.assertIn(b"NewVer:1.6.2 END;", self.get("/update.txt")[1])

    # -- log, faults, control

    def test_log_holds_every_byte_of_the_request(self):
        body = b"a=%C0&b=\xc0\xee"
        self.request("POST", "/test/echo?q=1", body, {"Cookie": "BDUSS=x"})
        record = self.log_records()[-1]
        self.assertEqual(record["method"], "POST")
        self.assertEqual(record["path"], "/test/echo")
        self.assertEqual(record["query"], "q=1")
        self.assertEqual(record["body"].encode("latin-1"), body)
        self.assertIn(["Cookie", "BDUSS=x"], record["headers"])

    def test_faults_and_scenario_change(self):
        scenario = dict(SCENARIO)
        scenario["faults"] = [
            {"path": "/dc/common/tbs", "action": "status", "code": 503, "count": 1},
            {"path": "/update.txt", "action": "body", "body": "replaced"},
            {"path": "/f/like/mylike?&pn=2", "action": "empty"},
            {"path": "/download", "action": "delay", "ms": 300},
        ]
        status, _, _ = self.request("POST", "/control/scenario",
                                    json.dumps(scenario, ensure_ascii=False).encode("utf-8"))
        self.assertEqual(status, 200)
        try:
            self.assertEqual(self.get("/dc/common/tbs", "TOKEN-ZHANG")[0], 503)
            self.assertEqual(self.get("/dc/common/tbs", "TOKEN-ZHANG")[0], 200)
            self.assertEqual(self.get("/update.txt")[1], b"replaced")
            self.assertEqual(self.liked_page(2), b"")
            started = time.monotonic()
            self.get("/download")
            self.assertGreaterEqual(time.monotonic() - started, 0.3)
            with self.assertRaises((http.client.HTTPException, ConnectionError)):
                self.get("/test/drop")
        finally:
            self.request("POST", "/control/scenario", json.dumps(SCENARIO, ensure_ascii=False).encode("utf-8"))

    # -- connections

    def set_scenario(self, **settings):
        scenario = dict(SCENARIO, **settings)
        status, _, _ = self.request("POST", "/control/scenario",
                                    json.dumps(scenario, ensure_ascii=False).encode("utf-8"))
        self.assertEqual(status, 200)

    def exchange(self, connection, target, headers=None):
        connection.request("GET", target, headers=headers or {})
        response = connection.getresponse()
        return response.read(), response.getheader("Connection")

    def test_connections_are_kept_alive_and_logged(self):
        first = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        second = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            self.assertEqual(self.exchange(first, "/test/echo/one")[1], "keep-alive")
            self.exchange(first, "/test/echo/two")
            self.exchange(second, "/test/echo/three")
            _, header = self.exchange(first, "/test/echo/four", {"Connection": "close"})
            self.assertEqual(header, "close")
        finally:
            first.close()
            second.close()
        conns = {r["path"]: r["conn"] for r in self.log_records() if r["path"].startswith("/test/echo/")}
        self.assertEqual(conns["/test/echo/one"], conns["/test/echo/two"])
        self.assertEqual(conns["/test/echo/one"], conns["/test/echo/four"])
        self.assertNotEqual(conns["/test/echo/one"], conns["/test/echo/three"])

    def test_drop_on_a_reused_connection_waits_for_a_new_one(self):
        self.set_scenario(faults=[{"path": "/test/echo/dropped", "action": "drop", "count": 1}])
        try:
            connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
            try:
                self.exchange(connection, "/test/echo/first")
                connection.auto_open = 0
                with self.assertRaises((http.client.HTTPException, ConnectionError)):
                    self.exchange(connection, "/test/echo/dropped")
            finally:
                connection.close()
            self.assertNotIn("/test/echo/dropped", [r["path"] for r in self.log_records()])
            # On a new connection the fault applies, once.
            with self.assertRaises((http.client.HTTPException, ConnectionError)):
                self.get("/test/echo/dropped")
            self.assertEqual(self.get("/test/echo/dropped")[0], 200)
            self.assertEqual([r["path"] for r in self.log_records()].count("/test/echo/dropped"), 2)
        finally:
            self.set_scenario()

    def test_idle_connection_is_closed(self):
        self.set_scenario(idle_timeout_ms=200)
        try:
            connection = socket.create_connection(("127.0.0.1", self.port), timeout=10)
            with connection:
                connection.sendall(b"GET /test/echo HTTP/1.1\r\nHost: x\r\n\r\n")
                started = time.monotonic()
                received = b""
                while True:
                    data = connection.recv(65536)
                    if not data:
                        break
                    received += data
            self.assertIn(b"Connection: keep-alive", received)
            self.assertLess(time.monotonic() - started, 5)
        finally:
            self.set_scenario()

    def test_no_keep_alive_closes_after_every_reply(self):
        self.set_scenario(keep_alive=False)
        try:
            connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
            try:
                self.assertEqual(self.exchange(connection, "/test/echo")[1], "close")
            finally:
                connection.close()
        finally:
            self.set_scenario()

    def test_new_connection_costs_its_delay_once(self):
        self.set_scenario(connection_cost_ms=300)
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            timings = []
            for _ in range(2):
                started = time.monotonic()
                self.exchange(connection, "/test/echo")
                timings.append(time.monotonic() - started)
            self.assertGreaterEqual(timings[0], 0.3)
            self.assertLess(timings[1], 0.3)
        finally:
            connection.close()
            self.set_scenario()

    def test_endless_replies_stop_after_their_time(self):
        for target, marker in (("/test/endless?seconds=0.5", b"\r\n\r\nendless body\n"),
                               ("/test/endless-headers?seconds=0.5", b"\r\nX-Endless: hhh")):
            with self.subTest(target=target):
                connection = socket.create_connection(("127.0.0.1", self.port), timeout=10)
                with connection:
                    connection.sendall(b"GET " + target.encode("ascii") + b" HTTP/1.1\r\nHost: x\r\n\r\n")
                    started = time.monotonic()
                    head = b""
                    total = 0
                    while True:
                        data = connection.recv(1 << 20)
                        if not data:
                            break
                        if len(head) < 4096:
                            head += data[:4096]
                        total += len(data)
                self.assertIn(marker, head)
                self.assertGreater(total, 1 << 20)
                self.assertLess(time.monotonic() - started, 5)

    def raw_exchange(self, target, bduss=None):
        """Everything the server sends for one GET until it closes."""
        connection = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        with connection:
            cookie = b"Cookie: BDUSS=" + bduss.encode("ascii") + b"\r\n" if bduss else b""
            connection.sendall(b"GET " + target.encode("ascii") + b" HTTP/1.1\r\nHost: x\r\n" + cookie + b"\r\n")
            data = b""
            while True:
                piece = connection.recv(1 << 16)
                if not piece:
                    return data
                data += piece

    def test_shaping_faults(self):
        self.set_scenario(faults=[
            {"path": "/f/like/mylike", "action": "first_page"},
            {"path": "/dc/common/tbs", "action": "cut", "keep": 5},
            {"path": "/update.txt", "action": "cut_chunked", "keep": 3},
            {"path": "/download", "action": "huge", "bytes": 300000, "length": 0},
        ])
        try:
            # Every page number gets page 1.
            self.assertEqual(self.liked_page(2), self.liked_page(1))
            self.assertIn(b"kw=%C0%EE", self.liked_page(5))
            # The whole length announced, five bytes sent, then the end.
            head, _, body = self.raw_exchange("/dc/common/tbs", "TOKEN-ZHANG").partition(b"\r\n\r\n")
            length = int(re.search(rb"Content-Length: (\d+)", head).group(1))
            self.assertGreater(length, 5)
            self.assertEqual(body, b'{"tbs')
            # A chunk of three bytes, then a chunk-size line that is no number.
            head, _, body = self.raw_exchange("/update.txt").partition(b"\r\n\r\n")
            self.assertIn(b"Transfer-Encoding: chunked", head)
            self.assertTrue(body.startswith(b"3\r\nNew\r\nzz\r\n"))
            # Padded to its size without a length, ended by closing.
            head, _, body = self.raw_exchange("/download").partition(b"\r\n\r\n")
            self.assertNotIn(b"Content-Length", head)
            self.assertEqual(len(body), 300000)
            self.assertTrue(body.startswith("<html><body>下载".encode("gbk")))
            self.assertEqual(body.rstrip(b" ")[-7:], b"</html>")
        finally:
            self.set_scenario()

    def test_slow_body_dribbles_its_bytes(self):
        started = time.monotonic()
        head, _, body = self.raw_exchange("/test/slow-body?bytes=4&bytes_per_second=10").partition(b"\r\n\r\n")
        self.assertIn(b"Content-Length: 4", head)
        self.assertEqual(body, b"0123")
        self.assertGreaterEqual(time.monotonic() - started, 0.35)

    def test_big_headers_fault(self):
        _, _, headers = self.get("/test/big-headers?bytes=3000")
        padding = dict(headers)["X-Padding"]
        self.assertEqual(len(padding), 3000)


if __name__ == "__main__":
    unittest.main()
