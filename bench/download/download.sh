#!/usr/bin/env bash
# downloadFile of 1 GB from a loopback server through `vekshell sim`, beside `curl -o`
# of the same URL in the same run. Usage: download.sh BUILD_DIR [SIZE_BYTES]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/bench_download.py" "$@"
