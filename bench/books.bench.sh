#!/usr/bin/env bash
# The books' readings for a year of 30,000 bills, 3,000 purchases and 2,000
# expenses and vouchers: trial balance, P&L, balance sheet, balances.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cmake --build "$top/build" --target books_bench -j"$(nproc)" >/dev/null
bin=$(find "$top/build" -name books_bench -type f -perm -u+x | head -1)
"$bin" "$@"
