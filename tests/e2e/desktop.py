"""Looking at and using the program's windows as a user would, through the
accessibility tree (AT-SPI) and the X server (xdotool, import)."""

import ctypes
import subprocess
import time

import pyatspi


class Timeout(AssertionError):
    pass


def wait_for(what, probe, timeout=30.0, interval=0.1):
    """Polls probe() until it gives something true; fails naming what was awaited."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Timeout(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def _children(node):
    try:
        return [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return []


def walk(node):
    yield node
    for child in _children(node):
        if child is not None:
            yield from walk(child)


def application(pid):
    """The accessible application of one process, or None."""
    desktop = pyatspi.Registry.getDesktop(0)
    for app in _children(desktop):
        try:
            if app is not None and app.get_process_id() == pid:
                app.clear_cache()
                return app
        except Exception:
            continue
    return None


def role(node):
    try:
        return node.getRoleName()
    except Exception:
        return ""


def name(node):
    try:
        return node.name or ""
    except Exception:
        return ""


def find(root, role_name=None, name_is=None):
    for node in walk(root):
        if role_name and role(node) != role_name:
            continue
        if name_is is not None and name(node) != name_is:
            continue
        return node
    return None


def alerts(app):
    """The open message boxes: (window, caption, text)."""
    found = []
    for window in _children(app):
        if role(window) == "alert":
            labels = [name(n) for n in walk(window) if role(n) == "label" and name(n)]
            found.append((window, name(window), "\n".join(labels)))
    return found


def press(button):
    action = button.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click", "Toggle", "toggle"):
            action.doAction(i)
            return
    action.doAction(0)


def set_text(edit, text):
    assert edit.queryEditableText().setTextContents(text), f"could not type into {name(edit)}"


def is_enabled(node):
    return node.getState().contains(pyatspi.STATE_ENABLED)


def centre(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x + box.width // 2, box.y + box.height // 2


def click(node, env):
    x, y = centre(node)
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], env=env, check=True,
                   timeout=10)


def screenshot(path, env):
    subprocess.run(["import", "-window", "root", str(path)], env=env, check=True, timeout=30,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def window_screenshot(window, path, env):
    subprocess.run(["import", "-window", str(window), str(path)], env=env, check=True, timeout=30,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def window_geometry(window, env):
    """(x, y, width, height) of a window on the screen."""
    shown = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)], env=env,
                           capture_output=True, text=True, timeout=10, check=True).stdout
    values = dict(line.split("=", 1) for line in shown.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def focused_window(env):
    """The X server's active window: the one holding the keyboard's focus, or None."""
    shown = subprocess.run(["xdotool", "getwindowfocus"], env=env, capture_output=True, text=True, timeout=10)
    return int(shown.stdout.split()[0]) if shown.returncode == 0 and shown.stdout.split() else None


def focus_nothing(env):
    """Takes the keyboard's focus away from every window (to the root), as
    another program's window would."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(env["DISPLAY"].encode())
    assert display, "cannot open the display"
    x11.XSetInputFocus(display, 1, 1, 0)  # PointerRoot, RevertToPointerRoot, CurrentTime
    x11.XSync(display, 0)
    x11.XCloseDisplay(display)


def text_of(node):
    """All the text a text box holds."""
    text = node.queryText()
    return text.getText(0, text.characterCount)


def focused(app):
    """The name of the control that has the keyboard's focus, or None."""
    app.clear_cache()
    for node in walk(app):
        try:
            if node.getState().contains(pyatspi.STATE_FOCUSED) and role(node) not in ("frame", "dialog", "alert"):
                return name(node)
        except Exception:
            continue
    return None


def windows_named(title, env):
    listed = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], env=env,
                            capture_output=True, text=True, timeout=10)
    return [int(w) for w in listed.stdout.split()]


def focus_window(title, env):
    """Gives the window the keyboard's focus, as a click on its title bar would."""
    windows = windows_named(title, env)
    assert windows, f"no window titled {title} on the X server"
    subprocess.run(["xdotool", "windowfocus", "--sync", str(windows[0])], env=env, check=True, timeout=10)


def keys(env, *names):
    """Presses keys (xdotool key names) one after the other, where the focus is."""
    for key in names:
        subprocess.run(["xdotool", "key", "--clearmodifiers", key], env=env, check=True, timeout=10)
        time.sleep(0.15)


def type_text(text, env):
    subprocess.run(["xdotool", "type", "--delay", "40", text], env=env, check=True, timeout=30)


def close_windows_of(pid, env, title="^ZOLTA - Dovrane$"):
    """Asks every top-level window of the process to close, as a window
    manager's close button does (WM_DELETE_WINDOW)."""
    # Only one program runs on the scenario's private X server, so its
    # window is found by title (_NET_WM_PID is not set on every network).
    listed = subprocess.run(["xdotool", "search", "--name", title], env=env,
                            capture_output=True, text=True, timeout=10)
    windows = [int(w) for w in listed.stdout.split()]
    assert windows, f"no window titled {title} on the X server"
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(env["DISPLAY"].encode())
    assert display, "cannot open the display"
    protocols = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    delete = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 24)]

    for window in windows:
        event = ClientMessage(type=33, send_event=1, window=window, message_type=protocols, format=32)
        event.data[0] = delete
        event.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)
