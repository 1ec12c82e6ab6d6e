#!/usr/bin/env bash
# The peer shell pywebview (Debian's python3-webview) on the operations VEK Shell's
# window benchmarks time (see pywebview_bench.py), on a private X server, with
# nothing landing in the home folder. Skips, successfully, when the peer is not
# installed (scripts/install-deps --bench installs it).
# VEK Shell's own figures for the same sizes come first, from
# bench/filesystem/window_bench.py, when the build has vekshell and WebKitWebDriver is there.
#   bench/peers/peers.sh BUILD_DIR [--mb N] [--runs R] [--timeout S]
set -euo pipefail
build=${1:?usage: peers.sh BUILD_DIR [--mb N] [--runs R] [--timeout S]}
shift
here=$(cd "$(dirname "$0")" && pwd)
mb=48
runs=3
args=("$@")
while [ $# -gt 0 ]; do
  case $1 in
    --mb) mb=$2; shift ;;
    --runs) runs=$2; shift ;;
  esac
  shift
done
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
quiet() { grep -v -e dbus -e Spi -e 'X connection' >&2; }
ours=()
if [ -x "$build/App/vekshell" ] && command -v WebKitWebDriver >/dev/null; then
  echo "VEK Shell on the same operations:"
  python3 "$here/../../tests/window/xvfb_run.py" python3 "$here/../filesystem/window_bench.py" \
    "$build/App/vekshell" --size-mb "$mb" --runs "$runs" --json "$tmp/ours.json" 2> >(quiet)
  ours=(--ours "$tmp/ours.json")
fi
echo "pywebview:"
"$python" "$here/../../tests/window/xvfb_run.py" "$python" "$here/pywebview_bench.py" "${args[@]}" "${ours[@]}" \
  2> >(quiet)
