"""The private machine one scenario runs on.

This process is the first process of its own PID, network and mount
namespaces (tests/e2e/run_e2e.sh makes them), so everything it starts ends
with it, and the mounts and the network vanish with the namespaces. Inside:
loopback only, a hosts file that sends the forum service's hosts and the
update host to 127.0.0.1, where the fake service listens on port 80, a
private /tmp, a session bus with the accessibility bus, and an X server.
"""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import time

SERVICE_HOSTS = ["tieba.baidu.com", "c.tieba.baidu.com", "passport.baidu.com", "wapiknow.baidu.com",
                 "dovrane.github.io"]


def run(*command, **kwargs):
    return subprocess.run(list(command), check=True, timeout=30, **kwargs)


class Sandbox:
    def __init__(self, binary, fake, out_dir, network=True, screen="1024x600"):
        self.network = network
        self.screen = screen
        self.binary = pathlib.Path(binary)
        self.fake_script = pathlib.Path(fake)
        self.out = pathlib.Path(out_dir)
        self.processes = []
        self.fake = None
        self.program_count = 0

    # -- the machine ---------------------------------------------------------

    def __enter__(self):
        if os.getpid() != 1:
            raise SystemExit("e2e: this must run as the first process of its own namespaces (use run_e2e.sh)")
        if self.out.exists():
            shutil.rmtree(self.out)
        self.out.mkdir(parents=True)
        if self.network:
            run("ip", "link", "set", "lo", "up")
        # A private /tmp. What this run needs from the real one (a clone or an
        # output directory there) is carried over into it.
        real_tmp = os.open("/tmp", os.O_RDONLY | os.O_DIRECTORY)
        run("mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp")
        needed = {self.out, self.binary, self.fake_script, pathlib.Path(__file__).resolve()}
        for top in sorted({pathlib.Path(*path.parts[:3]) for path in needed
                           if path.is_relative_to("/tmp") and len(path.parts) > 2}):
            top.mkdir()
            run("mount", "--no-canonicalize", "--bind", f"/proc/{os.getpid()}/fd/{real_tmp}/{top.name}", str(top))
        os.close(real_tmp)
        hosts = pathlib.Path("/tmp/hosts")
        hosts.write_text("127.0.0.1 localhost\n::1 localhost\n"
                         + "".join(f"127.0.0.1 {host}\n" for host in SERVICE_HOSTS))
        run("mount", "--bind", str(hosts), "/etc/hosts")
        self.home = self.out / "home"
        self.bin = pathlib.Path("/tmp/bin")
        self.bin.mkdir()
        self.opened_urls = self.out / "opened-urls.txt"
        # What the desktop's "open this address" reaches: Qt runs xdg-open.
        opener = self.bin / "xdg-open"
        opener.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$*\" >> '{self.opened_urls}'\n")
        opener.chmod(0o755)
        runtime = pathlib.Path("/tmp/runtime")
        runtime.mkdir(mode=0o700)
        self.env = {
            "HOME": str(self.home),
            "PATH": f"{self.bin}:/usr/local/bin:/usr/bin:/bin",
            "LANG": "C.UTF-8",
            "XDG_RUNTIME_DIR": str(runtime),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "XDG_DATA_HOME": str(self.home / ".local/share"),
        }
        self.home.mkdir()
        self._start_session_bus()
        self._start_x()
        os.environ.update(self.env)
        # The accessibility bus and registry start on first use; start them
        # before the program, which looks for them once when it starts.
        import desktop
        self.desktop = desktop
        desktop.wait_for("the accessibility registry", lambda: self._registry_up(), timeout=20)
        return self

    def _registry_up(self):
        try:
            self.desktop.pyatspi.Registry.getDesktop(0).childCount
            return True
        except Exception:
            return False

    def _start_session_bus(self):
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                                "--address=unix:path=/tmp/session-bus"], stdout=subprocess.PIPE, text=True,
                               env=self.env, stderr=open(self.out / "dbus.log", "w"))
        self.processes.append(bus)
        address = bus.stdout.readline().strip()
        if not address:
            raise SystemExit("e2e: the session bus did not start (dbus-daemon)")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_x(self):
        xvfb = subprocess.Popen(["Xvfb", ":0", "-screen", "0", f"{self.screen}x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=open(self.out / "xvfb.log", "w"), env=self.env)
        self.processes.append(xvfb)
        socket = pathlib.Path("/tmp/.X11-unix/X0")
        deadline = time.monotonic() + 20
        while not socket.exists():
            if xvfb.poll() is not None or time.monotonic() > deadline:
                raise SystemExit("e2e: Xvfb did not start; see xvfb.log")
            time.sleep(0.05)
        self.env["DISPLAY"] = ":0"

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.kill()
        for process in self.processes:
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        if self.fake and self.fake.poll() is None:
            self.fake.kill()
        return False

    def black_hole(self):
        """Loopback taken down after it was up: connections get no answer at
        all (no refusal either) until the program's own time limit."""
        run("ip", "link", "set", "lo", "down")

    # -- the fake service ----------------------------------------------------

    def start_fake(self, scenario):
        scenario_file = self.out / "scenario.json"
        scenario_file.write_text(json.dumps(scenario, ensure_ascii=False), encoding="utf-8")
        self.request_log = self.out / "requests.jsonl"
        self.fake = subprocess.Popen([sys.executable, str(self.fake_script), "--port", "80", "--scenario",
                                      str(scenario_file), "--log", str(self.request_log), "--exit-on-stdin-eof"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     stderr=open(self.out / "fake.log", "w"))
        line = self.fake.stdout.readline()
        if not line.startswith("LISTENING"):
            raise SystemExit(f"e2e: the fake service did not start: {line!r}; see fake.log")

    def set_scenario(self, scenario):
        """Gives the running fake service another scenario."""
        import urllib.request
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        request = urllib.request.Request("http://127.0.0.1/control/scenario", method="POST",
                                         data=json.dumps(scenario, ensure_ascii=False).encode("utf-8"))
        with opener.open(request, timeout=10) as reply:
            if reply.read() != b"ok":
                raise AssertionError("the fake service refused the scenario")

    def requests(self):
        import wire_checks
        if not self.request_log.exists():
            return []
        return wire_checks.read_log(self.request_log)

    def paths(self):
        return [r["path"].decode("latin-1") for r in self.requests()]

    # -- the program ---------------------------------------------------------

    def start_program(self, *arguments, env=None, extra_env=None):
        environment = dict(self.env)
        environment.update({"QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        if env is not None:
            environment = env
        environment.update(extra_env or {})
        self.program_count += 1
        log = self.out / f"program-{self.program_count}.log"
        output = open(log, "wb")
        process = subprocess.Popen([str(self.binary), *arguments], env=environment, stdout=output,
                                   stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        process.log = log
        self.processes.append(process)
        return process

    def wait_window(self, process):
        d = self.desktop

        def probe():
            if process.poll() is not None:
                raise AssertionError(f"the program ended with status {process.returncode} before its window showed")
            app = d.application(process.pid)
            return app if app and d.find(app, name_is="ZOLTA - Dovrane") else None

        return d.wait_for("the main window", probe, timeout=30)

    def status_parts(self, app):
        app.clear_cache()
        bar = self.desktop.find(app, role_name="status bar")
        return [self.desktop.name(label) for label in self.desktop._children(bar)] if bar else []

    def wait_status(self, app, index, text, timeout=30):
        return self.desktop.wait_for(f"status part {index} to read {text!r}",
                                     lambda: len(self.status_parts(app)) > index
                                     and self.status_parts(app)[index] == text, timeout=timeout)

    def wait_alert(self, app, timeout=30):
        def probe():
            app.clear_cache()
            found = self.desktop.alerts(app)
            return found[0] if found else None
        return self.desktop.wait_for("a message box", probe, timeout=timeout)

    def open_alerts(self, app):
        try:
            app.clear_cache()
            return self.desktop.alerts(app)
        except Exception:  # the program has gone, and its boxes with it
            return []

    def answer_alert(self, window, app=None):
        ok = self.desktop.find(window, role_name="push button")
        self.desktop.press(ok)
        # The press is only queued; until the box has gone, the windows
        # behind it take no input (a close among them).
        if app is not None:
            self.desktop.wait_for("the message box to close", lambda: not self.open_alerts(app), timeout=10)

    def shot(self, name):
        path = self.out / f"{name}.png"
        self.desktop.screenshot(path, self.env)
        return path

    def window_shot(self, title, name):
        """A picture of one window (found by its title), as it is on the screen."""
        path = self.out / f"{name}.png"
        window = self.desktop.wait_for(f"a window titled {title}",
                                       lambda: self.desktop.windows_named(title, self.env), timeout=15)[0]
        self.desktop.window_screenshot(window, path, self.env)
        return path

    def close_program(self, process, timeout=15):
        self.desktop.close_windows_of(process.pid, self.env)
        try:
            return process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.dump_stacks(process)
            raise AssertionError("the program did not end after its window was closed (stacks in stacks.txt)")

    def dump_stacks(self, process):
        if shutil.which("gdb"):
            with open(self.out / "stacks.txt", "w") as stacks:
                subprocess.run(["gdb", "-p", str(process.pid), "-batch", "-ex", "thread apply all bt"],
                               stdout=stacks, stderr=subprocess.STDOUT, timeout=60)

    def output_of(self, process):
        return process.log.read_bytes()
