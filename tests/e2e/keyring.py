"""The desktop keyring of a scenario: GNOME Keyring's secrets component on the
scenario's own session bus, its login collection made and unlocked with a
test password, and secret-tool, an independent client, to look into it."""

import shutil
import subprocess
import time

PASSWORD = b"e2e-keyring-password"
ACCOUNT_KEY = ["application", "dovrane", "kind", "account-key"]


def start(box):
    missing = [f"{tool} (package {package})" for tool, package in
               (("gnome-keyring-daemon", "gnome-keyring"), ("secret-tool", "libsecret-tools"),
                ("dbus-send", "dbus-bin")) if not shutil.which(tool)]
    if missing:
        raise AssertionError(f"e2e: missing {', '.join(missing)}; scripts/setup.sh installs them")
    log = open(box.out / "keyring.log", "w")
    # --unlock reads the login password from standard input and makes the
    # login collection with it.
    daemon = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                              stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT, env=box.env)
    daemon.stdin.write(PASSWORD)
    daemon.stdin.close()
    box.processes.append(daemon)
    deadline = time.monotonic() + 20
    while True:
        # Asked of the bus itself, which never starts anything: a call to
        # org.freedesktop.secrets before the daemon has its name would make
        # the bus start a second daemon from its service file, and the two
        # would race for the name.
        owned = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                "string:org.freedesktop.secrets"], env=box.env, capture_output=True, text=True,
                               timeout=10)
        if "boolean true" not in owned.stdout:
            if daemon.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("e2e: gnome-keyring-daemon did not take its name on the bus; see keyring.log")
            time.sleep(0.1)
            continue
        alias = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                                "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.ReadAlias",
                                "string:default"], env=box.env, capture_output=True, text=True, timeout=10)
        if "/org/freedesktop/secrets/collection/login" in alias.stdout:
            return
        if daemon.poll() is not None or time.monotonic() > deadline:
            raise AssertionError("e2e: gnome-keyring-daemon did not make its login collection; see keyring.log")
        time.sleep(0.1)


def secret_tool(box, *arguments):
    return subprocess.run(["secret-tool", *arguments], env=box.env, capture_output=True, text=True, timeout=15)


def account_key_text(box):
    """The account key item's secret, as secret-tool reads it ('' when there is none)."""
    return secret_tool(box, "lookup", *ACCOUNT_KEY).stdout


def describe_account_key(box):
    """The item's label, secret and attributes (secret-tool writes them on standard error)."""
    found = secret_tool(box, "search", "--all", *ACCOUNT_KEY)
    return found.stdout + found.stderr
