"""Whole-program scenarios: the built program, unchanged, used as a user uses
it, against the fake forum service on a private network.

Run one scenario through run_e2e.sh, which makes the namespaces:
    run_e2e.sh --binary build/src/main/dovrane --fake tests/fake_service/fake_forum.py \
               --out build/e2e/NAME --scenario NAME
"""

import argparse
import json
import collections
import os
import pathlib
import signal
import subprocess
import sys
import time
import traceback
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import program_files as files  # noqa: E402
import wire_checks as wire  # noqa: E402
from sandbox import Sandbox  # noqa: E402

SCENARIOS = {}


def scenario(function):
    SCENARIOS[function.__name__.replace("_", "-")] = function
    return function


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def summary_lines(text):
    return text.replace("\r\n", "\n").split("\n")


def bracketed(text):
    """'[a],[b],' -> Counter of names."""
    expect(text == "" or text.endswith("],"), f"not a bracketed list: {text!r}")
    return collections.Counter(piece[1:] for piece in text.split("],")[:-1])


def no_secret_in(output, secrets):
    for secret in secrets:
        expect(secret.encode("utf-8") not in output and secret.encode("gbk") not in output,
               "the program's output holds a password or token")


# -- scenarios ---------------------------------------------------------------

@scenario
def first_start(box):
    """An empty home: the program makes its data directory and files and waits."""
    box.start_fake({})
    program = box.start_program()
    app = box.wait_window(program)
    box.wait_status(app, 1, "账号：[0]个")
    box.desktop.wait_for("the update check", lambda: "/update.txt" in box.paths())
    time.sleep(1.5)
    expect(box.open_alerts(app) == [], f"unexpected message boxes: {box.open_alerts(app)}")
    box.shot("first-start")

    data = box.home / ".local/share/dovrane"
    expect(data.is_dir(), "no data directory under $XDG_DATA_HOME")
    expect(files.mode(data) == "0o700", f"data directory mode {files.mode(data)}")
    expect((data / "Sign_Tieba.txt").read_bytes() == b"", "Sign_Tieba.txt is not empty")
    expect(files.read_settings(data / "Sign.dat") == ["1", "1", "1", "5", "Sign_Tieba.txt"],
           f"default settings: {files.read_settings(data / 'Sign.dat')}")
    expect((data / "Sign_User.dat").read_bytes() == b"", "the account file is not empty")
    expect(not (box.home / ".config/dovrane/secret.key").exists(), "a key was made with nothing to protect")
    expect(not (box.home / ".config/autostart").exists(), "an autostart entry appeared by itself")

    expect(box.close_program(program) == 0, "the program did not end with status 0")
    expect(set(box.paths()) == {"/update.txt"}, f"requests on first start: {box.paths()}")


ZHANG = {"user": "张三", "password": "pw1", "bduss": "TOKENZS", "tbs": "0123456789abcdef0123456789",
         "forums": [{"name": "李", "level": 5, "exp": 123}, "abc", "a b", "merged", "busy"]}
ALICE = {"user": "alice", "password": "pw2", "bduss": "TOKENAL", "tbs": "abcdef0123456789abcdef0123",
         "forums": ["c++", "跳过我", "busy"]}
LI = {"user": "李四", "password": "pw3", "bduss": "TOKENLS", "tbs": "fedcba9876543210fedcba9876",
      "forums": ["繁體", "merged"]}
LOCAL_FORUMS = ["本地一", "local2"]
TBS = {a["bduss"]: a["tbs"] for a in (ZHANG, ALICE, LI)}


def write_data_dir(box, accounts, auto_sign, retry=True, threads=3, skip=(), local=()):
    data = box.out / "data"
    data.mkdir()
    (data / "Sign.dat").write_bytes(files.settings_bytes(retry_failed=retry, auto_sign=auto_sign, threads=threads))
    (data / "Sign_User.dat").write_bytes(
        files.account_file_bytes([(a["user"], a["password"], "BDUSS=" + a["bduss"]) for a in accounts]))
    (data / "Sign_NO.dat").write_bytes(files.skip_list_bytes(skip))
    (data / "Sign_Tieba.txt").write_bytes(b"".join(files.gbk(name) + b"\r\n" for name in local))
    return data


