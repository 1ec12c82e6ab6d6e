#!/usr/bin/env bash
# The peer shell pywebview (Debian's python3-webview) on the operations VEK Shell's
# window benchmarks time (see pywebview_bench.py), on a private X server, with
# nothing landing in the home folder. Skips, successfully, when the peer is not
# installed (scripts/install-deps --bench installs it).
#   bench/peers/peers.sh BUILD_DIR [--mb N] [--runs R] [--timeout S]
set -euo pipefail
shift || true  # the build folder: the peer needs nothing built
here=$(cd "$(dirname "$0")" && pwd)
# Debian's interpreter: the package installs the module for it, not for another python3 on PATH.
python=/usr/bin/python3
line() { python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); from benchstats import skipped_line; print(skipped_line("peer pywebview", sys.argv[2]))' "$here/../lib" "$1"; }
if ! "$python" -c 'import webview' 2>/dev/null; then
  line "python3-webview is not installed (scripts/install-deps --bench)"
  exit 0
fi
if ! command -v Xvfb >/dev/null; then
  line "no Xvfb"
  exit 0
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" XDG_CONFIG_HOME="$tmp/config"
export WEBKIT_DISABLE_COMPOSITING_MODE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1
"$python" "$here/../../tests/e2e/xvfb_run.py" "$python" "$here/pywebview_bench.py" "$@" \
  2> >(grep -v -e dbus -e Spi -e 'X connection' >&2)
