#!/usr/bin/env bash
# A bill's save with 1,000, 10,000 and 100,000 bills on file, and 50 counters
# saving at once: the service as it stood at $old (before the bill's checks)
# beside this one, in the same run.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
old=11d3dc5
bin=$("$top/bench/lib/bench-bin.sh" "$top" bill_save_bench)
oldbin=$("$top/bench/lib/old-service.sh" "$top" "$old")
"$bin" "$oldbin"