@scenario
def auto_sign(box):
    """Three accounts, a local list, a skip list, failures and the retry, all
    started by the program itself."""
    box.start_fake({"accounts": [ZHANG, ALICE, LI],
                    "sign_errors": [{"forum": "merged", "code": "110001"},
                                    {"forum": "busy", "code": "160003", "count": 1}],
                    "latency_ms": 20})
    data = write_data_dir(box, [ZHANG, ALICE, LI], auto_sign=True, skip=["跳过我"], local=LOCAL_FORUMS)
    before = {name: (data / name).read_bytes() for name in ("Sign.dat", "Sign_User.dat", "Sign_NO.dat",
                                                              "Sign_Tieba.txt")}
    program = box.start_program("--data-dir", str(data))
    app = box.wait_window(program)
    box.shot("auto-sign-running")
    window, caption, text = box.wait_alert(app, timeout=60)
    box.shot("auto-sign-summary")
    expect(caption == "任务完成", f"summary caption {caption!r}")
    lines = summary_lines(text)
    expect(len(lines) == 15 and lines[0] == "签到完毕！" and lines[2] == "本次签到失败的贴吧有："
           and lines[5] == "其中补签失败的有：" and lines[8] == "其中已跳过：", f"summary text {lines}")
    # Then each account's own counts.
    expect(lines[10:12] == ["", "各账号签到情况："]
           and [line.split(" ")[0] for line in lines[12:]] == ["[张三]", "[alice]", "[李四]"],
           f"the accounts' lines {lines[10:]}")
    expect(bracketed(lines[3]) == {"merged": 2, "busy": 1}, f"failed list {lines[3]!r}")
    expect(bracketed(lines[6]) == {"merged": 2}, f"retry-failed list {lines[6]!r}")
    expect(bracketed(lines[9]) == {"跳过我": 1}, f"skipped list {lines[9]!r}")
    box.answer_alert(window, app)

    box.wait_status(app, 0, "Qelvora")
    box.wait_status(app, 1, "账号：[3]个")
    box.wait_status(app, 2, "贴吧数：[16]个")
    time.sleep(1.0)
    expect(box.open_alerts(app) == [], "a second message box followed the summary")
    expect(program.poll() is None, "the program ended after the run")

    # Every sign request, one by one.
    signs = [wire.check_sign_request(r, TBS) for r in wire.sign_requests(box.requests())]
    per_pair = collections.Counter(signs)
    expected_first = [(a["bduss"], f) for a in (ZHANG, ALICE, LI)
                      for f in LOCAL_FORUMS + [x if isinstance(x, str) else x["name"] for x in a["forums"]]
                      if f != "跳过我"]
    expect(set(per_pair) == set(expected_first), f"signed pairs {sorted(per_pair)}")
    for pair in expected_first:
        tries = per_pair[pair]
        if pair[1] == "merged":
            expect(tries == 2, f"{pair} was tried {tries} times, expected once and once more in the retry")
        elif pair[1] != "busy":
            expect(tries == 1, f"{pair} was signed {tries} times")
    busy = [per_pair[p] for p in expected_first if p[1] == "busy"]
    expect(sorted(busy) == [1, 2], f"busy tries {busy}: the one that failed is retried once")
    expect(not any(f == "跳过我" for _, f in signs), "a forum on the skip list was signed")
    # One tbs per account, and a fresh one after every sign that failed.
    tbs_gets = [r for r in box.requests() if r["path"] == b"/dc/common/tbs"]
    failed_signs = sum(per_pair[p] for p in expected_first if p[1] == "merged") + 1
    expect(len(tbs_gets) == 3 + failed_signs, f"{len(tbs_gets)} tbs requests for 3 accounts and {failed_signs} failed signs")

    # The liked-forum pages went with each account's cookie.
    listing = [wire.header(r, "Cookie") for r in box.requests() if r["path"] == b"/f/like/mylike"]
    for account in (ZHANG, ALICE, LI):
        expect(("BDUSS=" + account["bduss"]).encode() in listing, f"no listing for {account['user']}")

    for name, content in before.items():
        expect((data / name).read_bytes() == content, f"{name} changed during a sign run")
    expect(box.close_program(program) == 0, "the program did not end with status 0")
    no_secret_in(box.output_of(program), [a["bduss"] for a in (ZHANG, ALICE, LI)]
                 + [a["password"] for a in (ZHANG, ALICE, LI)])


@scenario
def expired_session(box):
    """One account's session has ended: one box names it, the other account stays quiet."""
    expired = dict(ALICE, session_valid=False)
    box.start_fake({"accounts": [ZHANG, expired]})
    data = write_data_dir(box, [ZHANG, expired], auto_sign=False)
    program = box.start_program("--data-dir", str(data))
    app = box.wait_window(program)
    window, caption, text = box.wait_alert(app)
    box.shot("expired-session")
    expect(text == "aliceBDUSS失效！请重新登陆！", f"message {text!r}")
    box.answer_alert(window, app)
    box.wait_status(app, 1, "账号：[2]个")
    time.sleep(1.0)
    expect(box.open_alerts(app) == [], "more than one message box")
    checks = [wire.header(r, "Cookie") for r in box.requests() if r["path"] == b"/"]
    expect(sorted(checks) == [b"BDUSS=TOKENAL", b"BDUSS=TOKENZS"], f"session checks {checks}")
    expect(wire.sign_requests(box.requests()) == [], "a sign run started with automatic signing off")
    expect(box.close_program(program) == 0, "the program did not end with status 0")


def start_without_accounts(box, account):
    """The fake service knowing the account, and the program on an empty data
    directory, its window up with no account loaded."""
    box.start_fake({"accounts": [account]})
    data = box.out / "data"
    program = box.start_program("--data-dir", str(data))
    app = box.wait_window(program)
    box.wait_status(app, 1, "账号：[0]个")
    return data, program, app


def log_in_through_panel(box, app, account):
    """Opens the login panel, types the account and its password, ticks
    "记住密码" and presses "登陆", as a user does."""
    d = box.desktop
    d.click(d.find(app, name_is="账号登陆"), box.env)
    user_box = d.find(app, role_name="text", name_is="账号")
    d.wait_for("the login panel", lambda: d.centre(user_box)[0] < 50 + 374)
    d.set_text(user_box, account["user"])
    d.set_text(d.find(app, role_name="password text", name_is="密码"), account["password"])
    d.press(d.find(app, role_name="check box", name_is="记住密码"))
    d.press(d.find(app, role_name="push button", name_is="登陆"))


