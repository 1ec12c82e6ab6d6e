#!/usr/bin/env python3
"""Fails when a source file includes what its folder may not use.

Dependencies point one way: plugins -> file core library -> Platform;
plugins -> Runtime -> Platform; App -> everything. The toolkit's headers
(GTK, GDK, WebKit) stay in the folders that are the window backend, and the
file core library and the plugins use no GLib either, so that they build and
test without a display.

The same rules hold for what our libraries link (vek_library's DEPS and
target_link_libraries in the CMakeLists.txt of those folders): a library is
of the folder whose CMakeLists.txt defines it.

Usage: check_dependencies.py SOURCE_ROOT
Prints one line per include or link that breaks a rule and exits 1 when there is one.
"""

import os
import re
import sys

PLUGINS = ("FilesystemPlugin", "PushNotificationsPlugin", "SharePlugin")

# Folders whose includes are checked; tests, benchmarks and generated code use
# what they exercise.
CHECKED = ("include", "Platform", "Runtime", "VEKFilesystemLib", "App") + PLUGINS

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".in")

# (folder the including file is in, folders it may not include, why)
PROJECT_RULES = [
    ("include", ("Platform", "Runtime", "App", "VEKFilesystemLib") + PLUGINS,
     "the public plugin headers include one another alone"),
    ("Platform", ("Runtime", "App", "VEKFilesystemLib") + PLUGINS,
     "Platform stands on its own: nothing of Runtime, App, the file core library or a plugin"),
    ("VEKFilesystemLib", ("Runtime", "App") + PLUGINS,
     "the file core library stands on Platform alone"),
    ("Runtime", ("App", "VEKFilesystemLib") + PLUGINS,
     "the runtime stands on Platform alone"),
] + [
    (plugin, ("App",) + tuple(other for other in PLUGINS if other != plugin),
     "a plugin uses the runtime, the file core library and Platform, not App or another plugin")
    for plugin in PLUGINS
]

# The toolkit: GTK, GDK and WebKit (with its JavaScript engine and network library).
TOOLKIT = re.compile(r"^(gtk|gdk|gdk-pixbuf|webkit2|webkit|jsc|libsoup)/")
# GLib, GObject and GIO.
GLIB = re.compile(r"^(glib\.h|glib/|glib-object\.h|glib-unix\.h|gobject/|gio/|gmodule\.h)")

# Where the toolkit's headers may appear: a window backend's folder, and App.
TOOLKIT_FOLDERS = re.compile(r"^(Platform/[^/]+/Gtk|Runtime/WebView/Gtk|App)(/|$)")
# Where GLib may not appear at all.
NO_GLIB_FOLDERS = ("include", "VEKFilesystemLib") + PLUGINS

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def top_folder(path):
    return path.split("/", 1)[0]


def resolve_quoted(root, including, name):
    """The include's path from the source root: relative to the including file
    when such a file exists there, else as written (our includes are rooted)."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), name))
    if not beside.startswith("..") and os.path.isfile(os.path.join(root, beside)):
        return beside
    return os.path.normpath(name)


def includes_of(root, path):
    """(line number, kind, included path) of each include directive of a file."""
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, start=1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, name = match.groups()
            if kind == '"':
                yield number, kind, resolve_quoted(root, path, name)
            else:
                yield number, kind, name


def violations_of(path, kind, included):
    """Why including `included` from `path` breaks a rule (one reason per rule)."""
    folder = top_folder(path)
    found = []
    if kind == '"':
        target = top_folder(included)
        for source_folder, forbidden, why in PROJECT_RULES:
            if folder == source_folder and target in forbidden:
                found.append(why)
    # A quoted include of a system header still reaches the system's folders.
    if (TOOLKIT.match(included) or GLIB.match(included)) and folder in NO_GLIB_FOLDERS:
        found.append("the public headers, the file core library and the plugins build without GTK, WebKit and GLib")
    elif TOOLKIT.match(included) and not TOOLKIT_FOLDERS.match(path):
        found.append("GTK and WebKit headers belong to Platform/*/Gtk, Runtime/WebView/Gtk and App")
    return found


# A library of ours and what it links: vek_library(NAME SOURCES ... DEPS ...),
# or target_link_libraries(NAME [PUBLIC|PRIVATE|INTERFACE] ...).
LIBRARY = re.compile(r"\bvek_library\(\s*([A-Za-z0-9_]+)(.*?)\)", re.S)
LINKS = re.compile(r"\btarget_link_libraries\(\s*([A-Za-z0-9_]+)(.*?)\)", re.S)
TOOLKIT_TARGETS = ("PkgConfig::GTK", "PkgConfig::WEBKITGTK")
GLIB_TARGETS = ("PkgConfig::GLIB",)


def cmake_files(root):
    for folder in CHECKED:
        base = os.path.join(root, folder)
        for directory, subdirectories, files in os.walk(base):
            subdirectories.sort()
            if "CMakeLists.txt" in files:
                path = os.path.join(directory, "CMakeLists.txt")
                yield os.path.relpath(path, root).replace(os.sep, "/")


def without_comments(text):
    return "\n".join(line.split("#", 1)[0] for line in text.splitlines())


def libraries_of(root):
    """{library: (CMakeLists.txt that defines it, what it links)} of the checked folders."""
    found = {}
    for path in cmake_files(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as file:
            text = without_comments(file.read())
        for name, body in LIBRARY.findall(text):
            words = body.split()
            links = words[words.index("DEPS") + 1:] if "DEPS" in words else []
            found.setdefault(name, (path, []))[1].extend(links)
        for name, body in LINKS.findall(text):
            links = [word for word in body.split() if word not in ("PUBLIC", "PRIVATE", "INTERFACE")]
            found.setdefault(name, (path, []))[1].extend(links)
    return found


def link_violations(root):
    """Lines "CMakeLists.txt: LIB links DEP: why" for links against the rules."""
    libraries = libraries_of(root)
    report = []
    for name, (path, links) in sorted(libraries.items()):
        folder = os.path.dirname(path)
        for link in links:
            reasons = []
            if link in libraries:
                target = top_folder(os.path.dirname(libraries[link][0]))
                for source_folder, forbidden, why in PROJECT_RULES:
                    if top_folder(folder) == source_folder and target in forbidden:
                        reasons.append(why)
            if link in TOOLKIT_TARGETS + GLIB_TARGETS and top_folder(folder) in NO_GLIB_FOLDERS:
                reasons.append("the file core library and the plugins build without GTK, WebKit and GLib")
            elif link in TOOLKIT_TARGETS and not TOOLKIT_FOLDERS.match(folder):
                reasons.append("GTK and WebKit belong to Platform/*/Gtk, Runtime/WebView/Gtk and App")
            report.extend(f"{path}: {name} links {link}: {why}" for why in reasons)
    return report


def source_files(root):
    for folder in CHECKED:
        base = os.path.join(root, folder)
        for directory, subdirectories, files in os.walk(base):
            subdirectories.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")


def check(root):
    """Lines "path:line: includes X: why" and "CMakeLists.txt: LIB links DEP: why",
    one per broken rule."""
    report = []
    for path in source_files(root):
        for number, kind, included in includes_of(root, path):
            for why in violations_of(path, kind, included):
                report.append(f"{path}:{number}: includes {included}: {why}")
    return report + link_violations(root)


def main(arguments):
    if len(arguments) != 2:
        print("usage: check_dependencies.py SOURCE_ROOT", file=sys.stderr)
        return 2
    report = check(arguments[1])
    for line in report:
        print(line)
    if report:
        print(f"check_dependencies: {len(report)} include(s) or link(s) against the direction of dependency",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
