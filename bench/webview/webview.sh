#!/usr/bin/env bash
# Measures large answers and calls across the web view (see
# WebViewTransferBenchmark.cpp), on a private X server, and reports the
# figures and the goals (webview.py).
#   bench/webview/webview.sh BUILD_DIR [--mb N] [--runs R]
set -euo pipefail
build=${1:?usage: webview.sh BUILD_DIR [--mb N] [--runs R]}
shift
here=$(cd "$(dirname "$0")" && pwd)
program="$build/bench/webview/webview_transfer"
[ -x "$program" ] || { echo "webview.sh: $program is not built" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Nothing of the run lands in the home folder.
export HOME="$tmp" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" XDG_CONFIG_HOME="$tmp/config"
export WEBKIT_DISABLE_COMPOSITING_MODE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1
python3 "$here/webview.py" "$program" "$@"