@scenario
def login_with_captcha(box):
    """A new account logs in through the login panel and answers a captcha."""
    account = {"user": "王五", "password": "密码pw+&", "bduss": "TOKENWW", "captcha": True,
               "captcha_answer": "k7yq", "forums": ["abc", "李"]}
    data, program, app = start_without_accounts(box, account)
    d = box.desktop
    log_in_through_panel(box, app, account)

    captcha_box = d.find(app, role_name="text", name_is="验证码")
    d.wait_for("the captcha box to open", lambda: d.is_enabled(captcha_box))
    d.wait_for("the captcha picture", lambda: any(r["path"] == b"/cgi-bin/genimage" for r in box.requests()))
    time.sleep(0.5)
    box.shot("login-captcha")
    # A wrong answer first: the refusal's new picture is fetched and shown, and the next answer goes with it.
    d.set_text(captcha_box, "XXXX")
    d.press(d.find(app, role_name="push button", name_is="登陆"))
    window, caption, text = box.wait_alert(app)
    expect(text == "登陆失败！验证码输入错误", f"message {text!r}")
    d.wait_for("the new captcha picture",
               lambda: len([r for r in box.requests() if r["path"] == b"/cgi-bin/genimage"]) == 2)
    box.shot("login-captcha-again")
    box.answer_alert(window, app)
    expect(d.text_of(captcha_box) == "", f"the answer box holds {d.text_of(captcha_box)!r}")
    expect(d.text_of(d.find(app, role_name="text", name_is="账号")) == account["user"], "the account was not kept")
    d.set_text(captcha_box, "K7YQ")
    d.press(d.find(app, role_name="push button", name_is="登陆"))
    box.wait_status(app, 1, "账号：[1]个")
    box.wait_status(app, 2, "贴吧数：[2]个")
    # No keyring runs on this desktop's bus: the key went to the file, and the status bar says so.
    box.wait_status(app, 0, "密钥存于文件中")
    expect(box.open_alerts(app) == [], f"message boxes after the login: {box.open_alerts(app)}")
    box.shot("login-done")

    logins = [wire.check_login_request(r) for r in box.requests() if r["path"] == b"/c/s/login"]
    pictures = [r["query"] for r in box.requests() if r["path"] == b"/cgi-bin/genimage"]
    expect(len(logins) == 3, f"{len(logins)} login requests")
    expect(len(pictures) == 2 and pictures[0] != pictures[1], f"captcha pictures {pictures}")
    expect("vcode" not in logins[0] and logins[1]["vcode"] == b"XXXX" and logins[1]["vcode_md5"] == pictures[0],
           f"first answer's fields {logins[1]}")
    expect(logins[2]["vcode"] == b"K7YQ" and logins[2]["vcode_md5"] == pictures[1],
           f"second answer's fields {logins[2]}")
    expect(urllib.parse.unquote_to_bytes(logins[2]["un"]) == account["user"].encode("utf-8"),
           f"un field {logins[2]['un']!r}")

    records = files.read_account_records(data / "Sign_User.dat")
    expect(len(records) == 1 and records[0][0] == files.gbk(account["user"]), f"records {records}")
    key = box.home / ".config/dovrane/secret.key"
    expect(files.mode(key) == "0o600", f"key file mode {files.mode(key)}")
    expect(files.reveal(records[0][1], key) == files.gbk(account["password"]), "stored password")
    stored_bduss = files.reveal(records[0][2], key)
    expect(stored_bduss.startswith(b"BDUSS=TOKENWW"), "stored BDUSS")
    raw = (data / "Sign_User.dat").read_bytes()
    expect(b"TOKENWW" not in raw and files.gbk(account["password"]) not in raw, "a secret is stored in the clear")
    expect(box.close_program(program) == 0, "the program did not end with status 0")
    no_secret_in(box.output_of(program), [account["password"], "TOKENWW"])


def phone(action, channel, user=None):
    """The phone, played by the fake's control request."""
    import urllib.request
    target = f"http://127.0.0.1/control/qr?channel={channel}&action={action}"
    if user:
        target += "&user=" + urllib.parse.quote(user)
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    with opener.open(urllib.request.Request(target, data=b"", method="POST"), timeout=10) as reply:
        expect(reply.status == 200, f"the phone's {action}: status {reply.status}")


def qr_channels():
    import urllib.request
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    with opener.open("http://127.0.0.1/control/qr", timeout=10) as reply:
        return json.loads(reply.read())


@scenario
def qr_login(box):
    """A new account logs in by QR code: the panel shows the code, the phone
    scans and confirms it, the account is saved and its forums are signed."""
    account = {"user": "赵六", "password": "", "bduss": "TOKENQR6", "tbs": "0123456789abcdef0123456789",
               "forums": ["abc", "李"]}
    box.start_fake({"accounts": [account], "qr_hold_ms": 2000})
    data = box.out / "data"
    program = box.start_program("--data-dir", str(data))
    app = box.wait_window(program)
    box.wait_status(app, 1, "账号：[0]个")
    d = box.desktop
    d.click(d.find(app, name_is="账号登陆"), box.env)
    qr_button = d.find(app, role_name="push button", name_is="扫码登录")
    d.wait_for("the login panel", lambda: d.centre(qr_button)[0] < 50 + 374)
    d.press(qr_button)
    d.wait_for("the code to be polled", lambda: "/channel/unicast" in box.paths())
    d.wait_for("the code's state", lambda: d.find(app, name_is="请用贴吧或百度App扫码"))
    time.sleep(0.5)
    shot = box.shot("qr-login-code")
    channels = qr_channels()
    expect(len(channels) == 1 and channels[0][1] == "waiting", f"channels {channels}")
    channel = channels[0][0]
    read = subprocess.run(["zbarimg", "--raw", "-q", str(shot)], capture_output=True, text=True).stdout.strip()
    expect(read == f"https://wappass.baidu.com/wp/?qrlogin&sign={channel}&cmd=login&lp=pc&tpl=tb&qrloginfrom=pc",
           f"zbarimg read {read!r} off the screen")

    phone("scan", channel)
    d.wait_for("the scanned state", lambda: d.find(app, name_is="已扫码，请在手机上确认"))
    box.shot("qr-login-scanned")
    phone("confirm", channel, account["user"])
    box.wait_status(app, 1, "账号：[1]个")
    box.wait_status(app, 2, "贴吧数：[2]个")
    expect(box.open_alerts(app) == [], f"message boxes after the login: {box.open_alerts(app)}")
    box.shot("qr-login-done")

    records = files.read_account_records(data / "Sign_User.dat")
    expect(len(records) == 1 and records[0][0] == files.gbk(account["user"]), f"records {records}")
    expect(records[0][1] == b"", "a password was stored for a QR login")
    key = box.home / ".config/dovrane/secret.key"
    expect(files.reveal(records[0][2], key) == b"BDUSS=TOKENQR6", "stored BDUSS")
    expect(b"TOKENQR6" not in (data / "Sign_User.dat").read_bytes(), "the token is stored in the clear")

    # The new account signs like any other.
    d.click(d.find(app, name_is="一键签到"), box.env)
    window, caption, text = box.wait_alert(app, timeout=60)
    expect(summary_lines(text)[0] == "签到完毕！", f"summary {summary_lines(text)}")
    box.answer_alert(window, app)
    signs = {wire.check_sign_request(r, {"TOKENQR6": account["tbs"]}) for r in wire.sign_requests(box.requests())}
    expect(signs == {("TOKENQR6", "abc"), ("TOKENQR6", "李")}, f"signed {signs}")
    expect(box.close_program(program) == 0, "the program did not end with status 0")
    no_secret_in(box.output_of(program), ["TOKENQR6"])


