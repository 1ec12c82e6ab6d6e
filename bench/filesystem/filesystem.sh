#!/usr/bin/env bash
# The Filesystem plugin's benchmarks through the simulator (sim_bench.py) and,
# when WebKitWebDriver and a display (or Xvfb) are there, in the window
# (window_bench.py). usage: filesystem.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: filesystem.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
vekshell="$build/App/vekshell"
python3 "$here/sim_bench.py" "$vekshell"
if ! command -v WebKitWebDriver >/dev/null; then
  echo "window benchmarks skipped: no WebKitWebDriver"
  exit 0
fi
if [ -n "${DISPLAY:-}" ]; then
  python3 "$here/window_bench.py" "$vekshell"
elif command -v Xvfb >/dev/null; then
  python3 "$here/../../tests/window/xvfb_run.py" python3 "$here/window_bench.py" "$vekshell" 2> >(grep -v -e dbus -e Spi >&2)
else
  echo "window benchmarks skipped: no display and no Xvfb"
fi
