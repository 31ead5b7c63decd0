"""Local stand-ins for the notification services, for the tests.

One HTTP server that answers each service's documented request (ntfy's JSON
publish, Gotify's /message, Telegram's sendMessage, Bark's /push, PushPlus's
/send, ServerChan's /KEY.send, Apprise's JSON webhook) and checks it, and SMTP
servers (aiosmtpd) that require STARTTLS and AUTH (one offering only LOGIN,
one only PLAIN) with a certificate from a CA made for the run.

Usage: receivers.py DIR   (prints one JSON line with the ports, then serves
until its standard input closes). Every notice received is one JSON line in
DIR/received.jsonl: service, ok, problems, title, message and what else the
test looks at.
"""

import datetime
import email
import email.policy
import ipaddress
import json
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

OUT_DIR = sys.argv[1]
LOG = os.path.join(OUT_DIR, "received.jsonl")
LOG_LOCK = threading.Lock()
SMTP_USER = "robot@example.test"
SMTP_PASSWORD = "p@ss:w0rd-smtp"
FLAKY = {}
STOP = threading.Event()


def log(entry):
    with LOG_LOCK, open(LOG, "a", encoding="utf-8") as out:
        out.write(json.dumps(entry, ensure_ascii=False) + "\n")


def make_certificates():
    def name(common):
        return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common)])

    now = datetime.datetime.now(datetime.timezone.utc)
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca = (x509.CertificateBuilder().subject_name(name("Dovrane test CA")).issuer_name(name("Dovrane test CA"))
          .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=2))
          .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
          .add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True, crl_sign=True,
                                       content_commitment=False, key_encipherment=False, data_encipherment=False,
                                       key_agreement=False, encipher_only=False, decipher_only=False), critical=True)
          .sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    cert = (x509.CertificateBuilder().subject_name(name("localhost")).issuer_name(ca.subject)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=2))
            .add_extension(x509.SubjectAlternativeName([x509.DNSName("localhost"),
                                                        x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]),
                           critical=False)
            .sign(ca_key, hashes.SHA256()))
    paths = {n: os.path.join(OUT_DIR, n) for n in ("ca.pem", "server.pem", "server.key")}
    with open(paths["ca.pem"], "wb") as f:
        f.write(ca.public_bytes(serialization.Encoding.PEM))
    with open(paths["server.pem"], "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(paths["server.key"], "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    return paths


class Check:
    def __init__(self):
        self.problems = []

    def expect(self, condition, problem):
        if not condition:
            self.problems.append(problem)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body):
        data = json.dumps(body, ensure_ascii=False).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_PUT(self):
        self.do_POST()

    def do_GET(self):
        self.reply(405, {"error": "method"})

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(length)
        path = urllib.parse.urlsplit(self.path).path
        headers = {k.lower(): v for k, v in self.headers.items()}
        entry = {"method": self.command, "path": path, "headers": headers}
        check = Check()
        content_type = headers.get("content-type", "")

        def as_json():
            check.expect(content_type.startswith("application/json"), "content type " + content_type)
            try:
                return json.loads(raw.decode("utf-8"))
            except (UnicodeDecodeError, ValueError):
                check.problems.append("body is not UTF-8 JSON")
                return {}

        status, answer = 200, {"ok": True}
        if path == "/hang":
            STOP.wait(120)
            return
        if path.startswith("/flaky/"):
            # /flaky/N: N answers of 503, then success.
            FLAKY[path] = FLAKY.get(path, 0) + 1
            if FLAKY[path] <= int(path.split("/")[2]):
                log({"service": "flaky", "ok": False, "attempt": FLAKY[path]})
                return self.reply(503, {"error": "busy"})
            path = "/hook"
        if path.startswith("/status/"):
            code = int(path.split("/")[2])
            log({"service": "status", "ok": False, "status": code})
            return self.reply(code, {"error": "refused"})
        check.expect(self.command == "POST" or path == "/put-hook", "method " + self.command)

        if path in ("/", "/ntfy/"):
            # ntfy: publish as JSON, a POST to the server's root.
            entry["service"] = "ntfy"
            body = as_json()
            check.expect(isinstance(body.get("topic"), str) and body.get("topic"), "topic")
            entry.update(title=body.get("title"), message=body.get("message"), topic=body.get("topic"))
            entry["authorization"] = headers.get("authorization", "")
            answer = {"id": "x", "event": "message", "topic": body.get("topic")}
        elif path.endswith("/message"):
            # Gotify: POST /message, the application token in X-Gotify-Key.
            entry["service"] = "gotify"
            body = as_json()
            check.expect(headers.get("x-gotify-key"), "X-Gotify-Key")
            check.expect(isinstance(body.get("priority"), int), "priority")
            entry.update(title=body.get("title"), message=body.get("message"), token=headers.get("x-gotify-key"))
            if headers.get("x-gotify-key") == "wrong-token":
                status, answer = 401, {"error": "Unauthorized", "errorCode": 401}
            else:
                answer = {"id": 1, "appid": 1, "message": body.get("message"), "title": body.get("title")}
        elif path.startswith("/telegram/bot") and path.endswith("/sendMessage"):
            entry["service"] = "telegram"
            body = as_json()
            entry.update(token=path[len("/telegram/bot"):-len("/sendMessage")], chat=body.get("chat_id"),
                         message=body.get("text"), title=None)
            check.expect(isinstance(body.get("text"), str), "text")
            answer = {"ok": True, "result": {"message_id": 1}}
        elif path.endswith("/push"):
            entry["service"] = "bark"
            body = as_json()
            check.expect(body.get("device_key"), "device_key")
            entry.update(title=body.get("title"), message=body.get("body"), token=body.get("device_key"))
            answer = {"code": 200, "message": "success", "timestamp": int(time.time())}
        elif path == "/pushplus/send":
            entry["service"] = "pushplus"
            body = as_json()
            check.expect(body.get("token"), "token")
            check.expect(body.get("template") in ("txt", "html", "markdown"), "template")
            entry.update(title=body.get("title"), message=body.get("content"), token=body.get("token"))
            answer = {"code": 200, "msg": "请求成功", "data": "x"}
        elif path.startswith("/serverchan/") and path.endswith(".send"):
            entry["service"] = "serverchan"
            check.expect(content_type.startswith("application/x-www-form-urlencoded"), "form body")
            form = urllib.parse.parse_qs(raw.decode("ascii"), keep_blank_values=True)
            check.expect("title" in form, "title")
            entry.update(title=form.get("title", [""])[0], message=form.get("desp", [""])[0],
                         token=path[len("/serverchan/"):-len(".send")])
            answer = {"code": 0, "message": "", "data": {"pushid": "1"}}
        else:
            # Apprise's JSON webhook.
            entry["service"] = "json"
            body = as_json()
            check.expect(body.get("version") == "1.0", "version")
            check.expect(body.get("type") == "info", "type")
            entry.update(title=body.get("title"), message=body.get("message"))
            entry["authorization"] = headers.get("authorization", "")
            entry["x-token"] = headers.get("x-token", "")
        entry["problems"] = check.problems
        entry["ok"] = not check.problems
        log(entry)
        self.reply(status, answer)


