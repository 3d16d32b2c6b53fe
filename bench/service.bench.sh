#!/usr/bin/env bash
# The local service: a 500-row page of bills, 50 counters filing at once (synced
# and not), and the health check while 32 clients guess passwords.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cmake --build "$top/build" --target service_bench -j"$(nproc)" >/dev/null
bin=$(find "$top/build" -name service_bench -type f -perm -u+x | head -1)
"$bin"
