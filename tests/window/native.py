"""Native dialogs of the shell, seen from a window test.

xdotool finds windows by title and types into them; the system Python's GTK
bindings read the clipboard. The share dialog is the window titled "Share";
its targets answer Alt+C (copy), Alt+O (open with), Alt+E (e-mail),
Alt+S (save a copy), and Escape cancels it.

    wait_for_window(title, timeout=20) -> window id
    window_exists(title) -> bool
    wait_until_gone(title, timeout=20)
    press(window, *keys)          focus the window, then type key names ("alt+c", "Escape")
    type_text(window, text)       focus the window, then type text
    clipboard_text() -> str       the CLIPBOARD selection's text
    screenshot(path)              saves the whole screen as a PNG
    output_dir() -> str           where a test keeps what a person may look at
                                  afterwards ($VEKSHELL_WINDOW_OUTPUT, else ./window-output)
"""

import os
import re
import subprocess
import time

SYSTEM_PYTHON = "/usr/bin/python3"


def _xdotool(*args):
    done = subprocess.run(["xdotool"] + list(args), capture_output=True, text=True)
    return done.returncode, done.stdout.strip()


def _windows(title):
    code, out = _xdotool("search", "--onlyvisible", "--name", "^%s$" % re.escape(title))
    return out.split() if code == 0 and out else []


def window_exists(title):
    return bool(_windows(title))


def wait_for_window(title, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = _windows(title)
        if found:
            # Give the toolkit a moment to take keyboard focus requests.
            time.sleep(0.3)
            return found[-1]
        time.sleep(0.1)
    raise TimeoutError("no window titled %r appeared" % title)


def wait_until_gone(title, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not _windows(title):
            return
        time.sleep(0.1)
    raise TimeoutError("the window titled %r is still there" % title)


def _focus(window):
    _xdotool("windowfocus", "--sync", window)


def press(window, *keys):
    _focus(window)
    for key in keys:
        _xdotool("key", "--clearmodifiers", key)


def type_text(window, text):
    _focus(window)
    _xdotool("type", "--delay", "5", text)


_CLIPBOARD = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Gdk
text = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()
print(text if text is not None else "", end="")
"""


def clipboard_text():
    done = subprocess.run([SYSTEM_PYTHON, "-c", _CLIPBOARD], capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        raise RuntimeError("cannot read the clipboard (needs python3-gi): " + done.stderr)
    return done.stdout


_SCREENSHOT = """
import sys
import gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
root = Gdk.get_default_root_window()
pixbuf = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
pixbuf.savev(sys.argv[1], "png", [], [])
"""


def screenshot(path):
    done = subprocess.run([SYSTEM_PYTHON, "-c", _SCREENSHOT, path], capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        raise RuntimeError("cannot take a screenshot (needs python3-gi): " + done.stderr)


def output_dir():
    folder = os.environ.get("VEKSHELL_WINDOW_OUTPUT") or os.path.join(os.getcwd(), "window-output")
    os.makedirs(folder, exist_ok=True)
    return folder
