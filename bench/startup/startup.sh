#!/usr/bin/env bash
# Start-up of `vekshell sim` to its first answered call, beside a small
# reference program in the same run. Usage: startup.sh BUILD_DIR [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/bench_startup.py" "$@"
