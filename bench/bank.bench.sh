#!/usr/bin/env bash
# A year's bank statement of 3,000 lines against a year of books (30,000
# bills, 2,000 expenses), and the ageing of dues as at today.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bin=$("$top/bench/lib/bench-bin.sh" "$top" bank_bench "$(nproc)")
"$bin" "$@"