class MailHandler:
    def __init__(self, name):
        self.name = name

    async def handle_DATA(self, server, session, envelope):
        message = email.message_from_bytes(envelope.content, policy=email.policy.default)
        problems = []
        if message.get_content_type() != "text/plain":
            problems.append("content type")
        if message.get_content_charset() != "utf-8":
            problems.append("charset")
        try:
            body = message.get_content()
        except (LookupError, ValueError) as error:
            body, problems = "", problems + [str(error)]
        log({"service": "mail", "server": self.name, "ok": not problems, "problems": problems,
             "title": str(message["subject"]), "message": body.replace("\r\n", "\n").rstrip("\n"),
             "from": envelope.mail_from, "to": envelope.rcpt_tos, "tls": session.ssl is not None,
             "mechanism": getattr(session, "auth_mechanism", None), "raw": envelope.content.decode("ascii", "replace")})
        return "250 OK"


def authenticator(server, session, envelope, mechanism, auth_data):
    session.auth_mechanism = mechanism
    good = auth_data.login == SMTP_USER.encode() and auth_data.password == SMTP_PASSWORD.encode()
    if not good:
        log({"service": "mail-auth", "ok": False, "mechanism": mechanism})
    # handled=False: the server answers 535 itself.
    return AuthResult(success=good, handled=False)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_smtp(name, paths, only):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(paths["server.pem"], paths["server.key"])
    exclude = [m for m in ("LOGIN", "PLAIN") if m != only]
    for _ in range(5):
        port = free_port()
        controller = Controller(MailHandler(name), hostname="127.0.0.1", port=port, tls_context=context,
                                require_starttls=True, authenticator=authenticator, auth_required=True,
                                auth_require_tls=True, auth_exclude_mechanism=exclude)
        try:
            controller.start()
            return controller, port
        except Exception:  # the port was taken meanwhile
            continue
    raise RuntimeError("no SMTP port")


def main():
    paths = make_certificates()
    httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    httpd.daemon_threads = True
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    login, login_port = start_smtp("login", paths, "LOGIN")
    plain, plain_port = start_smtp("plain", paths, "PLAIN")
    print(json.dumps({"http": httpd.server_address[1], "smtp_login": login_port, "smtp_plain": plain_port,
                      "ca": paths["ca.pem"], "smtp_user": SMTP_USER, "smtp_password": SMTP_PASSWORD}), flush=True)
    sys.stdin.read()
    STOP.set()
    login.stop()
    plain.stop()
    httpd.shutdown()


if __name__ == "__main__":
    main()
