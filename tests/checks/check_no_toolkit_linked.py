#!/usr/bin/env python3
"""Fails when a program of a build without a window backend loads GTK or
WebKit: such a build must run where neither is installed.

Usage: check_no_toolkit_linked.py BUILD_DIR
Every executable ELF file below BUILD_DIR is asked of ldd.
"""

import os
import re
import subprocess
import sys

TOOLKIT_LIBRARY = re.compile(r"\b(libgtk-[0-9]|libgdk-[0-9]|libwebkit2gtk|libjavascriptcoregtk|libsoup-)")


def executables(build_dir):
    for directory, subdirectories, files in os.walk(build_dir):
        subdirectories[:] = sorted(d for d in subdirectories if d != "CMakeFiles")
        for name in sorted(files):
            path = os.path.join(directory, name)
            if not os.access(path, os.X_OK) or os.path.islink(path):
                continue
            with open(path, "rb") as file:
                if file.read(4) == b"\x7fELF":
                    yield path


def libraries_matching(program, *patterns):
    """The libraries ldd lists for program (loaded at start) that one of patterns finds."""
    listing = subprocess.run(["ldd", program], capture_output=True, text=True, check=False).stdout
    return [line.split()[0] for line in listing.splitlines() if any(p.search(line) for p in patterns)]


def main(arguments):
    if len(arguments) != 2:
        print("usage: check_no_toolkit_linked.py BUILD_DIR", file=sys.stderr)
        return 2
    programs = list(executables(arguments[1]))
    if not programs:
        print(f"check_no_toolkit_linked: no programs below {arguments[1]}", file=sys.stderr)
        return 1
    status = 0
    for program in programs:
        found = libraries_matching(program, TOOLKIT_LIBRARY)
        if found:
            print(f"{os.path.relpath(program, arguments[1])}: loads {' '.join(found)}")
            status = 1
    print(f"check_no_toolkit_linked: {len(programs)} programs looked at")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
