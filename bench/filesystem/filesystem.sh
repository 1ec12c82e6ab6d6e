#!/usr/bin/env bash
# The Filesystem plugin's benchmarks through the simulator (see sim_bench.py).
# usage: filesystem.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: filesystem.sh BUILD_DIR}
exec python3 "$(dirname "$0")/sim_bench.py" "$build/App/vekshell"
