#!/usr/bin/env bash
# The local service: a 500-row page of bills, 50 counters filing at once (synced
# and not), and the health check while 32 clients guess passwords; then the
# store's public doors at 150,000 other records and a PhonePe sync and list
# with 100 and 40,000 payments kept, the service as it stood at $old beside
# this one, in the same run.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
old=58ba0e0
bin=$("$top/bench/lib/bench-bin.sh" "$top" service_bench)
"$bin"

# The old service, built once from its commit and kept under build/.
oldbin=$("$top/bench/lib/old-service.sh" "$top" "$old")
"$bin" doors "$oldbin"
"$bin" phonepe "$oldbin"
