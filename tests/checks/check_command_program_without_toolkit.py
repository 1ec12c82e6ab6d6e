#!/usr/bin/env python3
"""Fails when a shell's command program (`vekshell`, which holds every command
but the window) loads GTK or WebKit, directly or through another library: only
its window program may, so that `sim`, `push`, `init` and `bundle` start
without the toolkit.

Usage: check_command_program_without_toolkit.py PROGRAM...
"""

import os
import sys

from check_no_toolkit_linked import toolkit_libraries


def main(arguments):
    if len(arguments) < 2:
        print("usage: check_command_program_without_toolkit.py PROGRAM...", file=sys.stderr)
        return 2
    status = 0
    for program in arguments[1:]:
        if not os.access(program, os.X_OK):
            print(f"{program}: no such program")
            status = 1
            continue
        found = toolkit_libraries(program)
        if found:
            print(f"{program}: loads {' '.join(found)}")
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