@scenario
def keyboard_login(box):
    """The login panel by keyboard alone: Tab to the button, Space, type,
    Return; the focus is looked at after every step."""
    account = {"user": "alice", "password": "pw2", "bduss": "TOKENAL", "forums": ["abc"]}
    data, program, app = start_without_accounts(box, account)
    d = box.desktop
    env = box.env

    def focus_is(name):
        d.wait_for(f"the focus on {name}", lambda: d.focused(app) == name, timeout=10)

    # The desktop knows the window: its class is the menu entry's StartupWMClass, it carries
    # the program's icon, and the picture buttons are buttons to a screen reader.
    window_id = d.windows_named("^ZOLTA - Dovrane$", env)[0]
    props = subprocess.run(["xprop", "-id", str(window_id), "WM_CLASS", "_NET_WM_ICON"], env=env,
                           capture_output=True, text=True, timeout=10).stdout
    entry = (pathlib.Path(__file__).resolve().parents[2] / "dist/linux/io.github.dovrane.Dovrane.desktop").read_text()
    wm_class = [line.split("=", 1)[1] for line in entry.splitlines() if line.startswith("StartupWMClass=")]
    expect(wm_class and f'"{wm_class[0]}"' in props.split("WM_CLASS(STRING) = ", 1)[-1].splitlines()[0],
           f"window class {props.splitlines()[:1]} against StartupWMClass {wm_class}")
    expect("_NET_WM_ICON(CARDINAL)" in props, "the window carries no icon")
    for name in ("账号登陆", "一键签到", "查看贴吧", "软件设置"):
        expect(d.find(app, role_name="push button", name_is=name) is not None, f"{name} is no button to AT-SPI")

    # The window takes the keyboard with the first of its buttons.
    d.focus_window("^ZOLTA - Dovrane$", env)
    focus_is("账号登陆")
    d.keys(env, "Tab")
    focus_is("一键签到")
    d.keys(env, "shift+Tab")
    focus_is("账号登陆")
    d.keys(env, "space")
    focus_is("账号")
    user_box = d.find(app, role_name="text", name_is="账号")
    d.wait_for("the login panel", lambda: d.centre(user_box)[0] < 50 + 374)
    # Tab goes round the panel in view, never into the buttons slid away.
    seen = []
    for _ in range(5):
        d.keys(env, "Tab")
        time.sleep(0.2)
        seen.append(d.focused(app))
    expect(set(seen) <= {"账号", "密码", "记住密码", "登陆", "扫码登录"} and "密码" in seen and "登陆" in seen,
           f"Tab went through {seen}")
    for _ in range(5):
        if d.focused(app) == "账号":
            break
        d.keys(env, "shift+Tab")
    focus_is("账号")

    # Return in an empty account box goes on; Return with nothing typed says so and sends nothing.
    d.keys(env, "Return")
    focus_is("密码")
    d.keys(env, "Return")
    window, caption, text = box.wait_alert(app)
    expect(text == "请输入账号！", f"message {text!r}")
    box.shot("keyboard-login-empty")
    d.keys(env, "Return")
    d.wait_for("the message box to close", lambda: not box.open_alerts(app), timeout=10)
    # A window manager hands the keyboard back to the window; this desktop has none.
    d.focus_window("^ZOLTA - Dovrane$", env)
    focus_is("账号")
    expect(not any(r["path"] == b"/c/s/login" for r in box.requests()), "a login was sent with nothing typed")

    d.type_text(account["user"], env)
    d.keys(env, "Return")
    focus_is("密码")
    d.type_text(account["password"], env)
    d.keys(env, "Tab")
    focus_is("记住密码")
    d.keys(env, "space", "shift+Tab")
    focus_is("密码")
    box.shot("keyboard-login-typed")
    d.keys(env, "Return")
    box.wait_status(app, 1, "账号：[1]个")
    # A new account: the panel slides home and the focus goes with it.
    focus_is("账号登陆")
    d.wait_for("the command panel", lambda: d.centre(d.find(app, name_is="账号登陆"))[0] < 50 + 374)
    expect(box.open_alerts(app) == [], f"message boxes after the login: {box.open_alerts(app)}")
    logins = [r for r in box.requests() if r["path"] == b"/c/s/login"]
    expect(len(logins) == 1, f"{len(logins)} login requests")
    records = files.read_account_records(data / "Sign_User.dat")
    expect(len(records) == 1 and records[0][0] == b"alice", f"records {records}")
    box.shot("keyboard-login-done")
    expect(box.close_program(program) == 0, "the program did not end with status 0")


def update_scenario(box, text):
    box.start_fake({"update_text": text})
    data = box.out / "data"
    program = box.start_program("--data-dir", str(data))
    app = box.wait_window(program)
    box.desktop.wait_for("the update check", lambda: "/update.txt" in box.paths())
    return program, app


def buttons_of(box, window):
    d = box.desktop
    return sorted(d.name(node) for node in d.walk(window) if d.role(node) == "push button")


