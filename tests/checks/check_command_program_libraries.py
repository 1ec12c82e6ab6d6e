#!/usr/bin/env python3
"""Fails when a shell's command program (`vekshell`, which holds every command
but the window) loads, directly or through another library, what it must not
load at start:
- GTK or WebKit: only its window program may, so that `sim`, `push`, `init`
  and `bundle` start without the toolkit;
- libcurl or libcrypto: App/OnDemand opens them at their first call. A
  program that needs them at start calls a function App/OnDemand does not
  cover yet; add it there.

Usage: check_command_program_libraries.py PROGRAM...
"""

import os
import re
import sys

from check_no_toolkit_linked import TOOLKIT_LIBRARY, libraries_matching

ON_DEMAND_LIBRARY = re.compile(r"\b(libcurl(-gnutls)?\.so|libcrypto\.so)")


def main(arguments):
    if len(arguments) < 2:
        print("usage: check_command_program_libraries.py PROGRAM...", file=sys.stderr)
        return 2
    status = 0
    for program in arguments[1:]:
        if not os.access(program, os.X_OK):
            print(f"{program}: no such program")
            status = 1
            continue
        found = libraries_matching(program, TOOLKIT_LIBRARY, ON_DEMAND_LIBRARY)
        if found:
            print(f"{program}: loads {' '.join(found)} at start")
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
