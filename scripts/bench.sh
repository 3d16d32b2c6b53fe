#!/usr/bin/env bash
# Runs every benchmark in bench/ and prints its figures. No pass or fail.
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
for b in "$top"/bench/*.bench.js; do
  [ -e "$b" ] || continue
  echo "== $(basename "$b" .bench.js) =="
  node "$b" || echo "(benchmark $(basename "$b") did not finish)"
done
for b in "$top"/bench/*.bench.sh; do
  [ -e "$b" ] || continue
  echo "== $(basename "$b" .bench.sh) =="
  bash "$b" || echo "(benchmark $(basename "$b") did not finish)"
done