@scenario
def update_new_version(box):
    """A newer version offered: "以后再说" keeps the program running and
    signing; restarted, the same version is not announced again; a later
    version's "下载" opens its page (through the stand-in browser) and the
    program keeps running."""
    account = {"user": "alice", "password": "pw2", "bduss": "TOKENAL", "tbs": ALICE["tbs"], "forums": ["abc", "def"]}
    box.start_fake({"accounts": [account], "update_text": "<html>NewVer:1.7.0 END;</html>"})
    data = write_data_dir(box, [account], auto_sign=False)
    d = box.desktop
    program = box.start_program("--data-dir", str(data))
    app = box.wait_window(program)
    window, caption, text = box.wait_alert(app)
    box.shot("update-new-version")
    expect(text == "有新版本！\n新版本：1.7.0，当前版本：1.6.2", f"message {text!r}")
    expect(buttons_of(box, window) == sorted(["下载", "以后再说"]), f"buttons {buttons_of(box, window)}")
    d.press(d.find(window, role_name="push button", name_is="以后再说"))
    d.wait_for("the notice to close", lambda: not box.open_alerts(app), timeout=10)
    time.sleep(1.5)
    expect(program.poll() is None, "the program ended after 以后再说")
    expect(not box.opened_urls.exists(), "a page was opened without 下载")

    # It still signs.
    d.click(d.find(app, name_is="一键签到"), box.env)
    window, caption, text = box.wait_alert(app, timeout=60)
    expect(caption == "任务完成", f"summary caption {caption!r}")
    box.answer_alert(window, app)
    signs = {wire.check_sign_request(r, {"TOKENAL": account["tbs"]}) for r in wire.sign_requests(box.requests())}
    expect(signs == {("TOKENAL", "abc"), ("TOKENAL", "def")}, f"signed {signs}")
    expect(program.poll() is None, "the program ended after the run")
    expect(box.close_program(program) == 0, "the program did not end with status 0")

    # Restarted: the same version is not announced again.
    checks = len([p for p in box.paths() if p == "/update.txt"])
    again = box.start_program("--data-dir", str(data))
    app = box.wait_window(again)
    d.wait_for("the second update check", lambda: len([p for p in box.paths() if p == "/update.txt"]) > checks)
    time.sleep(2.0)
    expect(box.open_alerts(app) == [], f"announced again: {box.open_alerts(app)}")
    expect(box.close_program(again) == 0, "the program did not end with status 0")

    # A later version is announced; "下载" opens its page and the program runs on.
    box.set_scenario({"accounts": [account], "update_text": "NewVer:1.8.0 END;"})
    third = box.start_program("--data-dir", str(data))
    app = box.wait_window(third)
    window, caption, text = box.wait_alert(app)
    expect("1.8.0" in text, f"message {text!r}")
    d.press(d.find(window, role_name="push button", name_is="下载"))
    d.wait_for("the notice to close", lambda: not box.open_alerts(app), timeout=10)
    # The stand-in browser writes its line a moment after it made the file.
    d.wait_for("the page to be opened", lambda: box.opened_urls.exists() and box.opened_urls.read_text().endswith("\n"),
               timeout=10)
    opened = box.opened_urls.read_text().split()
    expect(opened == ["https://dovrane.github.io/download/"], f"opened {opened}")
    time.sleep(1.5)
    expect(third.poll() is None, "the program ended after 下载")
    expect(box.close_program(third) == 0, "the program did not end with status 0")


@scenario
def update_same_version(box):
    program, app = update_scenario(box, "NewVer:1.6.2 END;")
    time.sleep(2.0)
    expect(box.open_alerts(app) == [], "a message box for the version already running")
    expect(program.poll() is None, "the program ended")
    expect(not box.opened_urls.exists(), "a page was opened")
    expect(box.close_program(program) == 0, "the program did not end with status 0")


@scenario
def no_network(box):
    """No network at all (not even loopback): the program says so, keeps
    going, and a one-click run ends with every forum failed."""
    data = write_data_dir(box, [ZHANG, ALICE, LI], auto_sign=False, local=LOCAL_FORUMS)
    started = time.monotonic()
    program = box.start_program("--data-dir", str(data))
    app = box.wait_window(program)
    box.wait_status(app, 0, "无法连接贴吧服务", timeout=20)
    expect(box.open_alerts(app) == [], "message boxes for unreachable sessions")
    box.shot("no-network")
    box.desktop.click(box.desktop.find(app, name_is="一键签到"), box.env)
    window, caption, text = box.wait_alert(app, timeout=60)
    lines = summary_lines(text)
    expect(lines[0] == "签到完毕！" and bracketed(lines[3]) == {"本地一": 3, "local2": 3},
           f"summary without a network {lines}")
    # The summary says the service could not be reached, and names every account as not signed for it.
    expect("无法连接贴吧服务，本次签到没有完成。" in lines, f"no word of the network in {lines}")
    expect(lines[-3:] == ["[张三] 无法连接贴吧服务，没有签到", "[alice] 无法连接贴吧服务，没有签到",
                          "[李四] 无法连接贴吧服务，没有签到"], f"the accounts' lines {lines}")
    box.shot("no-network-summary")
    box.answer_alert(window, app)
    box.wait_status(app, 0, "Qelvora")
    expect(program.poll() is None, "the program ended without a network")
    expect(time.monotonic() - started < 60, "the run without a network took over a minute")

    # The sign log in the settings window says what the run did not do.
    d = box.desktop
    d.click(d.find(app, name_is="软件设置"), box.env)
    log = d.wait_for("the sign log", lambda: d.find(app, name_is="签到日志"))
    entry = d.text_of(log)
    box.shot("no-network-log")
    expect("签到未全部完成：无法连接贴吧服务，6个贴吧签到失败" in entry and "成功完成签到一次" not in entry,
           f"sign log {entry!r}")
    d.close_windows_of(program.pid, box.env, title="^软件设置$")
    d.wait_for("the settings window to close", lambda: not d.windows_named("^软件设置$", box.env))
    expect(box.close_program(program) == 0, "the program did not end with status 0")


