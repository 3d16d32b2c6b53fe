#!/usr/bin/env bash
# The books' readings for a year of 30,000 bills, 3,000 purchases and 2,000
# expenses and vouchers: trial balance, P&L, balance sheet, balances, a month's
# vouchers, ledgers and party balances; the service as it stood at $old beside
# this one, in the same run.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
old=0f604e4
bin=$("$top/bench/lib/bench-bin.sh" "$top" books_bench)

# The old service, built once from its commit and kept under build/.
oldbin=$("$top/bench/lib/old-service.sh" "$top" "$old")
"$bin" "$oldbin" "$@"
