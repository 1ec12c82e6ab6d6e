#!/usr/bin/env python3
"""Runs a command on a private X server and D-Bus session bus.

    xvfb_run.py COMMAND [ARGS...]

Starts Xvfb with -displayfd, so that parallel test runs each get a free
display without racing for one, then runs the command under dbus-run-session
with DISPLAY set, and stops the server afterwards. Exits with the command's
status.
"""

import os
import subprocess
import sys


def main(argv):
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    read_fd, write_fd = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x900x24", "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        display = pipe.readline().strip()
    if not display:
        server.kill()
        print("xvfb_run: Xvfb did not start", file=sys.stderr)
        return 1
    env = dict(os.environ, DISPLAY=":" + display)
    env.pop("WAYLAND_DISPLAY", None)
    try:
        return subprocess.call(["dbus-run-session", "--"] + argv, env=env)
    finally:
        server.terminate()
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