@scenario
def no_answer(box):
    """The network is there but nothing answers: the window stays usable while
    the session check waits out its time limit, then the status says so."""
    box.start_fake({"accounts": [ZHANG]})
    data = write_data_dir(box, [ZHANG], auto_sign=False)
    box.black_hole()
    started = time.monotonic()
    program = box.start_program("--data-dir", str(data))
    app = box.wait_window(program)
    d = box.desktop
    time.sleep(3)
    # The window answers while the request waits: the login panel slides in.
    d.click(d.find(app, name_is="账号登陆"), box.env)
    user_box = d.find(app, role_name="text", name_is="账号")
    d.wait_for("the login panel while a request waits", lambda: d.centre(user_box)[0] < 50 + 374, timeout=10)
    box.shot("no-answer-waiting")
    box.wait_status(app, 0, "无法连接贴吧服务", timeout=90)
    elapsed = time.monotonic() - started
    expect(55 < elapsed < 90, f"the session check gave up after {elapsed:.0f} s, not its 60-second limit")
    expect(box.open_alerts(app) == [], "message boxes for an unanswered session check")
    expect(program.poll() is None, "the program ended")
    expect(box.close_program(program) == 0, "the program did not end with status 0")


@scenario
def sign_from_timer(box):
    """`dovrane sign` as a systemd timer runs it: no display, no session bus."""
    box.start_fake({"accounts": [ZHANG, LI], "latency_ms": 5,
                    "sign_errors": [{"forum": "merged", "code": "340006"}]})
    data = write_data_dir(box, [ZHANG, LI], auto_sign=False, local=LOCAL_FORUMS)
    env = {"HOME": box.env["HOME"], "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8",
           "XDG_CONFIG_HOME": box.env["XDG_CONFIG_HOME"], "XDG_DATA_HOME": box.env["XDG_DATA_HOME"]}
    first = box.start_program("sign", "--remaining", "--notify", "--data-dir", str(data), env=env)
    expect(first.wait(timeout=120) == 1, f"exit status {first.returncode} with a merged forum failing")
    output = box.output_of(first).decode("utf-8")
    expect("merged" in output, "the failed forum is not named")
    signs = [wire.check_sign_request(r, TBS) for r in wire.sign_requests(box.requests())]
    expected = {(a["bduss"], f) for a in (ZHANG, LI)
                for f in LOCAL_FORUMS + [x if isinstance(x, str) else x["name"] for x in a["forums"]]}
    expect(set(signs) == expected, f"signed {sorted(set(signs))}")
    no_secret_in(box.output_of(first), ["TOKENZS", "TOKENLS", "pw1", "pw3"])
    expect(files.mode(data / "history.sqlite3") == "0o600", "the sign history is not owner-only")

    # The afternoon firing signs only what the history does not show as signed today.
    before = len(wire.sign_requests(box.requests()))
    afternoon = box.start_program("sign", "--remaining", "--notify", "--data-dir", str(data), env=env)
    expect(afternoon.wait(timeout=120) == 1, f"exit status {afternoon.returncode} with a merged forum failing")
    later = {wire.check_sign_request(r, TBS) for r in wire.sign_requests(box.requests())[before:]}
    expect(later == {(a["bduss"], "merged") for a in (ZHANG, LI)}, f"the afternoon run signed {sorted(later)}")
    history = box.start_program("history", "--json", "--data-dir", str(data), env=env)
    expect(history.wait(timeout=60) == 0, f"dovrane history: exit status {history.returncode}")
    days = json.loads(box.output_of(history).decode("utf-8").strip().splitlines()[-1])["days"]
    counts = {a["user"]: (a["signed"], a["failed"]) for a in days[-1]["accounts"]}
    expect(counts == {"张三": (6, 1), "李四": (3, 1)}, f"the history's day {days[-1]}")

    second = box.start_program("sign", "--json", "--data-dir", str(data), env=env)
    second.wait(timeout=120)
    result = json.loads(box.output_of(second).decode("utf-8").strip().splitlines()[-1])
    expect(result["already_signed"] >= len(expected) - 2, f"second run {result}")


@scenario
def summary_left_open(box):
    """The start-up run's summary is left open (overnight, say): the timer's
    `dovrane sign` on the same data directory still runs, and signs nothing twice."""
    box.start_fake({"accounts": [ZHANG, LI], "latency_ms": 5})
    data = write_data_dir(box, [ZHANG, LI], auto_sign=True, local=LOCAL_FORUMS)
    program = box.start_program("--data-dir", str(data))
    app = box.wait_window(program)
    window, caption, text = box.wait_alert(app, timeout=60)
    expect(caption == "任务完成", f"summary caption {caption!r}")
    box.shot("summary-left-open")
    signed_by_window = len(wire.sign_requests(box.requests()))
    env = {"HOME": box.env["HOME"], "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8",
           "XDG_CONFIG_HOME": box.env["XDG_CONFIG_HOME"], "XDG_DATA_HOME": box.env["XDG_DATA_HOME"]}
    timer = box.start_program("sign", "--json", "--data-dir", str(data), env=env)
    status = timer.wait(timeout=120)
    result = json.loads(box.output_of(timer).decode("utf-8").strip().splitlines()[-1])
    expect(status == 0, f"dovrane sign beside an open summary: exit status {status}, {result}")
    expect("refused" not in result, f"the run was refused: {result}")
    expect(result["failed"] == 0 and result["signed"] == 0 and result["already_signed"] == signed_by_window,
           f"the timer's run {result} after the window signed {signed_by_window}")
    expect(box.open_alerts(app) != [], "the summary box closed by itself")
    box.answer_alert(window, app)
    expect(box.close_program(program) == 0, "the program did not end with status 0")


