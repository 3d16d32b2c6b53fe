#!/usr/bin/env bash
# The local service's own time for a 500-row page of realistic bills.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cmake --build "$top/build" --target service_bench -j"$(nproc)" >/dev/null
bin=$(find "$top/build" -name service_bench -type f -perm -u+x | head -1)
"$bin"
