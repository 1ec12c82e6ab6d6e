#!/usr/bin/env python3
"""Instructions per call on the window's side of a page's small call.

Runs webview_transfer --only round-trips under callgrind (one to three
minutes) and prints, for the functions along a getUri's way through the
window and for the raw round trip's handler, the instructions each call of
them executes, themselves and below (inclusive). Unlike the round trip's
time, these counts do not move with the load: they suit comparing two builds.

    bench/webview/instructions.py BUILD_DIR [OUT_DIR]

valgrind 3.19 (Debian 12) does not know openat2 and answers ENOSYS, which
would send the Filesystem plugin's opener to its fallback walk: the run
preloads bench/filesystem/openat2_for_valgrind.c (built here with cc), so
that the counts are those of the way the window takes on a kernel with
openat2. Counts say nothing of cold caches, which is where most of a round
trip's time goes (README.md).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

# (label, pattern of the demangled name) in the order of a call's way.
FUNCTIONS = [
    ("raw round trip's handler (per ping)", r"measureBridge\(.*\{lambda\(_WebKitUserContentManager\*, _WebKitJavascriptResult\*, void\*\)#1\}::_FUN"),
    ("the bridge's script-message handler", r"vek::WebKitPage::connect\(.*\{lambda\(_WebKitUserContentManager\*, _WebKitJavascriptResult\*, void\*\)#\d+\}::_FUN"),
    ("  jsc_value_to_string (WebKit's)", r"^jsc_value_to_string$"),
    ("  WebKitPage::receiveMessage", r"^vek::WebKitPage::receiveMessage\([^)]*\)( const)?$"),
    ("    openPageCall", r"^vek::openPageCall"),
    ("    Bridge::dispatch", r"^vek::Bridge::dispatch\("),
    ("      FilesystemPlugin::getUri", r"^vek::FilesystemPlugin::getUri\("),
    ("        resolveSinglePath", r"^vek::FilesystemLocationResolver::resolveSinglePath\("),
    ("        PageTransport::sendResult", r"^vek::PageTransport::sendResult\("),
    ("          WebKitPage::evaluate", r"^vek::WebKitPage::evaluate\("),
    ("webkit_web_view_evaluate_javascript (per evaluate)", r"^webkit_web_view_evaluate_javascript$"),
]

LINE = re.compile(r"^\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+([*>])?\s*(?:\?\?\?|[^:]*):(.*?)(?: \((\d[\d,]*)x\))?(?: \[[^\]]*\])?$")


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    program = os.path.join(build, "bench", "webview", "webview_transfer")
    if not os.access(program, os.X_OK):
        print(f"instructions.py: {program} is not built", file=sys.stderr)
        return 1
    if shutil.which("valgrind") is None or shutil.which("callgrind_annotate") is None:
        print("instructions.py: needs valgrind (scripts/install-deps --bench installs it)", file=sys.stderr)
        return 1
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="instructions.")
    os.makedirs(out, exist_ok=True)
    data = os.path.join(out, "callgrind.out")
    home = tempfile.mkdtemp(prefix="instructions-home.")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_CONFIG_HOME=os.path.join(home, "config"),
               WEBKIT_DISABLE_COMPOSITING_MODE="1", WEBKIT_DISABLE_DMABUF_RENDERER="1")
    preload = os.path.join(out, "openat2_for_valgrind.so")
    source = os.path.join(here, "..", "filesystem", "openat2_for_valgrind.c")
    if subprocess.run(["cc", "-O2", "-shared", "-fPIC", source, "-o", preload, "-ldl"]).returncode != 0:
        print("instructions.py: cannot build the openat2 preload", file=sys.stderr)
        return 1
    env["LD_PRELOAD"] = preload
    command = [sys.executable, os.path.join(here, "..", "..", "tests", "window", "xvfb_run.py"),
               "valgrind", "--tool=callgrind", f"--callgrind-out-file={data}",
               program, "--only", "round-trips", "--runs", "1"]
    with open(os.path.join(out, "log"), "w") as log:
        status = subprocess.run(command, env=env, stdout=log, stderr=subprocess.STDOUT).returncode
    shutil.rmtree(home, ignore_errors=True)
    if status != 0 or not os.path.exists(data):
        print(f"instructions.py: the run failed (see {out}/log)", file=sys.stderr)
        return 1
    tree = subprocess.run(["callgrind_annotate", "--tree=calling", "--inclusive=yes", data],
                          capture_output=True, text=True).stdout
    inclusive, calls = {}, {}
    for line in tree.splitlines():
        match = LINE.match(line)
        if not match:
            continue
        cost, mark, name, count = match.groups()
        cost = int(cost.replace(",", ""))
        # What every caller spent in a function, and how often it called it.
        if mark == ">" and count:
            inclusive[name] = inclusive.get(name, 0) + cost
            calls[name] = calls.get(name, 0) + int(count.replace(",", ""))
    print(f"instructions per call (inclusive), callgrind; data in {out}")
    for label, pattern in FUNCTIONS:
        found = [n for n in inclusive if re.search(pattern, n)]
        cost = sum(inclusive[n] for n in found)
        count = sum(calls.get(n, 0) for n in found)
        figure = f"{cost / count:10.0f}" if count else "         -"
        print(f"{figure}  {label}  ({count} calls)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