@scenario
def login_with_keyring(box):
    """A login through the window with the desktop keyring running: the key
    goes to the keyring and never to the disk, and the next start and
    `dovrane sign` open the secrets with it."""
    import base64
    import keyring
    account = {"user": "赵六", "password": "密码pw6", "bduss": "TOKENZL", "tbs": "9876543210abcdef9876543210",
               "forums": ["abc"]}
    box.start_fake({"accounts": [account]})
    keyring.start(box)
    data = box.out / "data"
    program = box.start_program("--data-dir", str(data))
    app = box.wait_window(program)
    box.wait_status(app, 1, "账号：[0]个")
    d = box.desktop
    log_in_through_panel(box, app, account)
    box.wait_status(app, 1, "账号：[1]个")
    box.wait_status(app, 2, "贴吧数：[1]个")
    expect(box.open_alerts(app) == [], f"message boxes after the login: {box.open_alerts(app)}")
    expect(not any("密钥" in part for part in box.status_parts(app)),
           f"the status bar speaks of the key although it is in the keyring: {box.status_parts(app)}")
    box.shot("login-with-keyring")

    item = keyring.describe_account_key(box)
    expect("label = Dovrane 账号密钥" in item and "attribute.application = dovrane" in item,
           f"secret-tool finds no Dovrane item: {item!r}")
    key = base64.b64decode(keyring.account_key_text(box), validate=True)
    expect(len(key) == 32, f"the keyring's key holds {len(key)} bytes")
    expect(not (box.home / ".config/dovrane").exists(), "the key went to the disk")
    records = files.read_account_records(data / "Sign_User.dat")
    expect(len(records) == 1 and records[0][0] == files.gbk(account["user"]), f"records {records}")
    expect(files.reveal_with(records[0][1], key) == files.gbk(account["password"]), "stored password")
    expect(files.reveal_with(records[0][2], key).startswith(b"BDUSS=TOKENZL"), "stored BDUSS")
    raw = (data / "Sign_User.dat").read_bytes()
    expect(b"TOKENZL" not in raw and files.gbk(account["password"]) not in raw, "a secret is stored in the clear")
    expect(box.close_program(program) == 0, "the program did not end with status 0")

    # The next start opens the token: its session is checked with it, and
    # no box says the account is locked.
    def session_checks():
        return [r for r in box.requests() if r["path"] == b"/" and wire.header(r, "Cookie") == b"BDUSS=TOKENZL"]
    checks_before = len(session_checks())
    second = box.start_program("--data-dir", str(data))
    app = box.wait_window(second)
    box.wait_status(app, 1, "账号：[1]个")
    d.wait_for("the session check with the stored token", lambda: len(session_checks()) > checks_before)
    time.sleep(1.0)
    expect(box.open_alerts(app) == [], f"message boxes at the next start: {box.open_alerts(app)}")
    expect(box.close_program(second) == 0, "the program did not end with status 0")

    # `dovrane sign` in the same desktop session signs with it.
    signing = box.start_program("sign", "--data-dir", str(data), env=dict(box.env))
    expect(signing.wait(timeout=120) == 0, f"sign ended with status {signing.returncode}: {box.output_of(signing)!r}")
    signs = {wire.check_sign_request(r, {"TOKENZL": account["tbs"]}) for r in wire.sign_requests(box.requests())}
    expect(signs == {("TOKENZL", "abc")}, f"signed {signs}")
    for process in (program, second, signing):
        no_secret_in(box.output_of(process), [account["password"], "TOKENZL", keyring.account_key_text(box)])


@scenario
def second_start(box):
    """The program started twice on one data directory: the second start
    exits, and the first window is raised and gets the keyboard (read from
    the X server)."""
    box.start_fake({})
    d = box.desktop
    data = box.out / "data"
    first = box.start_program("--data-dir", str(data))
    app = box.wait_window(first)
    box.wait_status(app, 1, "账号：[0]个")
    window_id = d.windows_named("^ZOLTA - Dovrane$", box.env)[0]
    d.focus_window("^ZOLTA - Dovrane$", box.env)
    d.focus_nothing(box.env)
    expect(d.focused_window(box.env) != window_id, "the window kept the focus")

    second = box.start_program("--data-dir", str(data))
    try:
        status = second.wait(timeout=30)
    except subprocess.TimeoutExpired:
        raise AssertionError("the second start did not end")
    output = box.output_of(second).decode("utf-8")
    expect(status == 0, f"the second start ended with status {status}: {output!r}")
    expect("已经在运行" in output, f"the second start does not say why: {output!r}")
    d.wait_for("the first window to be active", lambda: d.focused_window(box.env) == window_id, timeout=10)
    expect(first.poll() is None, "the first program ended")
    expect(len(d.windows_named("^ZOLTA - Dovrane$", box.env)) == 1, "a second window opened")
    expect(box.open_alerts(app) == [], f"message boxes: {box.open_alerts(app)}")
    box.shot("second-start")
    expect(box.close_program(first) == 0, "the program did not end with status 0")


def within_screen(box, title, width=1280, height=1024):
    windows = box.desktop.windows_named(title, box.env)
    expect(windows, f"no window titled {title}")
    x, y, w, h = box.desktop.window_geometry(windows[0], box.env)
    expect(x >= 0 and y >= 0 and x + w <= width and y + h <= height,
           f"{title} at {x},{y} sized {w}x{h} is not wholly on the {width}x{height} screen")


def find_described(box, root, description):
    for node in box.desktop.walk(root):
        try:
            if node.description == description:
                return node
        except Exception:
            continue
    return None


def screenshots(box, scale):
    """Every window on a 1280x1024 screen at one scale, each looked at
    whole: the update notice, the main window (command panel, login panel,
    a run paused by the service with its status bar), the summary, the
    settings window, the about window, the token dialog and my forums."""
    suffix = "" if scale == 1 else f"@{scale}x"
    extra = {} if scale == 1 else {"QT_SCALE_FACTOR": str(scale)}
    gamma = {"user": "gamma", "password": "pwg", "bduss": "TOKENGM", "tbs": ALICE["tbs"],
             "forums": [{"name": "李", "level": 5, "exp": 123}, "abc", "c++", "繁體", "merged", "busy"]}
    box.start_fake({"accounts": [gamma], "update_text": "NewVer:1.7.0 END;",
                    "sign_rate": {"per_second": 0.5, "burst": 2}})
    data = write_data_dir(box, [gamma], auto_sign=False, threads=1)
    if scale != 1:
        # Closed at (600,500) at 100 % last time: at 200 % that place holds only a corner of the window.
        conf = box.home / ".config/dovrane"
        conf.mkdir(parents=True)
        (conf / "window.conf").write_text("[MainWindow]\nposition=@Point(600 500)\n")
    d = box.desktop
    program = box.start_program("--data-dir", str(data), extra_env=extra)
    app = box.wait_window(program)
    window, caption, text = box.wait_alert(app)
    box.wait_status(app, 2, "贴吧数：[6]个")
    time.sleep(0.5)
    box.window_shot("^信息：$", f"update-notice{suffix}")
    d.press(d.find(window, role_name="push button", name_is="以后再说"))
    d.wait_for("the notice to close", lambda: not box.open_alerts(app), timeout=10)
    within_screen(box, "^ZOLTA - Dovrane$")
    box.window_shot("^ZOLTA - Dovrane$", f"main{suffix}")

    d.press(d.find(app, name_is="账号登陆"))
    user_box = d.find(app, role_name="text", name_is="账号")
    time.sleep(1.5)
    d.set_text(user_box, "gamma")
    time.sleep(0.3)
    box.window_shot("^ZOLTA - Dovrane$", f"main-login{suffix}")
    d.focus_window("^ZOLTA - Dovrane$", box.env)
    d.keys(box.env, "Escape")
    time.sleep(1.0)

    d.press(d.find(app, name_is="一键签到"))
    d.wait_for("a pause in the status bar", lambda: "签到过快" in (box.status_parts(app) or [""])[0], timeout=60)
    part = box.status_parts(app)[0]
    expect(part.startswith("[gamma]签到过快，暂停") and part.endswith("秒"), f"the pause notice reads {part!r}")
    time.sleep(0.3)
    box.window_shot("^ZOLTA - Dovrane$", f"main-pause{suffix}")
    window, caption, text = box.wait_alert(app, timeout=120)
    box.window_shot("^任务完成$", f"summary{suffix}")
    box.answer_alert(window, app)

    d.press(d.find(app, name_is="软件设置"))
    d.wait_for("the settings window", lambda: d.windows_named("^软件设置$", box.env))
    time.sleep(1.0)
    within_screen(box, "^软件设置$")
    box.window_shot("^软件设置$", f"settings{suffix}")
    d.press(d.wait_for("the contact line", lambda: find_described(box, app, "关于作者")))
    d.wait_for("the about window", lambda: d.windows_named("^关于作者$", box.env))
    time.sleep(0.5)
    within_screen(box, "^关于作者$")
    box.window_shot("^关于作者$", f"about{suffix}")
    d.close_windows_of(program.pid, box.env, title="^关于作者$")
    d.wait_for("the about window to close", lambda: not d.windows_named("^关于作者$", box.env))
    d.press(d.find(app, role_name="push button", name_is="用令牌添加"))
    d.wait_for("the token dialog", lambda: d.windows_named("^用令牌添加账号$", box.env))
    time.sleep(0.5)
    within_screen(box, "^用令牌添加账号$")
    box.window_shot("^用令牌添加账号$", f"token-dialog{suffix}")
    d.close_windows_of(program.pid, box.env, title="^用令牌添加账号$")
    d.wait_for("the token dialog to close", lambda: not d.windows_named("^用令牌添加账号$", box.env))
    d.close_windows_of(program.pid, box.env, title="^软件设置$")
    d.wait_for("the settings window to close", lambda: not d.windows_named("^软件设置$", box.env))

    d.press(d.find(app, name_is="查看贴吧"))
    d.wait_for("my forums", lambda: d.windows_named("^我的贴吧$", box.env))
    time.sleep(1.5)
    within_screen(box, "^我的贴吧$")
    box.window_shot("^我的贴吧$", f"my-forums{suffix}")
    d.close_windows_of(program.pid, box.env, title="^我的贴吧$")
    d.wait_for("my forums to close", lambda: not d.windows_named("^我的贴吧$", box.env))
    expect(box.close_program(program) == 0, "the program did not end with status 0")


@scenario
def screenshots_at_100(box):
    screenshots(box, 1)


@scenario
def screenshots_at_200(box):
    screenshots(box, 2)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--fake", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--scenario", required=True, choices=sorted(SCENARIOS))
    args = parser.parse_args()
    # The first process of a PID namespace ignores signals it has no handler for.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        # The screens people use: 1280x1024 where a scenario looks at sizes and places.
        screen = "1280x1024" if args.scenario.startswith("screenshots") or args.scenario == "second-start" \
            else "1024x600"
        with Sandbox(os.path.abspath(args.binary), os.path.abspath(args.fake), os.path.abspath(args.out),
                     network=args.scenario != "no-network", screen=screen) as box:
            try:
                SCENARIOS[args.scenario](box)
            except Exception:
                try:
                    box.shot("failure")
                except Exception:
                    pass
                raise
    except (AssertionError, Exception):
        traceback.print_exc()
        print(f"e2e {args.scenario}: FAILED (screenshots, logs and files in {args.out})")
        return 1
    print(f"e2e {args.scenario}: passed ({args.out})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
